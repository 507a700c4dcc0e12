// The /dev of a test's own, made over a /dev that plays the machine's: a child of this test mounts
// one whose nodes are what a strange machine may have there, then makes its own /dev over it.

#include "ChildAnswer.h"
#include "PrivateDev.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <string>

namespace {

std::string described(const char* path)
{
    struct stat st;
    if (::lstat(path, &st) != 0)
        return "absent";
    if (S_ISCHR(st.st_mode))
        return "char " + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
    if (S_ISDIR(st.st_mode))
        return "folder";
    if (S_ISLNK(st.st_mode))
        return "link";
    return "file";
}

// Runs in the child: "node=what" lines on `to`, after "pty=<major:minor>" of the machine's pty
// that its null links to; "setup=why" where the machine's stand-in cannot be made.
void ownDevOverAStrangeMachine(int to)
{
    std::string text;
    const auto report = [&](const std::string& key, const std::string& value) { text += key + "=" + value + "\n"; };
    const auto failed = [&](const std::string& step) {
        childanswer::writeAll(to, "setup=" + step + ": " + std::strerror(errno) + "\n");
    };
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return failed("a mount namespace");
    if (::mount("tmpfs", "/dev", "tmpfs", MS_NOSUID, "mode=0755") != 0 || ::mkdir("/dev/pts", 0755) != 0 ||
        ::mount("devpts", "/dev/pts", "devpts", MS_NOSUID | MS_NOEXEC, "newinstance,ptmxmode=0666,mode=0620") != 0)
        return failed("the machine's /dev");
    // Another program's pty, held open all along.
    const int master = ::open("/dev/pts/ptmx", O_RDWR | O_NOCTTY | O_CLOEXEC);
    unsigned number = 0;
    if (master < 0 || ::unlockpt(master) != 0 || ::ioctl(master, TIOCGPTN, &number) != 0)
        return failed("a pty");
    const int slave = ::ioctl(master, TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC);
    struct stat pty;
    if (slave < 0 || ::fstat(slave, &pty) != 0)
        return failed("the pty's other end");
    report("pty", "char " + std::to_string(major(pty.st_rdev)) + ":" + std::to_string(minor(pty.st_rdev)));
    const std::string ptyName = "pts/" + std::to_string(number);
    const int plain = ::open("/dev/full", O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (::symlink(ptyName.c_str(), "/dev/null") != 0 || ::symlink("null", "/dev/zero") != 0 || plain < 0 ||
        ::close(plain) != 0 || ::mknod("/dev/random", S_IFCHR | 0666, makedev(1, 8)) != 0 ||
        ::mknod("/dev/mem-urandom", S_IFCHR | 0666, makedev(1, 9)) != 0 ||
        ::symlink("mem-urandom", "/dev/urandom") != 0 || ::mkdir("/dev/run-shm", 01777) != 0 ||
        ::symlink("run-shm", "/dev/shm") != 0)
        return failed("the machine's nodes");

    const std::string notOwn = privatedev::enter();
    if (!notOwn.empty())
        return failed("a /dev of its own: " + notOwn);
    for (const privatedev::MachineNode& node : privatedev::kMachineNodes)
        report(node.name, described(("/dev/" + std::string(node.name)).c_str()));
    childanswer::writeAll(to, text);
}

std::map<std::string, std::string> parse(const std::string& text)
{
    std::map<std::string, std::string> values;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

// Only the devices the names say reach the test's /dev, links to them followed; a node that is
// a port, links to one, or is of another kind stays out, as on a machine without it.
TEST(PrivateDev, BindsOnlyTheDevicesTheMachinesNodesName)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for a mount namespace with a /dev that plays the machine's";
    const std::optional<std::string> answer = childanswer::reportFromChild(ownDevOverAStrangeMachine);
    ASSERT_TRUE(answer.has_value()) << "no answer within 10 s";
    std::map<std::string, std::string> values = parse(*answer);
    ASSERT_EQ(values["setup"], "") << *answer;
    const struct
    {
        const char* node;
        const char* machine;
        const char* own;
    } cases[] = {
        {"null", "a link to another program's pty", "absent"},
        {"zero", "a link to that link", "absent"},
        {"full", "a plain file", "absent"},
        {"random", "the device", "char 1:8"},
        {"urandom", "a link to the device", "char 1:9"},
        {"tty", "missing", "absent"},
        {"shm", "a link to a folder", "folder"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(values[c.node], c.own) << "/dev/" << c.node << ", on the machine " << c.machine << " (pty "
                                         << values["pty"] << ")";
}

} // namespace
