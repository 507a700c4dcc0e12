// Starting and ending the host on Windows (under wine in the tests).

#include "HostProcess.h"

#include "support/MachineLock.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <stdexcept>

namespace {

// Two passes: the first call measures the UTF-16 length and the second fills the buffer; empty
// text gives n = 0 and an empty result.
std::wstring wide(const std::string& text)
{
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
    return out;
}

// The same two-pass sizing as wide, in the other direction.
std::string utf8(const std::wstring& text)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

// The folder this test process gives its hosts as their temporary folder, where the host
// looks for its log: nobody else's host uses it, so no lock is needed.
struct LogFolder
{
    // Made during static initialisation, so every host this process starts shares one log folder,
    // which is removed when the process ends.
    std::string path = makeTempFolder("kestrune-hostlog-");
    ~LogFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::u8path(path), ignored);
    }
};
const LogFolder logFolder;

} // namespace

// Needs logFolder to be built first; both are defined in this file, and within one file they are
// initialised in order of definition.
const std::string kHostLogPath = pathIn(logFolder.path, std::string(kHostName) + ".txt");

std::string makeTempFolder(const std::string& prefix)
{
    wchar_t temp[MAX_PATH + 1];
    // GetTempPathW returns the size it needs when the buffer is too small, hence the length >
    // MAX_PATH check.
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    if (length == 0 || length > MAX_PATH)
        throw std::runtime_error("no temporary folder");
    std::wstring base(temp, length);
    if (base.back() == L'\\')
        base.pop_back();
    // The name joins the prefix, process id, tick count and a counter. A name that already exists
    // moves on to the next counter; any other failure throws.
    for (unsigned i = 0;; ++i) {
        const std::wstring path = base + L"\\" + wide(prefix) + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(GetTickCount()) + L"-" + std::to_wstring(i);
        if (CreateDirectoryW(path.c_str(), nullptr))
            return utf8(path);
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            throw std::runtime_error("cannot make a temporary folder");
    }
}

std::string pathIn(const std::string& folder, const std::string& name)
{
    return folder + "\\" + name;
}

std::string browserLogFolder(const std::string&, std::vector<std::pair<std::string, std::optional<std::string>>>&)
{
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    // An unset LOCALAPPDATA gives an empty path; the test folder and env are not used here.
    return local ? pathIn(utf8(local), "Kestrune") : std::string();
}

// No lock is taken here, since each test process has its own log folder.
HostLock::HostLock() = default;
HostLock::~HostLock() = default;

HostProcess::HostProcess(Options options)
{
    // The host's end of each pipe is inherited; the test's ends are not, so that the host's
    // exit ends its output.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE hostIn = nullptr, toHost = nullptr, fromHost = nullptr, hostOut = nullptr;
    if (!CreatePipe(&hostIn, &toHost, &inherit, 0) || !CreatePipe(&fromHost, &hostOut, &inherit, 0))
        throw std::runtime_error("CreatePipe failed");
    // Both pipes are made inheritable as a whole, then the test's two ends lose inheritance,
    // leaving only hostIn and hostOut for the child.
    SetHandleInformation(toHost, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(fromHost, HANDLE_FLAG_INHERIT, 0);

    std::vector<std::string> inherited;
    // The block is a run of NUL-terminated strings that ends with an empty one, so the loop stops
    // at the first empty string.
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* e = block; *e; e += wcslen(e) + 1)
            inherited.push_back(utf8(e));
        FreeEnvironmentStringsW(block);
    }
    auto overrides = options.env;
    // TMP points at logFolder unless the test sets TMP itself; that is where the host finds its
    // log.
    if (std::none_of(overrides.begin(), overrides.end(), [](const auto& o) { return o.first == "TMP"; }))
        overrides.push_back({"TMP", logFolder.path});
    std::wstring block;
    // Names compare regardless of case, as Windows environment names do.
    for (const std::string& entry : withOverrides(inherited, overrides, true))
        block += wide(entry) + L'\0';
    // The extra NUL ends the block that CREATE_UNICODE_ENVIRONMENT expects.
    block += L'\0';

    // Each part is wrapped in double quotes so that a path or argument with spaces stays one
    // argument.
    std::wstring commandLine = L"\"" + wide(options.program) + L"\"";
    for (const std::string& arg : options.args)
        commandLine += L" \"" + wide(arg) + L"\"";
    const std::wstring cwd = wide(options.cwd);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = hostIn;
    startup.hStdOutput = hostOut;
    PROCESS_INFORMATION info{};
    const BOOL started = CreateProcessW(wide(options.program).c_str(), &commandLine[0], nullptr, nullptr, TRUE,
                                        CREATE_UNICODE_ENVIRONMENT, &block[0], cwd.empty() ? nullptr : cwd.c_str(),
                                        &startup, &info);
    // The host's ends are closed whether or not the start succeeded; once they are closed, the
    // host's exit ends the output pipe.
    CloseHandle(hostIn);
    CloseHandle(hostOut);
    if (!started) {
        CloseHandle(toHost);
        CloseHandle(fromHost);
        throw std::runtime_error("cannot start " + options.program);
    }
    // Only the process handle is kept, for wait; the destructor closes it.
    CloseHandle(info.hThread);
    m_pid = static_cast<int>(info.dwProcessId);
    m_process = reinterpret_cast<std::intptr_t>(info.hProcess);
    m_input = reinterpret_cast<std::intptr_t>(toHost);
    m_frames = std::make_unique<FrameStream>(reinterpret_cast<std::intptr_t>(fromHost));
}

HostProcess::~HostProcess()
{
    closeInput();
    const HANDLE process = reinterpret_cast<HANDLE>(m_process);
    // As on POSIX, the host has 5 seconds after its input closes before it is terminated with exit
    // code 1.
    if (!m_exitCode && wait(std::chrono::seconds(5)) == -1 && !m_exitCode) {
        TerminateProcess(process, 1);
        WaitForSingleObject(process, INFINITE);
    }
    m_frames.reset();
    CloseHandle(process);
}

std::size_t HostProcess::writeInput(const char* bytes, std::size_t size)
{
    DWORD written = 0;
    // Each write is capped at 0x10000 bytes, so sendBytes loops; for example, 150000 bytes go as
    // 65536, 65536 and 18928.
    const DWORD chunk = size > 0x10000 ? 0x10000 : static_cast<DWORD>(size);
    // A failed write, for instance once the host's read end is closed, gives 0 and stops
    // sendBytes.
    if (!WriteFile(reinterpret_cast<HANDLE>(m_input), bytes, chunk, &written, nullptr))
        return 0;
    return written;
}

void HostProcess::closeInput()
{
    if (m_input != -1) {
        CloseHandle(reinterpret_cast<HANDLE>(m_input));
        m_input = -1;
    }
}

int HostProcess::wait(std::chrono::milliseconds timeout)
{
    if (!m_exitCode) {
        const HANDLE process = reinterpret_cast<HANDLE>(m_process);
        // The timeout goes to WaitForSingleObject in milliseconds. Any result but a signalled
        // process, failure included, returns -1 and caches nothing.
        if (WaitForSingleObject(process, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0)
            return -1;
        DWORD code = 0;
        GetExitCodeProcess(process, &code);
        // The code is cached so that later calls and the destructor do not wait again.
        m_exitCode = static_cast<int>(code);
    }
    return *m_exitCode;
}
