// The system-log tests beside a machine's log daemon: a child of this test makes a /dev of its own
// (PrivateDev.h) that plays the machine's, with a daemon at /dev/log and another program sending
// it lines by path all along, and runs the PSysLog test program there.

#include "ChildAnswer.h"
#include "PrivateDev.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace {

// The entries directly under /dev, "." and ".." included; the run compares the set before and
// after the program to find names it added or left behind.
std::set<std::string> devNames()
{
    std::set<std::string> names;
    if (DIR* dev = ::opendir("/dev")) {
        while (dirent* entry = ::readdir(dev))
            names.insert(entry->d_name);
        ::closedir(dev);
    }
    return names;
}

// The socket inodes that /proc/net/unix lists bound at /dev/log, in any mount namespace.
std::set<unsigned long> devLogSockets()
{
    std::set<unsigned long> inodes;
    std::ifstream table("/proc/net/unix");
    std::string line;
    // Heading skipped so that its words are not read as fields.
    std::getline(table, line); // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string num, refs, protocol, flags, type, state, path;
        unsigned long inode = 0;
        // Fields are Num, RefCount, Protocol, Flags, Type, St, Inode, Path; a socket with no path
        // fails the extraction and is skipped, and only an exact "/dev/log" counts.
        if (fields >> num >> refs >> protocol >> flags >> type >> state >> inode >> path && path == "/dev/log")
            inodes.insert(inode);
    }
    return inodes;
}

// Whether the process holds a socket bound at /dev/log other than the daemon's.
bool holdsALogSocket(pid_t pid, unsigned long daemonInode)
{
    // Read once, before the descriptors are walked, so every descriptor is checked against the
    // same table.
    const std::set<unsigned long> bound = devLogSockets();
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* fds = ::opendir(folder.c_str());
    if (!fds)
        return false;
    bool holds = false;
    while (dirent* entry = ::readdir(fds)) {
        char target[64] = {};
        unsigned long inode = 0;
        // A socket descriptor's link reads "socket:[inode]"; any other target fails the scan.
        // Leaving out the daemon's inode means true only for a socket the program bound itself at
        // /dev/log.
        if (::readlink((folder + "/" + entry->d_name).c_str(), target, sizeof target - 1) > 0 &&
            std::sscanf(target, "socket:[%lu]", &inode) == 1 && inode != daemonInode && bound.count(inode))
            holds = true;
    }
    ::closedir(fds);
    return holds;
}

// Drains the daemon's socket into counts of this test's lines and the first other line.
struct DaemonLines
{
    int ours = 0;
    bool after = false;
    std::string foreign;

    // MSG_DONTWAIT makes recv fail once the queue is empty, so a drain never blocks; each datagram
    // is one line, and only the first unrecognised one is kept.
    void drain(int daemon)
    {
        char buf[8192];
        for (ssize_t n; (n = ::recv(daemon, buf, sizeof buf, MSG_DONTWAIT)) > 0;) {
            const std::string line(buf, static_cast<std::size_t>(n));
            if (line.find("kestrune-other: line ") != std::string::npos)
                ++ours;
            else if (line.find("kestrune-other: after") != std::string::npos)
                after = true;
            else if (foreign.empty())
                foreign = line;
        }
    }
};

// The program's end as the report names it.
std::string ending(int status, bool killed)
{
    // SIGKILL is named as the planned kill only when this test sent it; any other death by signal
    // reports its number, such as "signal 9".
    if (WIFEXITED(status))
        return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL && killed)
        return "killed while it held its socket";
    return "signal " + std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// Runs in the child: "key=value" lines on `to`.
