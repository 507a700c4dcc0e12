// The /dev of a test's own, made over a /dev that plays the machine's: a child of this test mounts
// one whose nodes are what a strange machine may have there, then makes its own /dev over it, with
// the right to mount (root) or, without it, as a normal user through a user namespace.

#include "ChildAnswer.h"
#include "PrivateDev.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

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

// A node of the stand-in machine's /dev: a link to `to`, a device, a plain file, a folder, or a
// folder with the stand-in's own `to` (a folder in it) bound on it.
struct Node
{
    const char* name;
    char kind; // 'l' link, 'c' device, 'f' file, 'd' folder, 'b' folder with a bind on it
    const char* to = "";
    unsigned major = 0, minor = 0;
};

struct Machine
{
    const char* name;
    std::vector<Node> nodes;
    // What the machine's /dev/null becomes just before the test's own is bound over it.
    enum { Kept, ReplacedByAPtyLink, ReplacedWithTheOldKept } null = Kept;
    // What each node of the test's own /dev is then (a path below it too).
    std::map<std::string, std::string> own;
    // Where a user namespace cannot make the test's own /dev over this machine's, what it says.
    const char* refusedInUserNamespace = nullptr;
};

// Who makes the test's own /dev: a process with the right to mount, or a normal user's.
enum class Maker { WithTheRightToMount, NormalUser };

void PrintTo(Maker maker, std::ostream* out)
{
    *out << (maker == Maker::NormalUser ? "a normal user" : "a process with the right to mount");
}

// The uid a normal user's process of these tests runs as.
constexpr uid_t kNormalUser = 65534;

// A step the child runs just before enter() mounts on the target it names: this program's mount
// is the one enter() calls.
const char* g_beforeTarget = nullptr;
std::function<void()> g_before;

} // namespace

extern "C" int mount(const char* source, const char* target, const char* type, unsigned long flags,
                     const void* data) noexcept
{
    if (g_before && target && g_beforeTarget && std::strcmp(target, g_beforeTarget) == 0) {
        const std::function<void()> step = std::move(g_before);
        g_before = nullptr;
        step();
    }
    return static_cast<int>(::syscall(SYS_mount, source, target, type, flags, data));
}

