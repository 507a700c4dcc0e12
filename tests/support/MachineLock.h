#pragma once

// An exclusive hold on a machine-wide resource (a class of /dev names, a socket), taken through
// a flock of a fixed lock file: tests of several checkouts may run on one machine at once.

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <string>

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
        : m_fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        m_held = m_fd >= 0 && ::flock(m_fd, LOCK_EX) == 0;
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

private:
    int m_fd;
    bool m_held = false;
};

// The test window opens every serial port the machine lists, ttyUSB links of other tests
// included: tests that link ttyUSB ports into the machine's /dev or open the window over it hold
// this lock (tests with a /dev of their own need not).
inline const char* serialListingLock()
{
    return "/tmp/kestrune-serial-listing.lock";
}
