#pragma once

// Drives the native-messaging host as a browser does: starts it over pipes, writes request
// frames, reads its frames and collects its exit code.

#include "FrameStream.h"

#include <json/value.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The host of this build by its file name: KestruneChrLin64, KestruneChrMac64, or the Windows
// host's 64-bit twin for Native API components.
constexpr const char* kHostName = KESTRUNE_HOST_NAME;
// The log the host checks at start. The POSIX hosts look for /tmp/<host>.txt: tests that start
// a host hold HostLock, since a host started meanwhile (by another test, or another checkout's
// test run) would use and empty it. The Windows host looks in its temporary folder, which this
// test process points at a folder of its own.
extern const std::string kHostLogPath;
// The lock file that HostLock takes (POSIX systems).
extern const char* const kHostLogLock;

// A whole file, or nothing when it cannot be read.
std::string readAll(const std::string& path);
// The host's log, its line ends as the POSIX hosts write them.
std::string readHostLog();
// A new empty folder in the temporary folder, named from the prefix.
std::string makeTempFolder(const std::string& prefix);
// The file name in the folder, joined as this system writes paths.
std::string pathIn(const std::string& folder, const std::string& name);

class MachineLock;

// Throws, naming the lock file, where the lock cannot be taken.
class HostLock
{
public:
    HostLock();
    ~HostLock();
    HostLock(const HostLock&) = delete;
    HostLock& operator=(const HostLock&) = delete;

private:
    std::unique_ptr<MachineLock> m_lock;
};

class HostProcess
{
public:
    struct Options
    {
        std::string program = KESTRUNE_HOST_PATH;
        std::vector<std::string> args = {"chrome-extension://test/"};
        // An address-space limit for the host, in bytes (POSIX systems).
        std::optional<unsigned long long> addressSpace;
        // Environment variables set for the host (an empty optional removes one).
        std::vector<std::pair<std::string, std::optional<std::string>>> env;
        // The host's working folder; the test's when empty.
        std::string cwd;
        // A file that receives the host's standard error (POSIX systems); the test's when empty.
        std::string errorFile;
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
    int pid() const { return m_pid; }

    Message read(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // The exit code, or -1 when the host did not end in time or died of a signal.
    int wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Oversized or cut frames seen so far.
    std::vector<std::string> violations() { return m_frames->violations(); }
    // Whatever a sanitizer reported for the host.
    std::string sanitizerReports() const;

private:
    // Per system: writes some of the bytes to the host's input; how many, 0 once it stopped reading.
    std::size_t writeInput(const char* bytes, std::size_t size);

    int m_pid = -1;
    // The process (a HANDLE on Windows; unused elsewhere) and the write end of its input
    // (a descriptor, or a HANDLE); -1 when closed.
    std::intptr_t m_process = -1;
    std::intptr_t m_input = -1;
    std::optional<int> m_exitCode;
    std::string m_reportDir;
    std::unique_ptr<FrameStream> m_frames;
};

// Where the component keeps its file log when a browser hosts it, for a host started with env:
// on POSIX systems a state folder inside testFolder, which this adds to env; on Windows the
// user's local application data, which no variable moves.
std::string browserLogFolder(const std::string& testFolder,
                             std::vector<std::pair<std::string, std::optional<std::string>>>& env);

// A child's environment as NAME=value entries: the inherited ones but those the overrides name
// (regardless of case where names ignore it), then the overrides that carry a value.
std::vector<std::string> withOverrides(const std::vector<std::string>& inherited,
                                       const std::vector<std::pair<std::string, std::optional<std::string>>>& overrides,
                                       bool namesIgnoreCase);
