#pragma once
// Drives the Windows native-messaging host as a browser does, from inside the wine session:
// a private folder holding the host and what lies beside it, and the host started over pipes
// by the protocol client of the host's own tests.

#include "HostProcess.h"

#include <json/value.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class WinHost
{
public:
    // A fresh folder under the temporary folder; files are copied in with place.
    WinHost();
    ~WinHost();
    WinHost(const WinHost&) = delete;
    WinHost& operator=(const WinHost&) = delete;

    const std::wstring& folder() const { return m_folder; }
    // Copies source into the folder as name.
    void place(const std::wstring& source, const std::wstring& name);
    // Starts the host placed as name, with extra environment variables.
    void start(const std::wstring& name, const std::vector<std::pair<std::wstring, std::wstring>>& env = {});

    void send(const Json::Value& message);
    // A frame of this text, as it is.
    void sendText(const std::string& text);
    // The next message, parsed; a null value when none came in time or the frame was cut.
    Json::Value read(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Init, as the extension sends it; true when the host answered.
    bool init();
    // A call on an object (0: the root service).
    void call(const std::string& method, const Json::Value& params, unsigned object = 0);
    // Quit, then the exit code (-1 when the host did not end in time).
    int quit();

private:
    std::wstring m_folder;
    std::unique_ptr<HostProcess> m_process;
};

inline std::string compact(const Json::Value& value)
{
    return compactJson(value);
}
