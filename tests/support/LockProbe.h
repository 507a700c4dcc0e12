#pragma once
// What the tests of the machine-wide lock files share: the lock taken in a child process with a
// deadline (ChildAnswer.h: a lock that spins ends the test instead of hanging it),
// fs.protected_regular set as systemd sets it, and a /tmp of the child's own.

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

#include "ChildAnswer.h"

namespace lockprobe {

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
