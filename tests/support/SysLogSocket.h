#pragma once

// Plays the system log daemon: binds a datagram socket at /dev/log (moving a real one aside
// and putting it back afterwards) and receives what the C library sends there. Tests run as
// separate processes in parallel, so one owner of /dev/log at a time, under a lock file.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "MachineLock.h"

class SysLogSocket
{
public:
    SysLogSocket()
    {
        // Checked before the lock, whose file a user who cannot bind here need not make.
        if (::faccessat(AT_FDCWD, "/dev", W_OK, AT_EACCESS) != 0) {
            m_problem = std::string("needs root to stand in for the log daemon at ") + kDevLog +
                        " (/dev: " + std::strerror(errno) + ")";
            return;
        }
        m_lock = ::open(kLock, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_lock < 0 || ::flock(m_lock, LOCK_EX) != 0) {
            const int error = errno;
            m_problem = std::string("cannot lock ") + kLock + ": " + fixedFileError(kLock, error);
            return;
        }
        struct stat st;
        if (::lstat(kDevLog, &st) == 0) {
            if (::rename(kDevLog, kSaved) != 0) {
                m_problem = std::string("cannot move ") + kDevLog + " aside: " + std::strerror(errno);
                return;
            }
            m_moved = true;
        }
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, kDevLog);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            m_problem = std::string("cannot bind ") + kDevLog + ": " + std::strerror(errno);
            return;
        }
        m_bound = true;
    }

    ~SysLogSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (m_bound)
            ::unlink(kDevLog);
        if (m_moved)
            ::rename(kSaved, kDevLog);
        if (m_lock >= 0)
            ::close(m_lock);
    }

    SysLogSocket(const SysLogSocket&) = delete;
    SysLogSocket& operator=(const SysLogSocket&) = delete;

    bool ready() const { return m_bound; }
    // Why the socket is not ready.
    const std::string& problem() const { return m_problem; }

    // The next datagram, or empty text when none arrives in time.
    std::string receive(int timeoutMs = 2000)
    {
        timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char buf[8192];
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    }

    bool nothingReceived() { return receive(150).empty(); }

    // A datagram as the C library writes it: "<priority>timestamp identity: text".
    struct Entry
    {
        std::string priority;
        std::string identity;
        std::string text;
    };

    static Entry parse(const std::string& datagram)
    {
        Entry e;
        const size_t close = datagram.find('>');
        if (datagram.empty() || datagram[0] != '<' || close == std::string::npos)
            return e;
        e.priority = datagram.substr(1, close - 1);
        // The timestamp "Mmm dd hh:mm:ss " has a fixed width.
        const size_t identityStart = close + 1 + 16;
        const size_t sep = datagram.find(": ", identityStart);
        if (identityStart > datagram.size() || sep == std::string::npos)
            return e;
        e.identity = datagram.substr(identityStart, sep - identityStart);
        e.text = datagram.substr(sep + 2);
        return e;
    }

    Entry receiveEntry(int timeoutMs = 2000) { return parse(receive(timeoutMs)); }

private:
    static constexpr const char* kDevLog = "/dev/log";
    static constexpr const char* kSaved = "/dev/log.kestrune-test-saved";
    static constexpr const char* kLock = "/tmp/kestrune-dev-log.lock";

    int m_lock = -1;
    int m_fd = -1;
    bool m_bound = false;
    bool m_moved = false;
    std::string m_problem;
};
