// The tests whose windows or listings open every serial port the machine lists open none of the
// machine's, whoever runs them. Each runs in a lab: a /dev that plays the machine's (PrivateDev.h),
// with two ports anyone may open (ptys linked as ttyS0 and ttyUSB5), and a /tmp of its own. The
// test counts the opens of those ports while the program runs, as the test user and, run as root,
// as a normal user too.

#include "ChildAnswer.h"
#include "PrivateDev.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct Program
{
    const char* name;
    const char* path; // empty where this build has no such program
    const char* filter;
};

// The tests that open every port listed: DeviceTest, EquipmentTest and EquipmentAutoSetup through
// the component, the auto-configuration window in the test's process, and the demo's windows.
const Program kPrograms[] = {
    {"KestruneNative", KESTRUNE_NATIVE_TEST, "ComponentTest.EveryDriverMethodIsProvided"},
    {"DriverMethods", KESTRUNE_DRIVER_METHODS_TEST,
     "Methods.RussianLocaleTranslatesDescriptionAndErrors:Methods.TestsAnswerSuccessOnlyForAWindowThatShowed"},
    {"DeviceManager", KESTRUNE_DEVICE_MANAGER_TEST,
     "DeviceManagerTest.AWindowThatFailsFailsTheTestAndTheAutoConfWithItsError"},
    {"DriverOpen", KESTRUNE_DRIVER_OPEN_TEST, "DriverOpenTest.UnderABrowserTheDeviceTestLogStaysInTheUserLogFolder"},
    {"AutoConfDialog", KESTRUNE_AUTOCONF_DIALOG_TEST, "Window.TimeoutsAreFiftyTimesTheParameters"},
    {"DeviceTestWindow", KESTRUNE_DEVICE_TEST_WINDOW_TEST, "DeviceTestWindow.DeviceTestUsesTheSetParameters"},
    {"DemoWindow", KESTRUNE_DEMO_WINDOW_ENDINGS_TEST, "Demo/HiddenWindow.TheSignalEndsTheDemo/DeviceTest"},
};

void PrintTo(const Program& program, std::ostream* out)
{
    *out << program.name << " (" << program.filter << ")";
}

enum class Runner { TestUser, NormalUser };

void PrintTo(Runner runner, std::ostream* out)
{
    *out << (runner == Runner::NormalUser ? "as a normal user" : "as the test user");
}

// The uid of the normal user that a root run plays.
constexpr uid_t kNormalUser = 65534;

// How long one program may take, however loaded the machine.
constexpr std::chrono::seconds kProgramLimit{240};

