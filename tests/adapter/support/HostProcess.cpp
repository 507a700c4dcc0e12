/*
 * Holds the part of driving the host that is the same on every system: reading files and the host
 * log, merging an environment with overrides, and framing outgoing messages. A frame is a 4-byte
 * native-order length followed by the text. Sending goes through the per-system writeInput.
 * Reading goes through the FrameStream that the constructor creates, so read() needs a started
 * process.
 */
#include "HostProcess.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string readHostLog()
{
    // The Windows host writes its log in text mode.
    std::string text = readAll(kHostLogPath);
    // Removing every carriage return makes the Windows log compare equal to the POSIX one.
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

std::vector<std::string> withOverrides(const std::vector<std::string>& inherited,
                                       const std::vector<std::pair<std::string, std::optional<std::string>>>& overrides,
                                       bool namesIgnoreCase)
{
    const auto sameName = [namesIgnoreCase](const std::string& entry, const std::string& name) {
        // An entry matches only when the name is followed directly by '=', so "PATHX=1" does not
        // match "PATH". An entry no longer than the name never matches.
        if (entry.size() <= name.size() || entry[name.size()] != '=')
            return false;
        return std::equal(name.begin(), name.end(), entry.begin(), [namesIgnoreCase](char a, char b) {
            return namesIgnoreCase ? std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b))
                                   : a == b;
        });
    };
    std::vector<std::string> env;
    for (const std::string& entry : inherited) {
        const bool overridden = std::any_of(overrides.begin(), overrides.end(),
                                            [&](const auto& o) { return sameName(entry, o.first); });
        if (!overridden)
            env.push_back(entry);
    }
    // Overrides come after all the inherited entries that were kept, in override order; an
    // override without a value only removes.
    for (const auto& o : overrides)
        if (o.second)
            env.push_back(o.first + "=" + *o.second);
    return env;
}

HostProcess::HostProcess() : HostProcess(Options{}) {}

void HostProcess::sendBytes(const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const std::size_t n = writeInput(bytes.data() + sent, bytes.size() - sent);
        // Returning here can leave a frame partly written; the caller gets no error.
        if (n == 0)
            return; // the host has stopped reading
        sent += n;
    }
}

void HostProcess::sendText(const std::string& text)
{
    // The length is the text's byte count as a native-endian 32-bit value; for example, "{}" is
    // preceded by 02 00 00 00 on a little-endian machine.
    const uint32_t length = static_cast<uint32_t>(text.size());
    sendBytes(std::string(reinterpret_cast<const char*>(&length), sizeof length) + text);
}

void HostProcess::send(const Json::Value& message)
{
    sendText(compactJson(message));
}

Message HostProcess::read(std::chrono::milliseconds timeout)
{
    return readMessage(*m_frames, timeout);
}

std::string HostProcess::sanitizerReports() const
{
    std::string all;
    std::error_code ignored;
    // Windows never sets the report folder, so this returns empty there.
    if (m_reportDir.empty())
        return all;
    for (const auto& entry : std::filesystem::directory_iterator(m_reportDir, ignored))
        all += readAll(entry.path().string());
    return all;
}