namespace {

// Runs in the child: "node=what" lines on `to` of the test's own /dev made over the machine's
// stand-in, whose pts/0 is another program's pty, held open, and "uid=" who the child is then;
// "setup=why" where the stand-in or the test's own /dev cannot be made.
void ownDevOver(const Machine& machine, Maker maker, int to)
{
    std::string text;
    const auto failed = [&](const std::string& step) {
        childanswer::writeAll(to, "setup=" + step + ": " + std::strerror(errno) + "\n");
    };
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return failed("a mount namespace");
    // Open to all: the normal user's process plays the program that replaces null below.
    if (::mount("tmpfs", "/dev", "tmpfs", MS_NOSUID, "mode=0777") != 0 || ::mkdir("/dev/pts", 0755) != 0 ||
        ::mount("devpts", "/dev/pts", "devpts", MS_NOSUID | MS_NOEXEC, "newinstance,ptmxmode=0666,mode=0620") != 0)
        return failed("the machine's /dev");
    const int master = ::open("/dev/pts/ptmx", O_RDWR | O_NOCTTY | O_CLOEXEC);
    unsigned number = 1;
    if (master < 0 || ::unlockpt(master) != 0 || ::ioctl(master, TIOCGPTN, &number) != 0 || number != 0)
        return failed("another program's pty at pts/0");
    const int slave = ::ioctl(master, TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0)
        return failed("the pty's other end");
    for (const Node& node : machine.nodes) {
        const std::string path = std::string("/dev/") + node.name;
        bool made = false;
        switch (node.kind) {
        case 'l': made = ::symlink(node.to, path.c_str()) == 0; break;
        case 'c': made = ::mknod(path.c_str(), S_IFCHR | 0666, makedev(node.major, node.minor)) == 0; break;
        case 'd': made = ::mkdir(path.c_str(), 01777) == 0; break;
        case 'b':
            made = ::mkdir(path.c_str(), 0755) == 0 &&
                   ::mount((std::string("/dev/") + node.to).c_str(), path.c_str(), nullptr, MS_BIND, nullptr) == 0;
            break;
        default: {
            const int file = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            made = file >= 0 && ::close(file) == 0;
        }
        }
        if (!made)
            return failed(path);
    }
    const int machineDev = ::open("/dev", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (machineDev < 0)
        return failed("the machine's /dev");
    bool replaced = false;
    if (machine.null != Machine::Kept) {
        // A normal user's process plays the program that replaces it: its own, to link it.
        if (maker == Maker::NormalUser &&
            ::fchownat(machineDev, "null", kNormalUser, kNormalUser, AT_SYMLINK_NOFOLLOW) != 0)
            return failed("the machine's null for the normal user");
        g_beforeTarget = "/dev/null";
        g_before = [&machine, machineDev, &replaced] {
            replaced = (machine.null != Machine::ReplacedWithTheOldKept ||
                        ::linkat(machineDev, "null", machineDev, "null.old", 0) == 0) &&
                       ::symlinkat("pts/0", machineDev, "null.new") == 0 &&
                       ::renameat(machineDev, "null.new", machineDev, "null") == 0;
        };
    }

    // A normal user's process: no right to mount left, no way back to it, and its own /proc/self
    // files (which the change of user gave to root) as a program the user starts has them.
    if (maker == Maker::NormalUser &&
        (::setgroups(0, nullptr) != 0 || ::setresgid(kNormalUser, kNormalUser, kNormalUser) != 0 ||
         ::setresuid(kNormalUser, kNormalUser, kNormalUser) != 0 || ::prctl(PR_SET_DUMPABLE, 1) != 0))
        return failed("a normal user");

    const std::string notOwn = privatedev::enter();
    g_before = nullptr;
    if (machine.null != Machine::Kept && !replaced)
        return failed("replace the machine's null while it is bound");
    if (!notOwn.empty()) {
        childanswer::writeAll(to, "setup=a /dev of its own: " + notOwn + "\n");
        return;
    }
    std::map<std::string, std::string> own;
    for (const privatedev::MachineNode& node : privatedev::kMachineNodes)
        own[node.name] = described(("/dev/" + std::string(node.name)).c_str());
    for (const auto& expected : machine.own)
        own[expected.first] = described(("/dev/" + expected.first).c_str());
    for (const auto& [node, what] : own)
        text += node + "=" + what + "\n";
    text += "uid=" + std::to_string(::geteuid()) + "\n";
    childanswer::writeAll(to, text);
}

class PrivateDev : public ::testing::TestWithParam<Maker>
{
};

// Only the devices the names say reach the test's /dev, links to them followed in the machine's
// /dev; a node that is a port, links to one, is of another kind or is a pty instance stays out,
// as on a machine without it, and so does a node that becomes a link to a port while it is bound.
// The shm folder comes alone, without what is mounted below it; a user namespace, which binds no
// mount without what is below it, then makes no /dev of the test's own. A normal user's process
// keeps its uid.
TEST_P(PrivateDev, BindsOnlyTheDevicesTheMachinesNodesName)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for a mount namespace with a /dev that plays the machine's";
    const Maker maker = GetParam();
    const Machine machines[] = {
        {"relative links to another program's pty",
         {{"null", 'l', "pts/0"},
          {"zero", 'l', "null"},
          {"full", 'f'},
          {"random", 'c', "", 1, 8},
          {"mem-urandom", 'c', "", 1, 9},
          {"urandom", 'l', "mem-urandom"},
          {"run-shm", 'd'},
          {"shm", 'l', "run-shm"}},
         Machine::Kept,
         {{"null", "absent"},
          {"zero", "absent"},
          {"full", "absent"},
          {"random", "char 1:8"},
          {"urandom", "char 1:9"},
          {"tty", "absent"},
          {"shm", "folder"}}},
        {"absolute links, and shm its pty instance",
         {{"null", 'l', "/dev/pts/0"},
          {"mem-zero", 'c', "", 1, 5},
          {"zero", 'l', "/dev/mem-zero"},
          {"shm", 'l', "pts"}},
         Machine::Kept,
         {{"null", "absent"}, {"zero", "char 1:5"}, {"shm", "absent"}}},
        {"null replaced by a link to the pty while it is bound",
         {{"null", 'c', "", 1, 3}},
         Machine::ReplacedByAPtyLink,
         {{"null", "absent"}}},
        {"null replaced by a link to the pty, the old node kept under another name",
         {{"null", 'c', "", 1, 3}},
         Machine::ReplacedWithTheOldKept,
         {{"null", "absent"}}},
        {"shm with another program's pty instance and the machine's /dev mounted below it",
         {{"null", 'c', "", 1, 3}, {"shm", 'd'}, {"shm/pts", 'b', "pts"}, {"shm/dev", 'b', "."}},
         Machine::Kept,
         {{"null", "char 1:3"}, {"shm", "folder"}, {"shm/pts/0", "absent"}, {"shm/dev/null", "absent"}},
         "bind /dev/shm alone (something is mounted below it)"},
    };
    for (const Machine& machine : machines) {
        SCOPED_TRACE(machine.name);
        const std::optional<std::string> answer =
            childanswer::reportFromChild([&](int to) { ownDevOver(machine, maker, to); });
        ASSERT_TRUE(answer.has_value()) << "no answer within 10 s";
        std::map<std::string, std::string> values = childanswer::keyValues(*answer);
        if (values["setup"].rfind("a mount namespace:", 0) == 0)
            GTEST_SKIP() << "needs the right to mount for a /dev that plays the machine's: " << values["setup"];
        if (maker == Maker::NormalUser && machine.refusedInUserNamespace) {
            EXPECT_NE(values["setup"].find(machine.refusedInUserNamespace), std::string::npos) << *answer;
            EXPECT_EQ(values.count("uid"), 0u) << "a /dev of its own made: " << *answer;
            continue;
        }
        ASSERT_EQ(values["setup"], "") << *answer;
        for (const auto& [node, own] : machine.own)
            EXPECT_EQ(values[node], own) << "/dev/" << node << " (the pty is char 136:0)";
        EXPECT_EQ(values["uid"], std::to_string(maker == Maker::NormalUser ? kNormalUser : 0));
    }
}

// Root without the right to mount (CAP_SYS_ADMIN) gets no /dev of its own, and says why: it takes
// no user namespace, where it would still be uid 0 but could not do what tests do as root (give a
// file to another user, go back to the machine's PID namespace). Its /dev stays the machine's.
TEST(PrivateDevOfRoot, WithoutTheRightToMountIsNoneAndNoUserNamespaceIsTaken)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    const auto answer = childanswer::reportFromChild([](int to) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2] = {};
        if (::syscall(SYS_capget, &header, data) != 0)
            return childanswer::writeAll(to, "setup=capget\n");
        const unsigned word = CAP_SYS_ADMIN / 32, bit = 1u << (CAP_SYS_ADMIN % 32);
        data[word].effective &= ~bit;
        data[word].permitted &= ~bit;
        data[word].inheritable &= ~bit;
        if (::syscall(SYS_capset, &header, data) != 0)
            return childanswer::writeAll(to, "setup=capset\n");
        struct stat userBefore, userAfter, devBefore, devAfter;
        if (::stat("/proc/self/ns/user", &userBefore) != 0 || ::stat("/dev", &devBefore) != 0)
            return childanswer::writeAll(to, "setup=stat\n");
        const std::string why = privatedev::enter();
        ::stat("/proc/self/ns/user", &userAfter);
        ::stat("/dev", &devAfter);
        childanswer::writeAll(to, "why=" + why + "\nuserNamespace=" +
                                      (userAfter.st_ino == userBefore.st_ino ? "the machine's" : "its own") +
                                      "\ndev=" +
                                      (devAfter.st_dev == devBefore.st_dev && devAfter.st_ino == devBefore.st_ino
                                           ? "the machine's"
                                           : "its own") +
                                      "\n");
    });
    ASSERT_TRUE(answer.has_value()) << "no answer within 10 s";
    std::map<std::string, std::string> values = childanswer::keyValues(*answer);
    ASSERT_EQ(values["setup"], "") << *answer;
    EXPECT_NE(values["why"].find("root without the right to mount"), std::string::npos) << *answer;
    EXPECT_EQ(values["userNamespace"], "the machine's") << *answer;
    EXPECT_EQ(values["dev"], "the machine's") << *answer;
}

INSTANTIATE_TEST_SUITE_P(Makers, PrivateDev, ::testing::Values(Maker::WithTheRightToMount, Maker::NormalUser),
                         [](const ::testing::TestParamInfo<Maker>& info) {
                             return info.param == Maker::NormalUser ? "NormalUser" : "WithTheRightToMount";
                         });

} // namespace
