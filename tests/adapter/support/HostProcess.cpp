#include "HostProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

HostLock::HostLock() : m_fd(::open("/tmp/kestrune-chrhost-log.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600))
{
    if (m_fd < 0 || ::flock(m_fd, LOCK_EX) != 0)
        throw std::runtime_error(std::string("cannot lock the host log: ") + std::strerror(errno));
}

HostLock::~HostLock()
{
    ::close(m_fd);
}

HostProcess::HostProcess() : HostProcess(Options{}) {}

HostProcess::HostProcess(Options options)
{
    // A host that has already quit must not take the test down with it.
    std::signal(SIGPIPE, SIG_IGN);

    char dir[] = "/tmp/kestrune-host-XXXXXX";
    if (!::mkdtemp(dir))
        throw std::runtime_error("mkdtemp failed");
    m_reportDir = dir;

    std::vector<std::string> env;
    auto overridden = [&options](const std::string& entry) {
        for (const auto& e : options.env)
            if (entry.rfind(e.first + "=", 0) == 0)
                return true;
        return false;
    };
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("ASAN_OPTIONS=", 0) != 0 && entry.rfind("UBSAN_OPTIONS=", 0) != 0 &&
            entry.rfind("TSAN_OPTIONS=", 0) != 0 && !overridden(entry))
            env.push_back(entry);
    }
    for (const auto& e : options.env)
        if (e.second)
            env.push_back(e.first + "=" + *e.second);
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
        const char* old = std::getenv(name);
        env.push_back(std::string(name) + "=" + (old ? std::string(old) + ":" : "") + "log_path=" + m_reportDir +
                      "/report");
    }
    std::vector<std::string> args{options.program};
    args.insert(args.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv, envp;
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);

    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        // As from a browser: no descriptors but the standard ones.
        ::close_range(3, ~0u, 0);
        if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0)
            ::_exit(126);
        if (options.addressSpace) {
            const rlimit limit{*options.addressSpace, *options.addressSpace};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    m_pid = pid;
    ::close(in[0]);
    ::close(out[1]);
    m_input = in[1];
    m_frames = std::make_unique<FrameStream>(out[0]);
}

HostProcess::~HostProcess()
{
    closeInput();
    if (!m_status && wait(std::chrono::seconds(5)) == -1 && !m_status) {
        ::kill(m_pid, SIGKILL);
        int status;
        ::waitpid(m_pid, &status, 0);
    }
    m_frames.reset();
    std::error_code ignored;
    std::filesystem::remove_all(m_reportDir, ignored);
}

void HostProcess::sendBytes(const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::write(m_input, bytes.data() + sent, bytes.size() - sent);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // the host has stopped reading
        sent += static_cast<std::size_t>(n);
    }
}

void HostProcess::sendText(const std::string& text)
{
    const uint32_t length = static_cast<uint32_t>(text.size());
    sendBytes(std::string(reinterpret_cast<const char*>(&length), sizeof length) + text);
}

void HostProcess::send(const Json::Value& message)
{
    sendText(compactJson(message));
}

void HostProcess::closeInput()
{
    if (m_input >= 0) {
        ::close(m_input);
        m_input = -1;
    }
}

Message HostProcess::read(std::chrono::milliseconds timeout)
{
    return readMessage(*m_frames, timeout);
}

int HostProcess::wait(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!m_status) {
        int status;
        const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            m_status = status;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(*m_status) ? WEXITSTATUS(*m_status) : -1;
}

std::string HostProcess::sanitizerReports() const
{
    std::string all;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(m_reportDir, ignored))
        all += readAll(entry.path());
    return all;
}
