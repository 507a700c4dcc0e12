/*
 * Keeps a private temporary folder that holds copies of the host, starts the host from that folder
 * through HostProcess, and exchanges JSON messages with it. Calls must come in order: place, then
 * start, and only then send, sendText, read, init, call or quit, because those all go through
 * m_process and only start creates it. The destructor releases the process before it deletes the
 * folder.
 */
#include "WinHost.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>

namespace {

// The protocol client takes UTF-8; the tests name files and variables in UTF-16.
std::string utf8(const std::wstring& text)
{
    // The conversion goes through std::filesystem::path, which turns the UTF-16 text into UTF-8.
    return std::filesystem::path(text).u8string();
}

} // namespace

// makeTempFolder gives a narrow path; u8path reads it as UTF-8 so the folder can be kept as UTF-16
// for the wide Windows calls.
WinHost::WinHost() : m_folder(std::filesystem::u8path(makeTempFolder("kestrune-host-")).wstring()) {}

WinHost::~WinHost()
{
    // The process object goes first, so the folder is not removed while a host started from it is
    // still owned here. The error_code overload of remove_all reports failures instead of throwing
    // them out of a destructor.
    m_process.reset();
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(m_folder), ignored);
}

void WinHost::place(const std::wstring& source, const std::wstring& name)
{
    // FALSE lets a later copy overwrite an earlier one of the same name. When the copy fails, the
    // assertion ends only this function and records the Windows error code.
    ASSERT_TRUE(CopyFileW(source.c_str(), (m_folder + L"\\" + name).c_str(), FALSE)) << GetLastError();
}

void WinHost::start(const std::wstring& name, const std::vector<std::pair<std::wstring, std::wstring>>& env)
{
    HostProcess::Options options;
    options.program = utf8(m_folder + L"\\" + name);
    options.cwd = utf8(m_folder);
    for (const auto& [key, value] : env)
        options.env.push_back({utf8(key), utf8(value)});
    m_process = std::make_unique<HostProcess>(options);
}

void WinHost::send(const Json::Value& message)
{
    m_process->send(message);
}

void WinHost::sendText(const std::string& text)
{
    m_process->sendText(text);
}

Json::Value WinHost::read(std::chrono::milliseconds timeout)
{
    const Message message = m_process->read(timeout);
    for (const std::string& error : message.errors)
        ADD_FAILURE() << error;
    // Protocol errors become non-fatal failures. Any frame that is not text, such as a timeout or
    // a cut frame, reads back as a null value.
    return message.kind == Frame::Text ? message.value : Json::Value();
}

bool WinHost::init()
{
    Json::Value message(Json::objectValue);
    message["type"] = 0;
    message["version"] = "120.0";
    message["userAgent"] = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Chrome/120.0";
    send(message);
    // A null reply has no "type" member and reads as 0, so init answers false when nothing came
    // back in time.
    return read()["type"].asInt() == 1;
}

void WinHost::call(const std::string& method, const Json::Value& params, unsigned object)
{
    Json::Value message(Json::objectValue);
    message["type"] = 2;
    message["cls_id"] = object;
    message["method"] = method;
    message["params"] = params;
    send(message);
}

int WinHost::quit()
{
    Json::Value message(Json::objectValue);
    message["type"] = 12;
    send(message);
    // Quit is sent without waiting for an answer; the exit code comes from waiting up to 30
    // seconds for the process to end.
    return m_process->wait(std::chrono::seconds(30));
}
