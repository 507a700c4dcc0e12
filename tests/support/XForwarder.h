#pragma once
// A one-process X proxy of the tests' own, as ssh's X forwarding or an X proxy carries every
// client of a session: each client that connects to it gets a connection of the proxy's own to
// the test's server, and the proxy copies the bytes both ways. The server then knows every
// client through it by the proxy's process. It listens as a display of its own: a local one
// (":m", by the socket's path and by the abstract name that Xlib and XCB try first; an Xvfb
// looking for a free number meanwhile finds both taken, one given the number finds its lock
// file), or, for a test in a network namespace of its own, TCP on 127.0.0.1 ("127.0.0.1:0"),
// which no other process meets.

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Polling.h"

namespace xforward {

// The local socket of a display ":n" or ":n.s".
inline std::string socketPath(const std::string& display)
{
    const std::size_t colon = display.find(':');
    if (colon == std::string::npos)
        throw std::runtime_error("not a local display: " + display);
    return "/tmp/.X11-unix/X" + std::to_string(std::atoi(display.c_str() + colon + 1));
}

enum class Listening { Local, Tcp };

// The listening sockets of one display, and its lock file; they go with it.
class Listener
{
public:
    explicit Listener(Listening listening)
    {
        if (listening == Listening::Tcp) {
            listenTcp();
            return;
        }
        for (int number = 0; number < 1000 && m_sockets.empty(); ++number)
            tryLocal(number);
        if (m_sockets.empty())
            throw std::runtime_error("no free display for the proxy");
    }

    ~Listener()
    {
        for (const int socket : m_sockets)
            ::close(socket);
        if (!m_path.empty())
            ::unlink(m_path.c_str());
        if (!m_lock.empty())
            ::unlink(m_lock.c_str());
    }

    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    const std::vector<int>& sockets() const { return m_sockets; }
    const std::string& display() const { return m_display; }

private:
    void tryLocal(int number)
    {
        const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
        const int file = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
        if (file < 0)
            return;
        char holder[16];
        const int length = std::snprintf(holder, sizeof holder, "%10d\n", static_cast<int>(machineNumber()));
        const bool written = ::write(file, holder, static_cast<std::size_t>(length)) == length;
        ::close(file);
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
        const int abstract = written ? bound(path, true) : -1;
        const int named = abstract >= 0 ? bound(path, false) : -1;
        if (named < 0) {
            if (abstract >= 0)
                ::close(abstract);
            ::unlink(lock.c_str());
            return;
        }
        m_sockets = {abstract, named};
        m_lock = lock;
        m_path = path;
        m_display = ":" + std::to_string(number);
    }

    // This process's number as the machine's X servers check a lock's holder (kill(pid, 0)): in a
    // PID namespace of its own, getpid() may be no process's outside, and a server looking for a
    // free display would take the lock for a stale one, and the display with it.
    static pid_t machineNumber()
    {
        char self[32] = {};
        return ::readlink("/proc/self", self, sizeof self - 1) > 0 ? static_cast<pid_t>(std::atoi(self)) : ::getpid();
    }

    // A listening local socket at the path, or at the abstract name made of it; -1 when taken.
    static int bound(const std::string& path, bool abstract)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::size_t offset = abstract ? 1 : 0;
        std::memcpy(address.sun_path + offset, path.data(), path.size());
        // An abstract name is the bytes after the leading 0, a path ends with its 0.
        const socklen_t length =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
        const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (s >= 0 && ::bind(s, reinterpret_cast<const sockaddr*>(&address), length) == 0 && ::listen(s, 16) == 0)
            return s;
        if (s >= 0)
            ::close(s);
        return -1;
    }

    void listenTcp()
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(6000);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (s < 0 || ::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(s, 16) != 0) {
            const std::string why = std::strerror(errno);
            if (s >= 0)
                ::close(s);
            throw std::runtime_error("cannot listen on 127.0.0.1:6000: " + why);
        }
        m_sockets = {s};
        m_display = "127.0.0.1:0";
    }

    std::vector<int> m_sockets;
    std::string m_lock, m_path, m_display;
};

