#pragma once

// Plays the system log daemon for one test program: the C library sends its entries to the path
// /dev/log, so the program moves to a /dev of its own (PrivateDev.h) and binds a datagram socket
// at /dev/log there. The machine's /dev/log, its daemon and the lines of other programs stay as
// they are, and two test programs have a socket each: nothing machine-wide to lock.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "PrivateDev.h"

namespace syslogsocket {

// Empty once this process has a /dev of its own, else why not (see privatedev::ownDevProblem).
inline const std::string& ownDevProblem()
{
    return privatedev::ownDevProblem();
}

} // namespace syslogsocket

// Register it from a static of each test program that uses SysLogSocket.
class SysLogEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { syslogsocket::ownDevProblem(); }
};

class SysLogSocket
{
public:
    SysLogSocket()
    {
        const std::string& notOwn = syslogsocket::ownDevProblem();
        if (!notOwn.empty()) {
            m_problem = std::string("cannot make a /dev of its own, where it stands in for the log daemon at ") +
                        kDevLog + " (the machine's is never touched): " + notOwn;
            return;
        }
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, kDevLog);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            m_problem = std::string("cannot bind ") + kDevLog + " in the test's own /dev: " + std::strerror(errno);
            return;
        }
        m_bound = true;
    }

    ~SysLogSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        // The program's own /dev: the next socket binds the path again.
        if (m_bound)
            ::unlink(kDevLog);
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

    int m_fd = -1;
    bool m_bound = false;
    std::string m_problem;
};
