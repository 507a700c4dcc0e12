#pragma once

// A pseudo-terminal that plays a serial scanner: the port opens "/dev/" + portId(), which is
// a symlink to the pty's slave (creating it needs root). Writes go to the master side.

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

class PseudoTerminal
{
public:
    explicit PseudoTerminal(const std::string& baseName = "ttyVSCAN")
    {
        char slaveName[128] = {};
        if (::openpty(&master_, &slave_, slaveName, nullptr, nullptr) != 0)
            return;
        // The test's own ends stay out of the processes a test starts.
        ::fcntl(master_, F_SETFD, FD_CLOEXEC);
        ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
        slavePath_ = slaveName;
        termios raw{};
        ::tcgetattr(slave_, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(slave_, TCSANOW, &raw);
        static std::atomic<int> counter{0};
        id_ = baseName + std::to_string(::getpid()) + "x" + std::to_string(counter++);
        link_ = "/dev/" + id_;
        ::unlink(link_.c_str());
        if (::symlink(slaveName, link_.c_str()) != 0)
            link_.clear();
    }
    ~PseudoTerminal()
    {
        if (!link_.empty())
            ::unlink(link_.c_str());
        closeMaster();
        if (slave_ >= 0)
            ::close(slave_);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool ready() const { return master_ >= 0 && !link_.empty(); }
    const std::string& portId() const { return id_; }
    // The slave device the link points to, such as /dev/pts/3.
    const std::string& slavePath() const { return slavePath_; }
    int master() const { return master_; }
    // How many descriptors of this process are open on the slave device, the terminal's own
    // among them: a port that was closed again leaves the count as it was.
    int openHere() const;
    // The other processes that have the slave open, as "pid (name)": each reads what the
    // scanner sends as soon as it comes, and the test gets none of it.
    std::vector<std::string> otherHolders() const;

    bool send(const std::string& bytes) const
    {
        return ::write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    // Reads what the port wrote, waiting up to `ms` milliseconds for the first byte.
    std::string receive(int ms = 1000) const;

    // The line's rate in bits per second as the terminal holds it, -1 for one not listed in
    // rateTable; setRate sets it through the master, as another program would have left it.
    int rate() const;
    bool setRate(int bitsPerSecond) const;

    // Unplugs the "scanner": the slave side gets an I/O error on its next read.
    void closeMaster()
    {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string id_;
    std::string link_;
    std::string slavePath_;
};

#include <dirent.h>
#include <poll.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

inline std::string PseudoTerminal::receive(int ms) const
{
    pollfd p{master_, POLLIN, 0};
    std::string out;
    while (::poll(&p, 1, out.empty() ? ms : 20) > 0 && (p.revents & POLLIN)) {
        char buf[256];
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

namespace pseudoterminal {
struct Rate
{
    int bitsPerSecond;
    speed_t code;
};
const Rate rateTable[] = {{0, B0},         {50, B50},       {110, B110},     {300, B300},
                          {1200, B1200},   {9600, B9600},   {19200, B19200}, {38400, B38400},
                          {57600, B57600}, {115200, B115200}};
} // namespace pseudoterminal

inline int PseudoTerminal::rate() const
{
    termios line{};
    if (::tcgetattr(master_, &line) != 0)
        return -1;
    for (const pseudoterminal::Rate& r : pseudoterminal::rateTable) {
        if (r.code == ::cfgetospeed(&line))
            return r.bitsPerSecond;
    }
    return -1;
}

inline bool PseudoTerminal::setRate(int bitsPerSecond) const
{
    termios line{};
    if (::tcgetattr(master_, &line) != 0)
        return false;
    for (const pseudoterminal::Rate& r : pseudoterminal::rateTable) {
        if (r.bitsPerSecond == bitsPerSecond)
            return ::cfsetspeed(&line, r.code) == 0 && ::tcsetattr(master_, TCSANOW, &line) == 0;
    }
    return false;
}

inline int PseudoTerminal::openHere() const
{
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (dirent* entry = ::readdir(dir)) {
            char target[256] = {};
            const std::string link = std::string("/proc/self/fd/") + entry->d_name;
            if (::readlink(link.c_str(), target, sizeof target - 1) > 0 && slavePath_ == target)
                ++count;
        }
        ::closedir(dir);
    }
    return count;
}

inline std::vector<std::string> PseudoTerminal::otherHolders() const
{
    std::vector<std::string> holders;
    struct stat slave;
    if (slave_ < 0 || ::fstat(slave_, &slave) != 0)
        return holders;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return holders;
    while (dirent* process = ::readdir(proc)) {
        const int pid = std::atoi(process->d_name);
        if (pid <= 0 || pid == ::getpid())
            continue;
        const std::string folder = std::string("/proc/") + process->d_name;
        DIR* fds = ::opendir((folder + "/fd").c_str());
        if (!fds)
            continue; // gone, or not ours to read
        bool holds = false;
        while (dirent* entry = ::readdir(fds)) {
            // The name first: stat would follow every descriptor, a hung file system's too.
            char target[256] = {};
            const std::string link = folder + "/fd/" + entry->d_name;
            struct stat st;
            if (::readlink(link.c_str(), target, sizeof target - 1) > 0 && slavePath_ == target &&
                ::stat(link.c_str(), &st) == 0 && st.st_dev == slave.st_dev && st.st_ino == slave.st_ino)
                holds = true;
        }
        ::closedir(fds);
        if (holds) {
            std::string name;
            std::getline(std::ifstream(folder + "/comm"), name);
            holders.push_back(std::to_string(pid) + " (" + name + ")");
        }
    }
    ::closedir(proc);
    return holders;
}