// Copies each client's bytes to a connection of its own to the server at serverPath and back,
// until `stop` is readable or closed. Each side is read only while what it sent before has
// mostly gone on, so a client that reads slowly holds up none of the others. A side's end goes
// on as its end, after all it sent before (a client's last requests while the server is busy),
// and the other way stays open until it ends too: X clients close without waiting, and a check
// that no close came through the proxy must not pass on one the proxy dropped.
inline void relay(const Listener& listener, const std::string& serverPath, int stop)
{
    // The bytes one side sent that the other has not taken yet.
    struct Way
    {
        std::string held;
        bool ended = false; // the sender's end (or error) was read
        bool done = false;  // all went on and the end with it, or the receiver is gone
    };
    struct Client
    {
        int client, server;
        Way up, down; // to the server, to the client
    };
    const std::size_t kHeld = 1 << 20;
    std::vector<Client> clients;
    // Reads what is there, kept unless the receiver is gone; the end on an end or an error.
    const auto take = [](int from, Way& way) {
        char buffer[65536];
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n > 0 && !way.done)
            way.held.append(buffer, static_cast<std::size_t>(n));
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            way.ended = true;
    };
    // Writes what it can, then the end once all has gone; a receiver that is gone ends the way.
    const auto pass = [](int to, Way& way) {
        while (!way.done && !way.held.empty()) {
            const ssize_t n = ::send(to, way.held.data(), way.held.size(), MSG_NOSIGNAL);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            if (n < 0 && errno != EINTR) {
                way.held.clear();
                way.done = true;
            }
            if (n > 0)
                way.held.erase(0, static_cast<std::size_t>(n));
        }
        if (way.ended && !way.done) {
            ::shutdown(to, SHUT_WR);
            way.done = true;
        }
    };
    // What a side is waited for: its bytes while it may send more, room for the other's. One
    // waited for nothing is left out: a hung-up socket would wake the wait at once, every time.
    const auto wanted = [&](int socket, const Way& from, const Way& to) {
        const short events = static_cast<short>((!from.ended && (from.done || from.held.size() < kHeld) ? POLLIN : 0) |
                                                (!to.done && !to.held.empty() ? POLLOUT : 0));
        return pollfd{events ? socket : -1, events, 0};
    };
    const std::vector<int>& listening = listener.sockets();
    for (;;) {
        std::vector<pollfd> waits{{stop, POLLIN, 0}};
        for (const int socket : listening)
            waits.push_back({socket, POLLIN, 0});
        for (const Client& c : clients) {
            waits.push_back(wanted(c.client, c.up, c.down));
            waits.push_back(wanted(c.server, c.down, c.up));
        }
        if (::poll(waits.data(), waits.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (waits[0].revents)
            break;
        std::vector<Client> kept;
        for (std::size_t i = 0; i < clients.size(); ++i) {
            Client& c = clients[i];
            const pollfd& fromClient = waits[1 + listening.size() + 2 * i];
            const pollfd& fromServer = waits[2 + listening.size() + 2 * i];
            if ((fromClient.events & POLLIN) && fromClient.revents)
                take(c.client, c.up);
            if ((fromServer.events & POLLIN) && fromServer.revents)
                take(c.server, c.down);
            pass(c.server, c.up);
            pass(c.client, c.down);
            if (c.up.done && c.down.done) {
                ::close(c.client);
                ::close(c.server);
            } else {
                kept.push_back(std::move(c));
            }
        }
        clients = std::move(kept);
        for (std::size_t l = 0; l < listening.size(); ++l) {
            if (!(waits[1 + l].revents & POLLIN))
                continue;
            const int client = ::accept4(listening[l], nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client < 0)
                continue;
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path, serverPath.data(), std::min(serverPath.size(), sizeof address.sun_path - 1));
            const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (server < 0 || ::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
                ::fcntl(server, F_SETFL, O_NONBLOCK) != 0) {
                if (server >= 0)
                    ::close(server);
                ::close(client);
                continue;
            }
            clients.push_back({client, server, {}, {}});
        }
    }
    for (const Client& c : clients) {
        ::close(c.client);
        ::close(c.server);
    }
}

