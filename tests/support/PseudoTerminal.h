#pragma once

// A pseudo-terminal that plays a serial scanner: the port opens "/dev/" + portId(), which is
// a symlink to the pty's slave (creating it needs root). Writes go to the master side.

#include "../../NativeAPI/piodevice/PKernelTermios_lin.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

// A line's whole state as the kernel holds it, read with TCGETS2: both rates in bits per second,
// a custom rate and an input rate set apart included, which glibc's termios does not carry. Tests
// compare it where a port must leave a line as it found it.
using TermiosState = PKernelTermios;

inline bool operator==(const TermiosState& a, const TermiosState& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           a.c_line == b.c_line && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && a.c_ispeed == b.c_ispeed &&
           a.c_ospeed == b.c_ospeed;
}

inline bool operator!=(const TermiosState& a, const TermiosState& b)
{
    return !(a == b);
}

// The flags in octal, as stty and the termios headers write them.
inline std::ostream& operator<<(std::ostream& out, const TermiosState& t)
{
    char text[160];
    std::snprintf(text, sizeof text, "iflag 0%o oflag 0%o cflag 0%o lflag 0%o line %u ispeed %u ospeed %u cc",
                  static_cast<unsigned>(t.c_iflag), static_cast<unsigned>(t.c_oflag), static_cast<unsigned>(t.c_cflag),
                  static_cast<unsigned>(t.c_lflag), static_cast<unsigned>(t.c_line), static_cast<unsigned>(t.c_ispeed),
                  static_cast<unsigned>(t.c_ospeed));
    out << text;
    for (cc_t c : t.c_cc)
        out << ' ' << static_cast<unsigned>(c);
    return out;
}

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

    // The rates in bits per second the line sends and takes input at as the terminal holds them,
    // -1 when they cannot be read. setRates sets them through the master, as another program
    // would have left them: a rate termios names by its code, any other as a custom rate; an input
    // rate apart from the output's in CIBAUD, which glibc's termios never sets.
    int rate() const;
    int inputRate() const;
    bool setRate(int bitsPerSecond) const { return setRates(bitsPerSecond, bitsPerSecond); }
    bool setRates(int input, int output) const;
    // The stop bits the line runs with, 1 or 2; -1 when it cannot be read.
    int stopBits() const;

    // The line's whole state; leaveLine sets it as a terminal program leaves it, cooked
    // (canonical input, echo, signals, CR to NL, XON/XOFF, output processing) at the given rate,
    // unlike anything a port sets.
    TermiosState line() const;
    bool leaveLine(int bitsPerSecond) const;

    // Another process that holds the line under the lock serial tools take, until destroyed.
    class Holder;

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
    TermiosState line;
    if (::ioctl(master_, kerneltermios::kRead, &line) != 0)
        return -1;
    return static_cast<int>(line.c_ospeed);
}

inline int PseudoTerminal::inputRate() const
{
    TermiosState line;
    if (::ioctl(master_, kerneltermios::kRead, &line) != 0)
        return -1;
    return static_cast<int>(line.c_ispeed);
}

inline bool PseudoTerminal::setRates(int input, int output) const
{
    TermiosState line;
    if (input <= 0 || output <= 0 || ::ioctl(master_, kerneltermios::kRead, &line) != 0)
        return false;
    const auto code = [](int bitsPerSecond) {
        for (const pseudoterminal::Rate& r : pseudoterminal::rateTable) {
            if (r.bitsPerSecond == bitsPerSecond)
                return static_cast<std::uint32_t>(r.code);
        }
        return kerneltermios::kOtherRate;
    };
    // CIBAUD left 0 runs input at the output's rate.
    const std::uint32_t inputCode = input == output ? 0 : code(input) << kerneltermios::kInputRateShift;
    line.c_cflag = (line.c_cflag & ~static_cast<std::uint32_t>(CBAUD | CIBAUD)) | code(output) | inputCode;
    line.c_ispeed = static_cast<std::uint32_t>(input);
    line.c_ospeed = static_cast<std::uint32_t>(output);
    return ::ioctl(master_, kerneltermios::kWrite, &line) == 0 && rate() == output && inputRate() == input;
}

inline int PseudoTerminal::stopBits() const
{
    TermiosState line;
    if (::ioctl(master_, kerneltermios::kRead, &line) != 0)
        return -1;
    return (line.c_cflag & CSTOPB) ? 2 : 1;
}

inline TermiosState PseudoTerminal::line() const
{
    TermiosState state;
    ::ioctl(master_, kerneltermios::kRead, &state);
    return state;
}

inline bool PseudoTerminal::leaveLine(int bitsPerSecond) const
{
    termios line{};
    if (::tcgetattr(master_, &line) != 0)
        return false;
    line.c_iflag = ICRNL | IXON | IXANY | IMAXBEL | BRKINT;
    line.c_oflag = OPOST | ONLCR;
    line.c_cflag = (line.c_cflag & ~(CSIZE | PARENB | CSTOPB | CLOCAL | CRTSCTS)) | CS8 | CREAD | HUPCL;
    line.c_lflag = ICANON | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE | ISIG | IEXTEN;
    line.c_cc[VMIN] = 1;
    line.c_cc[VTIME] = 0;
    return ::tcsetattr(master_, TCSANOW, &line) == 0 && setRate(bitsPerSecond);
}

class PseudoTerminal::Holder
{
public:
    explicit Holder(const PseudoTerminal& line)
    {
        int ready[2] = {-1, -1};
        if (::pipe2(ready, O_CLOEXEC) != 0)
            return;
        if (::pipe2(m_release, O_CLOEXEC) != 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            return;
        }
        m_child = ::fork();
        if (m_child == 0) {
            // Only calls that are safe in the child of a threaded process.
            ::close(m_release[1]);
            const int fd = ::open(line.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            const char held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 1 : 0;
            (void)!::write(ready[1], &held, 1);
            char ignored;
            while (::read(m_release[0], &ignored, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(m_release[0]);
        char held = 0;
        m_held = m_child > 0 && ::read(ready[0], &held, 1) == 1 && held == 1;
        ::close(ready[0]);
    }
    ~Holder()
    {
        ::close(m_release[1]);
        if (m_child > 0)
            ::waitpid(m_child, nullptr, 0);
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    bool held() const { return m_held; }

private:
    int m_release[2] = {-1, -1};
    pid_t m_child = -1;
    bool m_held = false;
};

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