std::string described(int status)
{
    if (WIFEXITED(status))
        return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "killed by signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

// A port of the lab: a pty whose other end the lab holds, linked in the lab's /dev as `name`, that
// any user may open.
struct LabPort
{
    int master = -1;
    std::string slave;
};

bool makePort(const char* name, LabPort& port)
{
    port.master = ::open("/dev/ptmx", O_RDWR | O_NOCTTY | O_CLOEXEC);
    unsigned number = 0;
    if (port.master < 0 || ::unlockpt(port.master) != 0 || ::ioctl(port.master, TIOCGPTN, &number) != 0)
        return false;
    port.slave = "/dev/pts/" + std::to_string(number);
    return ::chmod(port.slave.c_str(), 0666) == 0 &&
           ::symlink(("pts/" + std::to_string(number)).c_str(), (std::string("/dev/") + name).c_str()) == 0;
}

// Runs in the child: makes the lab, runs the program there and answers "opens=" (each port's opens
// while it ran), "run=" (how it ended) and "output=" (its last lines); "setup=why" where the lab
// cannot be made.
void runInLab(const Program& program, Runner runner, int to)
{
    const auto failed = [&](const std::string& step) {
        childanswer::writeAll(to, "setup=" + step + ": " + std::strerror(errno) + "\n");
    };
    if (const std::string notOwn = privatedev::enter(); !notOwn.empty()) {
        childanswer::writeAll(to, "setup=a /dev that plays the machine's: " + notOwn + "\n");
        return;
    }
    if (::mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0)
        return failed("a /tmp of the lab's own");
    LabPort ports[2];
    const char* const names[] = {"ttyS0", "ttyUSB5"};
    for (int i = 0; i < 2; ++i)
        if (!makePort(names[i], ports[i]))
            return failed(std::string("the port ") + names[i]);
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0)
        return failed("inotify");
    int watched[2];
    for (int i = 0; i < 2; ++i)
        if ((watched[i] = ::inotify_add_watch(watch, ports[i].slave.c_str(), IN_OPEN)) < 0)
            return failed("watch " + ports[i].slave);
    const std::string home = "/tmp/home";
    const uid_t uid = runner == Runner::NormalUser ? kNormalUser : ::geteuid();
    const gid_t gid = runner == Runner::NormalUser ? kNormalUser : ::getegid();
    if (::mkdir(home.c_str(), 0700) != 0 || ::chown(home.c_str(), uid, gid) != 0)
        return failed("a home");
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0)
        return failed("pipe");

    const std::string filter = std::string("--gtest_filter=") + program.filter;
    const pid_t child = ::fork();
    if (child < 0)
        return failed("fork");
    if (child == 0) {
        ::dup2(output[1], 1);
        ::dup2(output[1], 2);
        ::setenv("HOME", home.c_str(), 1);
        ::unsetenv("XDG_STATE_HOME");
        ::unsetenv("XDG_RUNTIME_DIR");
        if (runner == Runner::NormalUser &&
            (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0))
            ::_exit(126);
        ::execl(program.path, program.path, filter.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(output[1]);
    std::string text;
    int status = 0;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + kProgramLimit;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        pollfd p{output[0], POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            char chunk[4096];
            const ssize_t n = ::read(output[0], chunk, sizeof chunk);
            if (n > 0)
                text.append(chunk, static_cast<std::size_t>(n));
        }
        ended = ::waitpid(child, &status, WNOHANG) == child;
    }
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    int opens[2] = {0, 0};
    alignas(inotify_event) char events[4096];
    for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;)
        for (char* at = events; at < events + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            for (int i = 0; i < 2; ++i)
                opens[i] += event->wd == watched[i] && (event->mask & IN_OPEN);
            at += sizeof(inotify_event) + event->len;
        }
    std::string answer;
    for (int i = 0; i < 2; ++i)
        answer += std::string("opens.") + names[i] + "=" + std::to_string(opens[i]) + "\n";
    answer += "run=" + (ended ? described(status) : "still running after " + std::to_string(kProgramLimit.count()) +
                                                          " s, killed") + "\n";
    // Its last lines, on one line of the answer.
    std::string last = text.substr(text.size() > 3000 ? text.size() - 3000 : 0);
    for (char& c : last)
        if (c == '\n')
            c = '|';
    childanswer::writeAll(to, answer + "output=" + last + "\n");
}

class MachinePorts : public ::testing::TestWithParam<std::tuple<Program, Runner>>
{
};

TEST_P(MachinePorts, NoneIsOpened)
{
    const Program& program = std::get<0>(GetParam());
    const Runner runner = std::get<1>(GetParam());
    if (!*program.path)
        GTEST_SKIP() << "this build has no " << program.name << " test";
    if (runner == Runner::NormalUser && ::geteuid() != 0)
        GTEST_SKIP() << "the run as the test user is a normal user's";
    const std::optional<std::string> answer = childanswer::reportFromChild(
        [&](int to) { runInLab(program, runner, to); }, kProgramLimit + std::chrono::seconds(30));
    ASSERT_TRUE(answer.has_value()) << "no answer";
    std::map<std::string, std::string> values = childanswer::keyValues(*answer);
    if (values["setup"].find("a /dev that plays the machine's") == 0)
        GTEST_SKIP() << "no lab: " << values["setup"];
    ASSERT_EQ(values["setup"], "") << *answer;
    EXPECT_EQ(values["opens.ttyS0"], "0") << "ttyS0 opened\n" << values["output"];
    EXPECT_EQ(values["opens.ttyUSB5"], "0") << "ttyUSB5 opened\n" << values["output"];
    // Passed, or skipped saying why (the test main's 77: without a user namespace where the
    // machine allows none).
    EXPECT_TRUE(values["run"] == "exit 0" || values["run"] == "exit 77")
        << values["run"] << "\n"
        << values["output"];
}

INSTANTIATE_TEST_SUITE_P(Programs, MachinePorts,
                         ::testing::Combine(::testing::ValuesIn(kPrograms),
                                            ::testing::Values(Runner::TestUser, Runner::NormalUser)),
                         [](const ::testing::TestParamInfo<std::tuple<Program, Runner>>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == Runner::NormalUser ? "_AsANormalUser" : "");
                         });

} // namespace