// The proxy on a thread of this process: the server knows its clients by this process.
class Forwarder
{
public:
    explicit Forwarder(const std::string& serverDisplay, Listening listening = Listening::Local)
        : m_listener(listening)
    {
        if (::pipe2(m_stop, O_CLOEXEC) != 0)
            throw std::runtime_error("no pipe");
        m_thread = std::thread([this, path = socketPath(serverDisplay)] { relay(m_listener, path, m_stop[0]); });
    }

    ~Forwarder()
    {
        ::close(m_stop[1]);
        m_thread.join();
        ::close(m_stop[0]);
    }

    Forwarder(const Forwarder&) = delete;
    Forwarder& operator=(const Forwarder&) = delete;

    const std::string& display() const { return m_listener.display(); }

private:
    Listener m_listener;
    int m_stop[2] = {-1, -1};
    std::thread m_thread;
};

// The proxy as a process of its own, forked from this one: make it while this process runs no
// other thread. It ends with this object, or with this process.
class ForwarderProcess
{
public:
    explicit ForwarderProcess(const std::string& serverDisplay)
    {
        const std::string serverPath = socketPath(serverDisplay);
        int stop[2], told[2];
        if (::pipe2(stop, O_CLOEXEC) != 0 || ::pipe2(told, O_CLOEXEC) != 0)
            throw std::runtime_error("no pipe");
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(stop[1]);
            ::close(told[0]);
            keepOnly({stop[0], told[1]});
            std::string display;
            try {
                const Listener listener(Listening::Local);
                display = listener.display() + "\n";
                const bool said =
                    ::write(told[1], display.data(), display.size()) == static_cast<ssize_t>(display.size());
                ::close(told[1]);
                if (said)
                    relay(listener, serverPath, stop[0]);
            } catch (const std::exception&) {
            }
            ::_exit(0);
        }
        ::close(stop[0]);
        ::close(told[1]);
        m_stop = stop[1];
        if (m_pid < 0) {
            ::close(told[0]);
            throw std::runtime_error("cannot start the proxy");
        }
        pollfd answer{told[0], POLLIN, 0};
        char buffer[32];
        ssize_t n = 0;
        while (m_display.find('\n') == std::string::npos && ::poll(&answer, 1, 20000) > 0 &&
               (n = ::read(told[0], buffer, sizeof buffer)) > 0)
            m_display.append(buffer, static_cast<std::size_t>(n));
        ::close(told[0]);
        if (m_display.empty() || m_display.back() != '\n') {
            end();
            throw std::runtime_error("the proxy did not start");
        }
        m_display.pop_back();
    }

    ~ForwarderProcess() { end(); }

    ForwarderProcess(const ForwarderProcess&) = delete;
    ForwarderProcess& operator=(const ForwarderProcess&) = delete;

    const std::string& display() const { return m_display; }
    pid_t pid() const { return m_pid; }

private:
    // The child holds no descriptor of this process's but its own: a connection or a pipe it
    // kept would stay open after this process closed it.
    static void keepOnly(const std::vector<int>& kept)
    {
        std::vector<int> open;
        if (DIR* folder = ::opendir("/proc/self/fd")) {
            while (const dirent* entry = ::readdir(folder))
                if (entry->d_name[0] != '.')
                    open.push_back(std::atoi(entry->d_name));
            ::closedir(folder);
        }
        for (const int fd : open)
            if (fd > 2 && std::find(kept.begin(), kept.end(), fd) == kept.end())
                ::close(fd);
    }

    // Its own end cleans its files up; one that does not come is forced.
    void end()
    {
        if (m_stop >= 0)
            ::close(m_stop);
        m_stop = -1;
        if (m_pid <= 0)
            return;
        int status = 0;
        if (!eventually([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; }, std::chrono::seconds(10))) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
    }

    pid_t m_pid = -1;
    int m_stop = -1;
    std::string m_display;
};

} // namespace xforward
