#pragma once

// Drives the native-messaging host as a browser does: starts it over pipes, writes request
// frames, reads its frames and collects its exit code.

#include "FrameStream.h"

#include <json/value.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

// The host of this build: KestruneChrLin64 or KestruneChrMac64.
constexpr const char* kHostName = KESTRUNE_HOST_NAME;
// The fixed log every host checks at start. Tests that start a host hold HostLock, since a
// host started meanwhile (by another test, or another checkout's test run) would use and
// empty it.
const std::string kHostLogPath = std::string("/tmp/") + kHostName + ".txt";

// A whole file, or nothing when it cannot be read.
std::string readAll(const std::string& path);

class HostLock
{
public:
    HostLock();
    ~HostLock();
    HostLock(const HostLock&) = delete;
    HostLock& operator=(const HostLock&) = delete;

private:
    int m_fd;
};

class HostProcess
{
public:
    struct Options
    {
        std::string program = KESTRUNE_HOST_PATH;
        std::vector<std::string> args = {"chrome-extension://test/"};
        // An address-space limit for the host, in bytes.
        std::optional<rlim_t> addressSpace;
        // Environment variables set for the host (an empty optional removes one).
        std::vector<std::pair<std::string, std::optional<std::string>>> env;
        // The host's working folder; the test's when empty.
        std::string cwd;
    };

    HostProcess();
    explicit HostProcess(Options options);
    // Ends a host that is still running.
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    void send(const Json::Value& message);
    void sendText(const std::string& text);
    // Bytes as they are, without a frame around them.
    void sendBytes(const std::string& bytes);
    void closeInput();
    pid_t pid() const { return m_pid; }

    Message read(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // The exit code, or -1 when the host did not end in time or died of a signal.
    int wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Oversized or cut frames seen so far.
    std::vector<std::string> violations() { return m_frames->violations(); }
    // Whatever a sanitizer reported for the host.
    std::string sanitizerReports() const;

private:
    pid_t m_pid = -1;
    int m_input = -1;
    std::optional<int> m_status;
    std::string m_reportDir;
    std::unique_ptr<FrameStream> m_frames;
};
