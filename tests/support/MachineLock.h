#pragma once

// An exclusive hold on a machine-wide resource (a class of /dev names, a socket), taken through
// a flock of a fixed lock file: tests of several checkouts may run on one machine at once.

#if !defined(_WIN32)
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include <string>

#if !defined(_WIN32)
// The system's error on the fixed file at path, and its owner where that is another user: the
// fixed files under /tmp belong to the first user whose tests made them, and another user's stop
// a run (a run as root leaves them to root).
inline std::string fixedFileError(const std::string& path, int error)
{
    std::string problem = std::strerror(error);
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && st.st_uid != ::geteuid()) {
        const passwd* owner = ::getpwuid(st.st_uid);
        problem += " (it belongs to " + (owner ? std::string(owner->pw_name) : "uid " + std::to_string(st.st_uid)) +
                   ", whose test run left it; remove it while no test runs)";
    }
    return problem;
}
#endif

class MachineLock
{
public:
    explicit MachineLock(const std::string& path)
#if defined(_WIN32)
    // Windows tests run inside one wine session of their own: nothing machine-wide to share.
    {
        (void)path;
        m_fd = -1;
        m_held = true;
    }
    ~MachineLock() {}
#else
    {
        std::string why;
        m_fd = openLockFile(path, why);
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0)
            why = fixedFileError(path, errno);
        m_held = why.empty();
        if (!m_held)
            m_problem = "cannot lock " + path + ": " + why;
    }
    ~MachineLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
#endif
    MachineLock(const MachineLock&) = delete;
    MachineLock& operator=(const MachineLock&) = delete;

    bool held() const { return m_held; }
    // Why it is not held.
    const std::string& problem() const { return m_problem; }

private:
#if !defined(_WIN32)
    // A lock file already there is opened without O_CREAT: where fs.protected_regular is set
    // (systemd sets 2), the kernel refuses even root a creating open of another user's file in
    // the sticky /tmp, and another user's run may have left it. A descriptor, or -1 and why.
    static int openLockFile(const std::string& path, std::string& why)
    {
        for (;;) {
            const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
            if (fd >= 0)
                return fd;
            if (errno != ENOENT)
                break;
            const int made = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (made >= 0)
                return made;
            if (errno != EEXIST)
                break;
            // A link to a missing file is there for the creating open and missing for the plain
            // one, every time: no run makes its target.
            const std::string target = danglingLinkTarget(path);
            if (!target.empty()) {
                why = "it is a symbolic link to " + target + ", which does not exist";
                return -1;
            }
            // Another run made it just now: open that one.
        }
        why = fixedFileError(path, errno);
        return -1;
    }

    // Where the link at path points when that is nowhere, else empty.
    static std::string danglingLinkTarget(const std::string& path)
    {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) || ::stat(path.c_str(), &st) == 0 ||
            errno != ENOENT)
            return std::string();
        char target[4096];
        const ssize_t size = ::readlink(path.c_str(), target, sizeof target);
        return size > 0 ? std::string(target, static_cast<std::size_t>(size)) : std::string("a missing file");
    }
#endif

    int m_fd = -1;
    bool m_held = false;
    std::string m_problem;
};

// A window that lists the machine's /dev (another checkout's test, a demo) opens every ttyUSB link
// there: tests that link ttyUSB ports into the machine's /dev hold this lock meanwhile. The tests'
// own windows list a /dev of their own.
inline const char* serialListingLock()
{
    return "/tmp/kestrune-serial-listing.lock";
}
