#pragma once
// What the tests of the machine-wide lock files share: the lock taken in a child process with a
// deadline (a lock that spins ends the test instead of hanging it), fs.protected_regular set as
// systemd sets it, and a /tmp of the child's own.

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace lockprobe {

// What answer() wrote in a child process, or nothing when the child did not end within the limit
// (it is killed then).
inline std::optional<std::string> answerInChild(const std::function<std::string()>& answer,
                                                std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return "pipe: " + std::string(std::strerror(errno));
    const pid_t child = ::fork();
    if (child < 0)
        return "fork: " + std::string(std::strerror(errno));
    if (child == 0) {
        ::close(pipe[0]);
        const std::string text = answer();
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t n = ::write(pipe[1], text.data() + done, text.size() - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipe[1]);
    std::string text;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{pipe[0], POLLIN, 0};
        const int ready = left.count() > 0 ? ::poll(&p, 1, static_cast<int>(left.count())) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char chunk[512];
        const ssize_t n = ::read(pipe[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ended = true;
            break;
        }
        text.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(pipe[0]);
    if (!ended)
        ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!ended)
        return std::nullopt;
    return text;
}

// Whether the file at path is locked by another holder: a lock of this process's own on a
// descriptor of its own cannot be had at once.
inline bool lockedElsewhere(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

// fs.protected_regular at 2 (systemd's setting) while it lives, then as it was: the kernel then
// refuses even root a creating open of another user's file in a sticky, world-writable folder.
class ProtectedRegular
{
public:
    ProtectedRegular() : m_saved(read())
    {
        if (::geteuid() != 0)
            m_problem = "needs root to set " + std::string(kPath);
        else if (m_saved.empty() || !write("2"))
            m_problem = "cannot set " + std::string(kPath) + " here";
    }
    ~ProtectedRegular()
    {
        if (m_problem.empty())
            write(m_saved);
    }
    ProtectedRegular(const ProtectedRegular&) = delete;
    ProtectedRegular& operator=(const ProtectedRegular&) = delete;

    // Why it is not set; empty when it is.
    const std::string& problem() const { return m_problem; }

private:
    static constexpr const char* kPath = "/proc/sys/fs/protected_regular";

    static std::string read()
    {
        std::ifstream in(kPath);
        std::string value;
        in >> value;
        return value;
    }
    static bool write(const std::string& value)
    {
        std::ofstream out(kPath);
        out << value << '\n';
        out.flush();
        return static_cast<bool>(out);
    }

    std::string m_saved;
    std::string m_problem;
};

// Moves the calling process (a child: the test's own keeps the machine's) to a mount namespace
// whose /tmp is an empty tmpfs, sticky and world-writable as the machine's; empty once done, else
// why not.
inline std::string enterPrivateTmp()
{
    const auto failed = [](const std::string& step) { return step + ": " + std::strerror(errno); };
    if (::unshare(CLONE_NEWNS) != 0)
        return failed("unshare");
    // Private first: the machine's mounts are shared with its other namespaces.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return failed("make / private");
    if (::mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0)
        return failed("mount a tmpfs over /tmp");
    return std::string();
}

} // namespace lockprobe
