#include "WinHost.h"

#include <gtest/gtest.h>

#include <json/reader.h>
#include <json/writer.h>

#include <cstdint>
#include <memory>

namespace {

std::wstring uniqueFolder()
{
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH, temp);
    for (unsigned i = 0;; ++i) {
        const std::wstring path = std::wstring(temp) + L"kestrune-host-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(GetTickCount()) + L"-" + std::to_wstring(i);
        if (CreateDirectoryW(path.c_str(), nullptr))
            return path;
    }
}

void removeTree(const std::wstring& folder)
{
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..")
                continue;
            const std::wstring path = folder + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                removeTree(path);
            else
                DeleteFileW(path.c_str());
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
}

} // namespace

Json::Value jsonArray(std::initializer_list<Json::Value> values)
{
    Json::Value array(Json::arrayValue);
    for (const Json::Value& v : values)
        array.append(v);
    return array;
}

std::string compact(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

WinHost::WinHost() : m_folder(uniqueFolder()) {}

WinHost::~WinHost()
{
    if (m_toHost)
        CloseHandle(m_toHost);
    if (m_process) {
        if (WaitForSingleObject(m_process, 10000) != WAIT_OBJECT_0)
            TerminateProcess(m_process, 1);
        WaitForSingleObject(m_process, 10000);
        CloseHandle(m_process);
    }
    if (m_fromHost)
        CloseHandle(m_fromHost);
    removeTree(m_folder);
}

void WinHost::place(const std::wstring& source, const std::wstring& name)
{
    ASSERT_TRUE(CopyFileW(source.c_str(), (m_folder + L"\\" + name).c_str(), FALSE)) << GetLastError();
}

void WinHost::start(const std::wstring& name, const std::vector<std::pair<std::wstring, std::wstring>>& env)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE hostIn = nullptr, hostOut = nullptr;
    ASSERT_TRUE(CreatePipe(&hostIn, &m_toHost, &inherit, 0));
    ASSERT_TRUE(CreatePipe(&m_fromHost, &hostOut, &inherit, 0));
    SetHandleInformation(m_toHost, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(m_fromHost, HANDLE_FLAG_INHERIT, 0);

    for (const auto& [key, value] : env)
        SetEnvironmentVariableW(key.c_str(), value.c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = hostIn;
    startup.hStdOutput = hostOut;
    startup.hStdError = hostOut;
    PROCESS_INFORMATION info{};
    const std::wstring program = m_folder + L"\\" + name;
    std::wstring commandLine = L"\"" + program + L"\" chrome-extension://test/";
    const BOOL started = CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr,
                                        m_folder.c_str(), &startup, &info);
    const DWORD error = GetLastError();
    for (const auto& entry : env)
        SetEnvironmentVariableW(entry.first.c_str(), nullptr);
    CloseHandle(hostIn);
    CloseHandle(hostOut);
    ASSERT_TRUE(started) << error;
    CloseHandle(info.hThread);
    m_process = info.hProcess;
}

void WinHost::send(const Json::Value& message)
{
    const std::string text = compact(message);
    const uint32_t length = static_cast<uint32_t>(text.size());
    std::string frame(reinterpret_cast<const char*>(&length), sizeof length);
    frame += text;
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(m_toHost, frame.data(), static_cast<DWORD>(frame.size()), &written, nullptr));
    ASSERT_EQ(written, frame.size());
}

bool WinHost::readExactly(char* buffer, DWORD size, DWORD deadline)
{
    DWORD got = 0;
    while (got < size) {
        DWORD available = 0;
        if (!PeekNamedPipe(m_fromHost, nullptr, 0, nullptr, &available, nullptr))
            return false;
        if (available == 0) {
            if (static_cast<LONG>(GetTickCount() - deadline) >= 0)
                return false;
            Sleep(5);
            continue;
        }
        DWORD n = 0;
        if (!ReadFile(m_fromHost, buffer + got, std::min(size - got, available), &n, nullptr))
            return false;
        got += n;
    }
    return true;
}

Json::Value WinHost::read(std::chrono::milliseconds timeout)
{
    const DWORD deadline = GetTickCount() + static_cast<DWORD>(timeout.count());
    uint32_t length = 0;
    if (!readExactly(reinterpret_cast<char*>(&length), sizeof length, deadline) || length > (1u << 24))
        return Json::Value();
    std::string text(length, '\0');
    if (!readExactly(&text[0], length, deadline))
        return Json::Value();
    Json::Value value;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors))
        ADD_FAILURE() << "not JSON: " << text;
    return value;
}

bool WinHost::init()
{
    Json::Value message(Json::objectValue);
    message["type"] = 0;
    message["version"] = "120.0";
    message["userAgent"] = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Chrome/120.0";
    send(message);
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
    if (WaitForSingleObject(m_process, 30000) != WAIT_OBJECT_0)
        return -1;
    DWORD code = 0;
    GetExitCodeProcess(m_process, &code);
    return static_cast<int>(code);
}
