// Starting and ending the host on POSIX systems.

#include "HostProcess.h"

#include "support/MachineLock.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Declared here so that the constructor can copy the test's whole environment.
extern char** environ;

const std::string kHostLogPath = std::string("/tmp/") + kHostName + ".txt";

std::string makeTempFolder(const std::string& prefix)
{
    // mkdtemp replaces the six X's in place, so the pattern becomes the created folder's path.
    std::string pattern = "/tmp/" + prefix + "XXXXXX";
    if (!::mkdtemp(&pattern[0]))
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

std::string pathIn(const std::string& folder, const std::string& name)
{
    return folder + "/" + name;
}

std::string browserLogFolder(const std::string& testFolder,
                             std::vector<std::pair<std::string, std::optional<std::string>>>& env)
{
    const std::string state = pathIn(testFolder, "state");
    // The returned folder is <testFolder>/state/kestrune, inside the state home set here.
    env.push_back({"XDG_STATE_HOME", state});
    return pathIn(state, "kestrune");
}

const char* const kHostLogLock = "/tmp/kestrune-chrhost-log.lock";

HostLock::HostLock() : m_lock(std::make_unique<MachineLock>(kHostLogLock))
{
    // When the lock cannot be held, the constructor throws, so the test never goes on to start a
    // host without it.
    if (!m_lock->held())
        throw std::runtime_error(m_lock->problem() + "; the lock keeps the host log " + kHostLogPath + " to one test");
}

HostLock::~HostLock() = default;

HostProcess::HostProcess(Options options)
{
    // A host that has already quit must not take the test down with it.
    std::signal(SIGPIPE, SIG_IGN);
    m_reportDir = makeTempFolder("kestrune-host-");

    // Sanitizer option variables are left out here and added back below, each with a log_path that
    // sends reports into m_reportDir.
    std::vector<std::string> inherited;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("ASAN_OPTIONS=", 0) != 0 && entry.rfind("UBSAN_OPTIONS=", 0) != 0 &&
            entry.rfind("TSAN_OPTIONS=", 0) != 0)
            inherited.push_back(entry);
    }
    std::vector<std::string> env = withOverrides(inherited, options.env, false);
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
        const char* old = std::getenv(name);
        // An existing value is kept and log_path is appended after a colon; for example,
        // ASAN_OPTIONS=detect_leaks=1 becomes detect_leaks=1:log_path=<dir>/report.
        env.push_back(std::string(name) + "=" + (old ? std::string(old) + ":" : "") + "log_path=" + m_reportDir +
                      "/report");
    }
    std::vector<std::string> args{options.program};
    args.insert(args.end(), options.args.begin(), options.args.end());
    // argv and envp point into args and env, which must stay alive and unchanged until execve.
    std::vector<char*> argv, envp;
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);

    int in[2], out[2];
    // O_CLOEXEC keeps the test's pipe ends out of the host. dup2 clears the flag on the copies at
    // 0 and 1, so those copies survive exec.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    int error = -1;
    // The error file is opened before the fork, so the child only has to dup it.
    if (!options.errorFile.empty() &&
        (error = ::open(options.errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)) < 0)
        throw std::runtime_error("cannot open " + options.errorFile);
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        if (error >= 0)
            ::dup2(error, STDERR_FILENO);
        // As from a browser: no descriptors but the standard ones.
        ::close_range(3, ~0u, 0);
        // Codes 126 and 127 tell a failed chdir apart from a failed exec in what wait() returns.
        if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0)
            ::_exit(126);
        // The limit is set in the child only, so it bounds the host and not the test.
        if (options.addressSpace) {
            const rlim_t bytes = static_cast<rlim_t>(*options.addressSpace);
            const rlimit limit{bytes, bytes};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    m_pid = pid;
    // The parent closes the child's ends; while out[1] stayed open, the reader would never see the
    // end of output after the host exits.
    if (error >= 0)
        ::close(error);
    ::close(in[0]);
    ::close(out[1]);
    m_input = in[1];
    m_frames = std::make_unique<FrameStream>(out[0]);
}

HostProcess::~HostProcess()
{
    closeInput();
    // wait returns -1 both on timeout and on death by a signal. The second !m_exitCode check kills
    // only a host that is still running, since a signal death has already cached -1.
    if (m_pid > 0 && !m_exitCode && wait(std::chrono::seconds(5)) == -1 && !m_exitCode) {
        ::kill(m_pid, SIGKILL);
        int status;
        ::waitpid(m_pid, &status, 0);
    }
    m_frames.reset();
    std::error_code ignored;
    std::filesystem::remove_all(m_reportDir, ignored);
}

std::size_t HostProcess::writeInput(const char* bytes, std::size_t size)
{
    for (;;) {
        const ssize_t n = ::write(static_cast<int>(m_input), bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        // A write error, such as EPIPE once the host has closed its input (SIGPIPE is ignored),
        // gives 0, which ends sendBytes.
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
}

void HostProcess::closeInput()
{
    // The -1 mark lets the destructor call this again after a test has already closed the input.
    if (m_input >= 0) {
        ::close(static_cast<int>(m_input));
        m_input = -1;
    }
}

int HostProcess::wait(std::chrono::milliseconds timeout)
{
    // Polls with WNOHANG every 5 ms until the deadline. Once the host is reaped, its code is
    // cached, since the pid cannot be waited for a second time.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!m_exitCode) {
        int status;
        const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            // A death by a signal caches -1, the same value a timeout returns.
            m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return *m_exitCode;
}