void runBesideADaemon(int to, bool killHoldingItsSocket)
{
    const auto report = [to](const std::string& key, const std::string& value) {
        childanswer::writeAll(to, key + "=" + value + "\n");
    };
    // From here this child's /dev is the one that plays the machine's, and the program started
    // below inherits it.
    const std::string notOwn = privatedev::enter();
    if (!notOwn.empty())
        return report("setup", "no /dev to play the machine's: " + notOwn);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, "/dev/log");
    const int daemon = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int sender = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    struct stat socketFile, daemonSocket;
    // The socket file's identity is kept to detect its replacement, and the daemon socket's inode
    // to tell its descriptor from the program's.
    if (daemon < 0 || sender < 0 || ::bind(daemon, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::lstat("/dev/log", &socketFile) != 0 || ::fstat(daemon, &daemonSocket) != 0)
        return report("setup", std::string("no daemon: ") + std::strerror(errno));
    const std::set<std::string> namesBefore = devNames();
    // An unnamed file catches the program's output with nothing to delete afterwards.
    const int output = ::open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // No fork when the file could not be opened; program is then -1 and errno still holds open's
    // reason.
    const pid_t program = output < 0 ? -1 : ::fork();
    if (program < 0)
        return report("setup", std::string("no program started: ") + std::strerror(errno));
    // With PR_SET_PDEATHSIG the program dies with this child, as when the child is killed; 127
    // reports a failed exec.
    if (program == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::dup2(output, 1);
        ::dup2(output, 2);
        ::execl(PSYSLOG_TEST_PATH, PSYSLOG_TEST_PATH, static_cast<char*>(nullptr));
        ::_exit(127);
    }

    const auto sendLine = [&](const std::string& text) {
        // Written as the C library would write it, with an identity that drain recognises, so the
        // daemon can tell these lines from the program's.
        const std::string line = "<14>Jan  1 00:00:00 kestrune-other: " + text;
        return ::sendto(sender, line.data(), line.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr) ==
               static_cast<ssize_t>(line.size());
    };
    DaemonLines got;
    int sent = 0;
    bool replaced = false;
    bool killed = false;
    int status = 0;
    std::string end;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    // Each pass sends one numbered line (a send the full queue refuses is not counted), drains,
    // checks /dev/log, kills if asked, and reaps without blocking.
    for (;;) {
        if (sendLine("line " + std::to_string(sent)))
            ++sent;
        got.drain(daemon);
        struct stat now;
        if (::lstat("/dev/log", &now) != 0 || now.st_dev != socketFile.st_dev || now.st_ino != socketFile.st_ino)
            replaced = true;
        // The kill is sent once, as soon as the program holds its own socket at /dev/log, so it
        // leaves that socket's file behind with nothing cleaned up.
        if (killHoldingItsSocket && !killed && holdsALogSocket(program, daemonSocket.st_ino))
            killed = ::kill(program, SIGKILL) == 0;
        if (::waitpid(program, &status, WNOHANG) == program)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(program, SIGKILL);
            ::waitpid(program, &status, 0);
            end = "still running after 40 s";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A line after the program's end shows the daemon still gets its lines; drain waits up to 50 ×
    // 10 ms = 500 ms for it.
    sendLine("after");
    for (int i = 0; i < 50 && !got.after; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        got.drain(daemon);
    }

    std::string outputText;
    char chunk[4096];
    // pread from offset 0, because the program's writes moved the file offset it shares with this
    // descriptor.
    for (ssize_t n, at = 0; (n = ::pread(output, chunk, sizeof chunk, at)) > 0; at += n)
        outputText.append(chunk, static_cast<std::size_t>(n));
    std::string changed;
    const std::set<std::string> namesAfter = devNames();
    // Added names are listed as " +name" and vanished ones as " -name", so an unchanged /dev gives
    // empty text.
    for (const std::string& name : namesAfter)
        if (!namesBefore.count(name))
            changed += " +" + name;
    for (const std::string& name : namesBefore)
        if (!namesAfter.count(name))
            changed += " -" + name;

    report("end", end.empty() ? ending(status, killed) : end);
    // The run passed only if GoogleTest printed its PASSED summary and no FAILED line.
    report("passed", outputText.find("[  PASSED  ]") != std::string::npos &&
                             outputText.find("[  FAILED  ]") == std::string::npos
                         ? "yes"
                         : "no");
    report("sent", std::to_string(sent));
    report("received", std::to_string(got.ours));
    report("foreign", got.foreign);
    report("log", replaced ? "replaced during the run" : "the daemon's throughout");
    report("names", changed.empty() ? "kept" : changed);
    report("after", got.after ? "received" : "lost");
}

struct ProgramRun
{
    const char* name;
    bool killHoldingItsSocket;
    const char* end;
    const char* passed;
};

// The machine's /dev/log stays the daemon's, through a whole run and through a run killed while it
// holds its own socket (which cleans nothing up), and every line another program sends reaches
// the daemon: the test neither steals them nor is disturbed by them.
TEST(SysLogStandIn, LeavesTheMachinesLogSocketAndOtherProgramsLinesAlone)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for a mount namespace with a /dev of its own to play the machine's";
    // A run killed before its summary cannot print PASSED, so "no" is expected there.
    const ProgramRun runs[] = {
        {"a whole run", false, "exit 0", "yes"},
        {"a run killed while it holds its socket", true, "killed while it held its socket", "no"},
    };
    for (const ProgramRun& run : runs) {
        SCOPED_TRACE(run.name);
        const std::optional<std::string> answer = childanswer::reportFromChild(
            [&](int to) { runBesideADaemon(to, run.killHoldingItsSocket); }, std::chrono::seconds(60));
        ASSERT_TRUE(answer.has_value()) << "no answer within a minute";
        std::map<std::string, std::string> values = childanswer::keyValues(*answer);
        // Root without the right to mount.
        if (values["setup"].rfind("no /dev to play the machine's", 0) == 0)
            GTEST_SKIP() << values["setup"];
        ASSERT_EQ(values["setup"], "") << *answer;
        EXPECT_EQ(values["end"], run.end);
        EXPECT_EQ(values["passed"], run.passed);
        EXPECT_GT(std::atoi(values["sent"].c_str()), 0);
        // Every line the loop counted as sent must have reached the daemon, none taken by the
        // program's socket.
        EXPECT_EQ(values["received"], values["sent"]) << "lines of the other program lost";
        EXPECT_EQ(values["foreign"], "") << "the test's own lines reached the machine's daemon";
        EXPECT_EQ(values["log"], "the daemon's throughout");
        EXPECT_EQ(values["names"], "kept") << "names added (+) to or gone (-) from the machine's /dev";
        EXPECT_EQ(values["after"], "received") << "a line sent after the run";
    }
}

} // namespace
