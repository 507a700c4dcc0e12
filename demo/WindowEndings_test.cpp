// A signal ends a window mode of the demo while its window is on screen: the window is closed as
// a window manager's close does, the demo prints the closed window's answer and "Interrupted.",
// and exits, not killed by the signal, with 128 + the number of the first signal it caught.
// Each case on an Xvfb of its own: bare, under a manager that frames the window one level (openbox,
// twm) or two levels (icewm) below the root, or with another client whose windows come and go
// while the demo looks for its own. A window the demo cannot find, or a server held by another
// client, ends it by the signal, and a window that comes long after the signal is closed as any
// other. The same as the first process of a PID namespace of its own, as a container's program.
// Where the server cannot say which windows are the demo's (clients behind one proxy, a container
// whose /proc does not show the number the server knows), the signal ends the demo at once and no
// other window gets a close.

#include <gtest/gtest.h>

#include "support/AtScopeEnd.h"
#include "support/ForeignWindows.h"
#include "support/InnermostNumber.h"
#include "support/MachineLock.h"
#include "support/Polling.h"
#include "support/OwnDevEnvironment.h"
#include "support/PseudoTerminal.h"
#include "support/WindowManagers.h"
#include "support/XForwarder.h"

#include <X11/Xlib.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// The windows open every serial port /dev lists: the test's own /dev where it can have one.
OwnDevEnvironment* const g_env = addOwnDevEnvironment();

struct Mode
{
    const char* name;
    const char* option;
    unsigned width, height;
    // What the demo prints before the window opens, and the window's answer, printed once the
    // call that ran the window has returned.
    const char* announcement;
    const char* answer;
};

const Mode kModes[] = {
    {"DeviceTest", "--device-test", 800, 600, "DeviceTest: runs until the test window is closed.", "DeviceTest: "},
    {"AutoSetup", "--autoconf", 400, 300, "EquipmentAutoSetup: scan the verification code, or press OK to give up.",
     "EquipmentAutoSetup: "},
};

void PrintTo(const Mode& mode, std::ostream* out)
{
    *out << mode.name;
}

// One signal; a second one once the first has closed the window; or two sent while the demo is
// stopped, pending at once when it goes on. The first decides. Two pending standard signals are
// taken lowest number first, whatever order they came in: the rows that send two at once send
// the lower first.
struct SignalRow
{
    std::vector<int> signals;
    bool pendingTogether;
};

const SignalRow kSignalRows[] = {{{SIGTERM}, false}, {{SIGINT}, false},        {{SIGHUP}, false},
                                 {{SIGTERM, SIGINT}, false}, {{SIGHUP, SIGTERM}, false}, {{SIGHUP, SIGTERM}, true}};

std::string signalName(int number)
{
    return sigabbrev_np(number);
}

void PrintTo(const SignalRow& row, std::ostream* out)
{
    for (const int number : row.signals)
        *out << "SIG" << signalName(number) << " ";
    *out << (row.pendingTogether ? "pending together" : "one after the other");
}

enum class Surroundings { BareServer, UnderOpenbox, UnderTwm, UnderIcewm, AmongPassingWindows };

std::string surroundingsName(Surroundings surroundings)
{
    switch (surroundings) {
    case Surroundings::BareServer:
        return "BareServer";
    case Surroundings::UnderOpenbox:
        return "UnderOpenbox";
    case Surroundings::UnderTwm:
        return "UnderTwm";
    case Surroundings::UnderIcewm:
        return "UnderIcewm";
    case Surroundings::AmongPassingWindows:
        return "AmongPassingWindows";
    }
    return "";
}

void PrintTo(Surroundings surroundings, std::ostream* out)
{
    *out << surroundingsName(surroundings);
}

// The test's own connection meets windows that go while it looks at them.
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

// A window of the mode's size that the server shows and that takes the user's close, anywhere in
// the tree (a manager's frame or container of that size takes no close); None if there is none.
Window shownBelow(Display* display, Window parent, const Mode& mode, Atom deleteWindow)
{
    Window root = 0, above = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, parent, &root, &above, &children, &count))
        return None;
    const std::vector<Window> list(children, children + count);
    if (children)
        XFree(children);
    for (const Window window : list) {
        XWindowAttributes a;
        Atom* protocols = nullptr;
        int protocolCount = 0;
        bool closable = false;
        if (XGetWindowAttributes(display, window, &a) && a.map_state == IsViewable &&
            static_cast<unsigned>(a.width) == mode.width && static_cast<unsigned>(a.height) == mode.height &&
            XGetWMProtocols(display, window, &protocols, &protocolCount)) {
            closable = std::find(protocols, protocols + protocolCount, deleteWindow) != protocols + protocolCount;
            XFree(protocols);
        }
        if (closable)
            return window;
        if (const Window below = shownBelow(display, window, mode, deleteWindow))
            return below;
    }
    return None;
}

Window shownWindow(Display* display, const Mode& mode)
{
    return shownBelow(display, DefaultRootWindow(display), mode, XInternAtom(display, "WM_DELETE_WINDOW", False));
}

bool shown(Display* display, const Mode& mode)
{
    return shownWindow(display, mode) != None;
}

// Whether every thread of the process has stopped.
bool allStopped(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* folder = opendir(tasks.c_str());
    if (!folder)
        return false;
    bool stopped = true;
    while (const dirent* entry = readdir(folder)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream stat(tasks + "/" + entry->d_name + "/stat");
        const std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const std::size_t state = line.rfind(") ");
        stopped = stopped && state != std::string::npos && line.size() > state + 2 && line[state + 2] == 'T';
    }
    closedir(folder);
    return stopped;
}

// Whether the demo has taken the signal over, caught or blocked (and waited for): from then on it
// no longer ends it at once. Not before it runs the demo's program: the test's child may block
// every signal between the fork and the program's start (ThreadSanitizer's fork does), and then
// unblock them.
bool takesOver(pid_t pid, int number)
{
    char program[PATH_MAX] = {}, demo[PATH_MAX] = {};
    const ssize_t length = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), program, sizeof program - 1);
    if (length <= 0 || !realpath(KESTRUNE_DEMO_PATH, demo) || std::strcmp(program, demo) != 0)
        return false;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    bool taken = false;
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigCgt:", 0) == 0 || line.rfind("SigBlk:", 0) == 0)
            taken = taken || ((std::strtoull(line.c_str() + 7, nullptr, 16) >> (number - 1)) & 1);
    return taken;
}

// Where the demo starts: as any program, or as the first process of a PID namespace of its own,
// as a container's program, whose number there (1) is not the one the X server knows it by, and
// which a signal it does not handle does not end; also with a /proc of its own, mounted in that
// namespace, which shows none of its numbers outside; or as a normal user, whom a limit of
// processes binds: as root, the user of no account (65534), else the test's own.
enum class Start { Plain, InOwnPidNamespace, InOwnPidNamespaceWithOwnProc, AsANormalUser };

// The user of no account, as which root starts the demo as a normal user.
constexpr uid_t kNoAccount = 65534;

// Whether this process is in the machine's user namespace, where root is root of the machine.
bool inTheMachinesUserNamespace()
{
    std::ifstream map("/proc/self/uid_map");
    uid_t inside = 1, outside = 1;
    unsigned long long count = 0;
    return map >> inside >> outside >> count && inside == 0 && outside == 0 && count == 4294967295ULL;
}

// Thrown where this test cannot make a PID namespace.
struct NoPidNamespace : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// The demo in a window mode, its standard output a pipe of the test's, its errors in a file.
class Demo
{
public:
    // variables: set in its environment beside the test's own.
    explicit Demo(const Mode& mode, const std::vector<std::string>& variables = {}, Start start = Start::Plain)
    {
        char folder[] = "/tmp/kestrune-demo-endings-XXXXXX";
        if (!mkdtemp(folder))
            throw std::runtime_error("no folder");
        m_errors = std::string(folder) + "/err";
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("no pipe");
        std::vector<std::string> environment = variables;
        for (char** v = environ; *v; ++v)
            environment.push_back(*v);
        std::vector<char*> envp;
        for (std::string& v : environment)
            envp.push_back(&v[0]);
        envp.push_back(nullptr);
        char* const argv[] = {const_cast<char*>(KESTRUNE_DEMO_PATH), const_cast<char*>(mode.option), nullptr};
        // The namespace is this thread's for the children it makes until it goes back to its own.
        const bool inOwnNamespace = start == Start::InOwnPidNamespace || start == Start::InOwnPidNamespaceWithOwnProc;
        const int ownNamespace = inOwnNamespace ? open("/proc/self/ns/pid", O_RDONLY | O_CLOEXEC) : -1;
        if (inOwnNamespace && (ownNamespace < 0 || unshare(CLONE_NEWPID) != 0)) {
            const std::string why = std::strerror(errno);
            if (ownNamespace >= 0)
                close(ownNamespace);
            close(out[0]);
            close(out[1]);
            rmdir(folder);
            throw NoPidNamespace("no PID namespace: " + why);
        }
        m_pid = fork();
        if (m_pid != 0 && ownNamespace >= 0) {
            const bool back = setns(ownNamespace, CLONE_NEWPID) == 0;
            close(ownNamespace);
            if (!back)
                std::abort(); // every later child of this thread would start in the namespace
        }
        if (m_pid == 0) {
            const int devNull = open("/dev/null", O_RDONLY);
            const int err = open(m_errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(devNull, 0);
            dup2(out[1], 1);
            dup2(err, 2);
            // Root of the machine starts the demo as a user of no account, where that user may run
            // it: the build may be in a folder only root may enter. Where it cannot, the child says
            // so on its errors and exits with 127, and the test skips.
            if (start == Start::AsANormalUser && geteuid() == 0 && inTheMachinesUserNamespace() &&
                (setgroups(0, nullptr) != 0 || setresgid(kNoAccount, kNoAccount, kNoAccount) != 0 ||
                 setresuid(kNoAccount, kNoAccount, kNoAccount) != 0 || access(KESTRUNE_DEMO_PATH, X_OK) != 0)) {
                const std::string problem = std::string("skip: the demo cannot run as user 65534: ") +
                                            std::strerror(errno) + "\n";
                const ssize_t written = write(2, problem.data(), problem.size());
                (void)written;
                _exit(127);
            }
            // The mount namespace keeps the new /proc from the test.
            if (start == Start::InOwnPidNamespaceWithOwnProc &&
                (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                 mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)) {
                const char problem[] = "cannot mount a /proc of its own\n";
                const ssize_t written = write(2, problem, sizeof problem - 1);
                (void)written;
                _exit(127);
            }
            execve(KESTRUNE_DEMO_PATH, argv, envp.data());
            _exit(127);
        }
        if (m_pid < 0)
            throw std::runtime_error("cannot start the demo");
        m_output = out[0];
        m_input = out[1];
        m_folder = folder;
    }

    ~Demo()
    {
        if (!m_ended) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        closeInput();
        close(m_output);
        std::remove(m_errors.c_str());
        rmdir(m_folder.c_str());
    }

    Demo(const Demo&) = delete;
    Demo& operator=(const Demo&) = delete;

    bool running()
    {
        if (!m_ended && m_pid > 0 && waitpid(m_pid, &m_status, WNOHANG) == m_pid)
            m_ended = true;
        return !m_ended;
    }

    pid_t pid() const { return m_pid; }

    void signal(int number) const { kill(m_pid, number); }

    // The signals sent while the demo is stopped, so that they are pending at once when it goes
    // on; false when it did not stop.
    bool signalWhileStopped(const std::vector<int>& numbers) const
    {
        kill(m_pid, SIGSTOP);
        const bool stopped = eventually([&] { return allStopped(m_pid); }, std::chrono::seconds(20));
        if (stopped)
            for (const int number : numbers)
                kill(m_pid, number);
        kill(m_pid, SIGCONT);
        return stopped;
    }

    // Fills the output pipe to the last byte with zeros: the demo's next line waits until
    // finish() reads the pipe.
    void holdOutput()
    {
        // An end of its own that does not wait: the demo's end shares the test's end's flags.
        const int filler = open(("/proc/self/fd/" + std::to_string(m_input)).c_str(), O_WRONLY | O_NONBLOCK);
        const std::vector<char> zeros(65536, 0);
        while (write(filler, zeros.data(), zeros.size()) > 0) {
        }
        while (write(filler, zeros.data(), 1) > 0) {
        }
        close(filler);
        closeInput();
    }

    // Whether the demo prints a line that starts so within the limit, while it runs; what it
    // printed is kept for lines() and report().
    bool prints(const std::string& start, std::chrono::milliseconds limit)
    {
        const auto printed = [&] {
            std::istringstream in(m_text);
            for (std::string line; std::getline(in, line);)
                if (line.rfind(start, 0) == 0 && !in.eof())
                    return true;
            return false;
        };
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!printed()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{m_output, POLLIN, 0};
            char buffer[4096];
            ssize_t n = 0;
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0 ||
                (n = read(m_output, buffer, sizeof buffer)) <= 0)
                return false;
            std::copy_if(buffer, buffer + n, std::back_inserter(m_text), [](char c) { return c != '\0'; });
        }
        return true;
    }

    // Reads the output to its end and waits for the demo, each for up to the limit; false, with
    // the demo killed, when it still runs then.
    bool finish(std::chrono::seconds limit)
    {
        closeInput();
        const auto deadline = std::chrono::steady_clock::now() + limit;
        const auto left = [&] {
            return static_cast<int>(std::max<long long>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                       .count()));
        };
        for (;;) {
            pollfd p{m_output, POLLIN, 0};
            if (poll(&p, 1, left()) <= 0)
                break;
            char buffer[4096];
            const ssize_t n = read(m_output, buffer, sizeof buffer);
            if (n <= 0)
                break;
            std::copy_if(buffer, buffer + n, std::back_inserter(m_text), [](char c) { return c != '\0'; });
        }
        const bool ended = eventually([&] { return !running(); }, std::chrono::milliseconds(left()));
        if (!ended) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_ended = true;
        }
        return ended;
    }

    // After finish().
    int status() const { return m_status; }
    std::vector<std::string> lines() const
    {
        std::vector<std::string> all;
        std::istringstream in(m_text);
        for (std::string line; std::getline(in, line);)
            all.push_back(line);
        return all;
    }
    // Why the demo could not start as asked, where it said so and exited with 127; else empty.
    std::string whyNotStarted()
    {
        if (running() || !WIFEXITED(m_status) || WEXITSTATUS(m_status) != 127)
            return std::string();
        std::ifstream err(m_errors);
        std::string line;
        return std::getline(err, line) && line.rfind("skip: ", 0) == 0 ? line.substr(6) : std::string();
    }

    std::string report() const
    {
        std::ifstream err(m_errors);
        std::ostringstream errors;
        errors << err.rdbuf();
        return "output:\n" + m_text + "errors:\n" + errors.str();
    }

private:
    void closeInput()
    {
        if (m_input >= 0)
            close(m_input);
        m_input = -1;
    }

    pid_t m_pid = -1;
    bool m_ended = false;
    int m_status = 0;
    int m_output = -1;
    int m_input = -1;
    std::string m_folder;
    std::string m_errors;
    std::string m_text;
};

// The demo exited by itself, not killed by a signal, with 128 + the number of the one given.
void expectExitAfter(const Demo& demo, int signal)
{
    ASSERT_FALSE(WIFSIGNALED(demo.status())) << "the demo was killed by SIG" << signalName(WTERMSIG(demo.status()))
                                             << "\n"
                                             << demo.report();
    ASSERT_TRUE(WIFEXITED(demo.status()));
    EXPECT_EQ(WEXITSTATUS(demo.status()), 128 + signal) << demo.report();
}

// What only a closed window shows: its answer after the announcement, then "Interrupted.".
void expectTheWindowsAnswer(const Demo& demo, const Mode& mode)
{
    const std::vector<std::string> lines = demo.lines();
    const auto announced = std::find(lines.begin(), lines.end(), mode.announcement);
    ASSERT_NE(announced, lines.end()) << demo.report();
    ASSERT_GE(lines.end() - announced, 3) << "no answer of the window\n" << demo.report();
    EXPECT_EQ(announced[1].rfind(mode.answer, 0), 0u) << "no answer of the window\n" << demo.report();
    EXPECT_EQ(lines.back(), "Interrupted.") << demo.report();
}

// Whether the demo shows its window, and still runs then; `found`, when given, is the window.
::testing::AssertionResult windowShown(Display* display, const Mode& mode, Demo& demo, Window* found = nullptr)
{
    Window window = None;
    if (eventually([&] { return (window = shownWindow(display, mode)) != None || !demo.running(); }) &&
        demo.running()) {
        if (found)
            *found = window;
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "no window was shown\n" << demo.report();
}

// Whether the demo ends within 20 s of what `after` names.
::testing::AssertionResult endsWithin20s(Demo& demo, const char* after)
{
    if (demo.finish(std::chrono::seconds(20)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the demo still runs 20 s after " << after << "\n" << demo.report();
}

// An Xvfb of the case's own and the test's connection to it.
template <typename Param>
class OnOwnServer : public ::testing::TestWithParam<Param>
{
protected:
    void SetUp() override
    {
        if (const std::string why = g_env->whySkip(); !why.empty())
            GTEST_SKIP() << why;
        XSetErrorHandler(ignoreXError);
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
    }

    void TearDown() override
    {
        if (display)
            XCloseDisplay(display);
    }

    xvfb::Server server;
    Display* display = nullptr;
};

using Ending = std::tuple<Mode, SignalRow, Surroundings>;

class WindowEnding : public OnOwnServer<Ending>
{
protected:
    void SetUp() override
    {
        switch (std::get<2>(GetParam())) {
        case Surroundings::UnderOpenbox:
            manager = std::make_unique<xvfb::Openbox>("");
            break;
        case Surroundings::UnderTwm:
            manager = std::make_unique<xvfb::Twm>();
            break;
        case Surroundings::UnderIcewm:
            manager = std::make_unique<xvfb::Icewm>();
            break;
        case Surroundings::AmongPassingWindows:
            passing = std::make_unique<xvfb::ForeignWindows>();
            break;
        case Surroundings::BareServer:
            break;
        }
        OnOwnServer::SetUp();
    }

    std::unique_ptr<xvfb::ManagerProgram> manager;
    std::unique_ptr<xvfb::ForeignWindows> passing;
};

TEST_P(WindowEnding, TheWindowClosesAndTheDemoExitsWithTheFirstSignal)
{
    const Mode& mode = std::get<0>(GetParam());
    const SignalRow& row = std::get<1>(GetParam());
    const std::vector<int>& signals = row.signals;
    Demo demo(mode);
    ASSERT_TRUE(windowShown(display, mode, demo));

    const bool oneAfterTheOther = signals.size() > 1 && !row.pendingTogether;
    if (row.pendingTogether) {
        ASSERT_TRUE(demo.signalWhileStopped(signals)) << "the demo did not stop";
    } else {
        if (oneAfterTheOther)
            demo.holdOutput();
        demo.signal(signals[0]);
    }
    // The window gone shows the first signal handled; the second comes while the demo waits to
    // print the window's answer, and interrupts the line it waits on: it ends with its output
    // still held. A signal that comes just before the line starts to wait interrupts nothing,
    // so it comes again until the demo has ended.
    for (std::size_t i = 1; oneAfterTheOther && i < signals.size(); ++i) {
        ASSERT_TRUE(eventually([&] { return !shown(display, mode); }, std::chrono::seconds(20)))
            << "the window stays after SIG" << signalName(signals[0]) << "\n"
            << demo.report();
        EXPECT_TRUE(eventually(
            [&] {
                demo.signal(signals[i]);
                return !demo.running();
            },
            std::chrono::seconds(20), std::chrono::milliseconds(200)))
            << "the demo still waits on its held output 20 s after SIG" << signalName(signals[i]);
    }
    ASSERT_TRUE(endsWithin20s(demo, "the signal"));
    expectExitAfter(demo, signals[0]);
    // After the interrupted line, as after any interrupted write, it prints nothing more.
    if (!oneAfterTheOther && !HasFatalFailure())
        expectTheWindowsAnswer(demo, mode);
}

std::string caseName(const ::testing::TestParamInfo<Ending>& info)
{
    std::string name = std::get<0>(info.param).name;
    for (const int number : std::get<1>(info.param).signals)
        name += "_" + signalName(number);
    if (std::get<1>(info.param).pendingTogether)
        name += "_PendingTogether";
    return name + "_" + surroundingsName(std::get<2>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Demo, WindowEnding,
                         ::testing::Combine(::testing::ValuesIn(kModes), ::testing::ValuesIn(kSignalRows),
                                            ::testing::Values(Surroundings::BareServer, Surroundings::UnderOpenbox,
                                                              Surroundings::UnderTwm, Surroundings::UnderIcewm,
                                                              Surroundings::AmongPassingWindows)),
                         caseName);

std::string modeName(const ::testing::TestParamInfo<Mode>& info)
{
    return info.param.name;
}

// The ports a window opens are those of the test's own /dev: a pty of the test's, linked there
// as a USB port, is opened, and no serial port of the machine's /dev (the names the component
// lists there, a link to another program's pty among them) is open in the demo.
class OwnPorts : public OnOwnServer<Mode>
{
};

using Device = std::pair<dev_t, ino_t>;

// The devices the descriptors of a process are open on.
std::vector<Device> openDevices(pid_t pid)
{
    std::vector<Device> devices;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* folder = opendir(fds.c_str());
    if (!folder)
        return devices;
    while (const dirent* entry = readdir(folder)) {
        struct stat st;
        if (entry->d_name[0] != '.' && stat((fds + "/" + entry->d_name).c_str(), &st) == 0 && S_ISCHR(st.st_mode))
            devices.emplace_back(st.st_dev, st.st_ino);
    }
    closedir(folder);
    return devices;
}

// What a name of the machine's /dev leads to there, its links followed as the machine follows
// them. The test's mount namespace differs from the machine's in /dev alone, so the walk goes a
// component at a time: an absolute target starts it again at the root, whose "dev" is the
// machine's /dev (socat's pty,link= names /dev/pts/N of the machine's pty instance, a number the
// test's own instance may have too, or lack), wherever a link on the way leads. False where it
// leads nowhere.
bool machineDevice(int machineDev, const std::string& name, struct stat& found)
{
    struct Descriptor
    {
        int fd;
        ~Descriptor()
        {
            if (fd >= 0)
                close(fd);
        }
    };
    const Descriptor root{open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)};
    struct stat rootStat;
    if (root.fd < 0 || fstat(root.fd, &rootStat) != 0)
        return false;
    const auto split = [](const std::string& path) {
        std::deque<std::string> parts;
        std::istringstream in(path);
        for (std::string part; std::getline(in, part, '/');)
            if (!part.empty() && part != ".")
                parts.push_back(part);
        return parts;
    };
    std::deque<std::string> left = split(name);
    Descriptor at{fcntl(machineDev, F_DUPFD_CLOEXEC, 0)};
    const auto moveTo = [&](int fd) {
        if (at.fd >= 0)
            close(at.fd);
        at.fd = fd;
        return fd >= 0;
    };
    const auto atRoot = [&] {
        struct stat here;
        return fstat(at.fd, &here) == 0 && here.st_dev == rootStat.st_dev && here.st_ino == rootStat.st_ino;
    };
    // The kernel's limit of links in one path.
    int links = 0;
    while (at.fd >= 0 && !left.empty()) {
        const std::string part = left.front();
        left.pop_front();
        if (part == "dev" && atRoot()) {
            if (!moveTo(fcntl(machineDev, F_DUPFD_CLOEXEC, 0)))
                return false;
            continue;
        }
        struct stat st;
        if (fstatat(at.fd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        if (S_ISLNK(st.st_mode)) {
            char target[PATH_MAX];
            const ssize_t size = readlinkat(at.fd, part.c_str(), target, sizeof target);
            if (++links > 40 || size <= 0 || size == static_cast<ssize_t>(sizeof target))
                return false;
            const std::string to(target, static_cast<std::size_t>(size));
            std::deque<std::string> parts = split(to);
            left.insert(left.begin(), parts.begin(), parts.end());
            if (to[0] == '/' && !moveTo(fcntl(root.fd, F_DUPFD_CLOEXEC, 0)))
                return false;
            continue;
        }
        if (left.empty()) {
            found = st;
            return true;
        }
        if (!moveTo(openat(at.fd, part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)))
            return false;
    }
    return false;
}

// The serial ports the machine's /dev lists (the names the component lists there) by the
// device each leads to there; false if it cannot be read.
bool machinePorts(int machineDev, std::map<Device, std::vector<std::string>>& ports)
{
    DIR* machine = fdopendir(openat(machineDev, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!machine)
        return false;
    while (const dirent* entry = readdir(machine)) {
        const std::string name = entry->d_name;
        struct stat st;
        for (const char* prefix : {"ttyS", "ttyACM", "ttyUSB"})
            if (name.rfind(prefix, 0) == 0 && machineDevice(machineDev, name, st) && S_ISCHR(st.st_mode))
                ports[{st.st_dev, st.st_ino}].push_back("/dev/" + name);
    }
    closedir(machine);
    return true;
}

// The names of the machine's ports that the devices given are. The nodes that the test's /dev
// (ownDev) binds from the machine's are left out: the demo holds them as its own (its standard
// input is /dev/null), also where a port of the machine's is masked by a link to one of them. They
// are read in the test's /dev, where they are bound: the machine's may meanwhile be links, to a
// port too.
std::vector<std::string> machinePortsAmong(int ownDev, const std::vector<Device>& open,
                                           const std::map<Device, std::vector<std::string>>& ports)
{
    std::vector<Device> shared;
    for (const privatedev::MachineNode& node : privatedev::kMachineNodes) {
        struct stat st;
        if (fstatat(ownDev, node.name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(st.st_mode))
            shared.emplace_back(st.st_dev, st.st_ino);
    }
    std::vector<std::string> names;
    for (const Device& device : open) {
        if (std::find(shared.begin(), shared.end(), device) != shared.end())
            continue;
        const auto port = ports.find(device);
        if (port != ports.end())
            names.insert(names.end(), port->second.begin(), port->second.end());
    }
    return names;
}

TEST_P(OwnPorts, TheWindowOpensTheTestsPortAndNoneOfTheMachines)
{
    if (!g_env->ports->shared().empty())
        GTEST_SKIP() << "the machine's /dev is listed (" << g_env->ports->shared() << ")";
    ASSERT_GE(g_env->machineDev, 0) << "the machine's /dev was not reached";
    PseudoTerminal line("ttyUSB");
    ASSERT_TRUE(line.ready());
    std::map<Device, std::vector<std::string>> machine;
    ASSERT_TRUE(machinePorts(g_env->machineDev, machine)) << "the machine's /dev cannot be read";

    const Mode& mode = GetParam();
    Demo demo(mode);
    ASSERT_TRUE(windowShown(display, mode, demo));
    const std::string demoHolds = std::to_string(demo.pid()) + " ";
    const auto holdsOurs = [&] {
        const std::vector<std::string> holders = line.otherHolders();
        return std::any_of(holders.begin(), holders.end(),
                           [&](const std::string& holder) { return holder.rfind(demoHolds, 0) == 0; });
    };
    EXPECT_TRUE(eventually(holdsOurs, std::chrono::seconds(20))) << "the window did not open " << line.portId();
    const int ownDev = open("/dev", O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(ownDev, 0) << std::strerror(errno);
    const AtScopeEnd closeOwnDev{[&] { close(ownDev); }};
    for (const std::string& port : machinePortsAmong(ownDev, openDevices(demo.pid()), machine))
        ADD_FAILURE() << "the demo has the machine's " << port << " open";
    demo.signal(SIGTERM);
    ASSERT_TRUE(endsWithin20s(demo, "the signal"));
    expectExitAfter(demo, SIGTERM);
}

INSTANTIATE_TEST_SUITE_P(Demo, OwnPorts, ::testing::ValuesIn(kModes), modeName);

// A pty of the machine's pty instance, opened through the machine's /dev (the test's own covers
// it), as another program's pty that a port link of the machine's names.
class MachinePty
{
public:
    explicit MachinePty(int machineDev)
        : m_master(openat(machineDev, "pts/ptmx", O_RDWR | O_NOCTTY | O_CLOEXEC))
    {
        if (m_master >= 0 && unlockpt(m_master) == 0 && ioctl(m_master, TIOCGPTN, &m_number) == 0)
            m_slave = ioctl(m_master, TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~MachinePty()
    {
        for (const int fd : {m_slave, m_master})
            if (fd >= 0)
                close(fd);
    }
    MachinePty(const MachinePty&) = delete;
    MachinePty& operator=(const MachinePty&) = delete;

    int slave() const { return m_slave; }
    unsigned number() const { return m_number; }

private:
    int m_master;
    int m_slave = -1;
    unsigned m_number = 0;
};

// A port link of the machine's /dev for the test's length, named as this process's links are,
// which a later run removes once the process is gone.
class MachineLink
{
public:
    MachineLink(int machineDev, const std::string& target) : m_dev(machineDev)
    {
        static int counter = 0;
        m_name = "ttyUSB" + std::to_string(getpid()) + "x" + std::to_string(counter++);
        if (symlinkat(target.c_str(), m_dev, m_name.c_str()) != 0)
            m_name.clear();
    }
    ~MachineLink()
    {
        if (!m_name.empty())
            unlinkat(m_dev, m_name.c_str(), 0);
    }
    MachineLink(const MachineLink&) = delete;
    MachineLink& operator=(const MachineLink&) = delete;

    // Empty if it could not be made.
    const std::string& name() const { return m_name; }

private:
    int m_dev;
    std::string m_name;
};

Device deviceOf(int fd)
{
    struct stat st{};
    fstat(fd, &st);
    return {st.st_dev, st.st_ino};
}

// The machine's port links are followed in the machine's /dev, whatever the test's own has under
// the same names: a port is the demo's only where the device its link names there is open in it.
TEST(MachinePorts, AreWhatTheirLinksNameInTheMachinesDev)
{
    if (geteuid() != 0 || !g_env->ports->shared().empty())
        GTEST_SKIP() << "needs root, for a /dev of the test's own and links in the machine's: "
                     << (geteuid() != 0 ? "not root" : g_env->ports->shared());
    ASSERT_GE(g_env->machineDev, 0) << "the machine's /dev was not reached";
    // Tests that list the machine's /dev hold it meanwhile: their windows would open the links.
    const MachineLock listing(serialListingLock());
    ASSERT_TRUE(listing.held()) << listing.problem();
    int ownMaster = -1, ownSlave = -1;
    unsigned ownNumber = 0;
    ASSERT_EQ(openpty(&ownMaster, &ownSlave, nullptr, nullptr, nullptr), 0) << std::strerror(errno);
    const AtScopeEnd closeOwn{[&] {
        close(ownSlave);
        close(ownMaster);
    }};
    ASSERT_EQ(ioctl(ownMaster, TIOCGPTN, &ownNumber), 0) << std::strerror(errno);
    const MachinePty held(g_env->machineDev), other(g_env->machineDev);
    ASSERT_GE(held.slave(), 0) << "no pty of the machine's";
    ASSERT_GE(other.slave(), 0) << "no pty of the machine's";
    const Device own = deviceOf(ownSlave), machines = deviceOf(held.slave());
    const std::string heldPath = "pts/" + std::to_string(held.number());
    // The demo's standard input: the machine's /dev/null, bound into the test's /dev.
    const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(null, 0) << std::strerror(errno);
    const AtScopeEnd closeNull{[&] { close(null); }};
    const Device nullDevice = deviceOf(null);
    // Links outside /dev, which the machine's port links may go through.
    std::string outside = "/tmp/kestrune-machineports-XXXXXX";
    ASSERT_NE(mkdtemp(&outside[0]), nullptr) << std::strerror(errno);
    const AtScopeEnd removeOutside{[&] { std::filesystem::remove_all(outside); }};
    for (const auto& link : {std::make_pair("/dev/" + heldPath, "/via-held"),
                             std::make_pair("/dev/pts/" + std::to_string(ownNumber), "/via-own"),
                             std::make_pair("../../dev/" + heldPath, "/via-up")})
        ASSERT_EQ(symlink(link.first.c_str(), (outside + link.second).c_str()), 0) << std::strerror(errno);

    struct Row
    {
        const char* shape;
        std::string target;
        // Where the target is the link of an earlier row, its index.
        int linkOf;
        std::vector<Device> open;
        bool reported;
    };
    const Row rows[] = {
        {"to /dev/pts/N, a pty of the machine's that the demo holds", "/dev/" + heldPath, -1, {machines}, true},
        {"to pts/N, relative, a pty of the machine's that the demo holds", heldPath, -1, {machines}, true},
        {"to a link of the machine's that leads to a pty the demo holds", "", 0, {machines}, true},
        {"to /dev/pts/N, N the number of the test's own pty, which the demo holds",
         "/dev/pts/" + std::to_string(ownNumber), -1, {own}, false},
        {"to a pty of the machine's that the demo does not hold", "/dev/pts/" + std::to_string(other.number()), -1,
         {own, machines}, false},
        {"through a link outside /dev to /dev/pts/N, a pty of the machine's that the demo holds", outside + "/via-held",
         -1, {machines}, true},
        {"through a link outside /dev to /dev/pts/N, N the number of the test's own pty, which the demo holds",
         outside + "/via-own", -1, {own}, false},
        {"through a relative link outside /dev up to the root's dev/pts/N, a pty the demo holds", outside + "/via-up",
         -1, {machines}, true},
        {"to /dev/null, as a masked port, while the demo reads its standard input from /dev/null", "/dev/null", -1,
         {nullDevice}, false},
    };
    std::deque<MachineLink> links;
    std::vector<std::string> targets;
    for (const Row& row : rows) {
        targets.push_back(row.linkOf < 0 ? row.target : "/dev/" + links[static_cast<std::size_t>(row.linkOf)].name());
        links.emplace_back(g_env->machineDev, targets.back());
        ASSERT_FALSE(links.back().name().empty())
            << "cannot link " << targets.back() << " in the machine's /dev: " << std::strerror(errno);
    }
    std::map<Device, std::vector<std::string>> ports;
    ASSERT_TRUE(machinePorts(g_env->machineDev, ports)) << "the machine's /dev cannot be read";
    const int ownDev = open("/dev", O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(ownDev, 0) << std::strerror(errno);
    const AtScopeEnd closeOwnDev{[&] { close(ownDev); }};
    for (std::size_t i = 0; i < links.size(); ++i) {
        const std::vector<std::string> found = machinePortsAmong(ownDev, rows[i].open, ports);
        const bool reported = std::find(found.begin(), found.end(), "/dev/" + links[i].name()) != found.end();
        EXPECT_EQ(reported, rows[i].reported) << "a link " << rows[i].shape << " (" << targets[i] << ")";
    }
    // A /dev whose zero is a link to the pty the demo holds, as the machine's may become: a link is
    // no node the test's /dev binds, and hides no port.
    const std::string linkedNodes = outside + "/dev";
    ASSERT_EQ(mkdir(linkedNodes.c_str(), 0700), 0) << std::strerror(errno);
    ASSERT_EQ(symlink(("/proc/self/fd/" + std::to_string(held.slave())).c_str(), (linkedNodes + "/zero").c_str()), 0)
        << std::strerror(errno);
    const int linkedDev = open(linkedNodes.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(linkedDev, 0) << std::strerror(errno);
    const AtScopeEnd closeLinkedDev{[&] { close(linkedDev); }};
    const std::vector<std::string> found = machinePortsAmong(linkedDev, {machines}, ports);
    EXPECT_NE(std::find(found.begin(), found.end(), "/dev/" + links[0].name()), found.end())
        << "a held port hidden by a link in place of a bound node";
}

// A window the demo cannot find, two levels inside another client's window that a manager keeps
// (where the demo does not look, as into any client's window), ends the demo as the signal ends
// a program that does not handle it.
class HiddenWindow : public OnOwnServer<Mode>
{
protected:
    xvfb::LateMapper embedder{std::chrono::milliseconds(0), xvfb::LateMapper::Placing::Nested};
};

TEST_P(HiddenWindow, TheSignalEndsTheDemo)
{
    const Mode& mode = GetParam();
    Demo demo(mode);
    ASSERT_TRUE(windowShown(display, mode, demo));
    demo.signal(SIGTERM);
    ASSERT_TRUE(endsWithin20s(demo, "the signal"));
    ASSERT_TRUE(WIFSIGNALED(demo.status())) << "the demo was not ended by the signal\n" << demo.report();
    EXPECT_EQ(WTERMSIG(demo.status()), SIGTERM) << demo.report();
}

INSTANTIATE_TEST_SUITE_P(Demo, HiddenWindow, ::testing::ValuesIn(kModes), modeName);

// The demo's variables that preload a library of the tests': it comes before the sanitizer's
// runtime, which an AddressSanitizer build then lets be.
std::vector<std::string> preloading(const char* library)
{
    const char* asan = std::getenv("ASAN_OPTIONS");
    return {std::string("LD_PRELOAD=") + library,
            std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0"};
}

// The signal comes before the window is made, which then takes longer than the demo waits for a
// window it cannot find: the window is still closed, the demo not ended by the signal.
class LateWindow : public OnOwnServer<Mode>
{
};

TEST_P(LateWindow, IsClosedOnceItComes)
{
    const Mode& mode = GetParam();
    Demo demo(mode, preloading(KESTRUNE_LATE_WINDOW_PRELOAD));
    ASSERT_TRUE(eventually([&] { return takesOver(demo.pid(), SIGTERM) || !demo.running(); }) && demo.running())
        << demo.report();
    demo.signal(SIGTERM);
    ASSERT_TRUE(demo.finish(std::chrono::seconds(30))) << "the demo still runs 30 s after the signal\n"
                                                       << demo.report();
    expectExitAfter(demo, SIGTERM);
    if (!HasFatalFailure())
        expectTheWindowsAnswer(demo, mode);
}

INSTANTIATE_TEST_SUITE_P(Demo, LateWindow, ::testing::ValuesIn(kModes), modeName);

// Another client holds the server (as twm does while the user places a new window, or a server
// that stopped answering), here the test's own connection, taken at a stage of the demo: before it
// starts, so that it waits while it loads the component, whose first X connection is never set
// up; once its window is made, before the window shows; or once the window shows, also where the
// demo, a normal user's, has reached the user's limit of processes (RLIMIT_NPROC) then, so that no
// thread of its own can start at the signal. The demo can neither close its window nor learn
// which is its own, and its window waits as well. The first TERM, INT or HUP ends it once the
// closer has waited 2 s for the server: in the window modes as the signal ends a program that does
// not handle it, with the simulated scanner by its own exit with 128 + the signal's number, its
// link removed. Or the demo's output is held once its window shows (nobody reads it), and the
// server once the signal has closed the window and the demo writes the window's answer, which
// waits on the output, while the component's end would wait on the server; the demo ends by its
// own exit with 128 + the signal's number, 2 s after the window's call returned, its answer not
// printed.
enum class HeldFrom { TheStart, ItsWindowsMaking, ItsWindowShowing, ItsWindowShowingAtTheProcessLimit, ItsAnswer };

struct HeldRow
{
    const Mode* mode;
    HeldFrom from;
};

// Whether the process's main thread waits in a write to its standard output.
bool writesItsOutput(pid_t pid)
{
    std::ifstream call("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    std::string descriptor;
    return call >> number >> descriptor && number == SYS_write && descriptor == "0x1";
}

// Lowers the process's soft limit of processes (RLIMIT_NPROC) to 1, so that no thread of it can
// start from then on, through a child that has the process's user: that user may lower it, where
// root of the machine may lack the right to (CAP_SYS_RESOURCE). The limit binds no process that
// has CAP_SYS_ADMIN or CAP_SYS_RESOURCE in the machine's user namespace. Empty once in force, else
// why not.
std::string limitToOneProcess(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    uid_t user = 0;
    unsigned long long capabilities = ~0ULL;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Uid:", 0) == 0)
            user = static_cast<uid_t>(std::strtoul(line.c_str() + 4, nullptr, 10));
        if (line.rfind("CapEff:", 0) == 0)
            capabilities = std::strtoull(line.c_str() + 7, nullptr, 16);
    }
    constexpr unsigned long long exempt = (1ULL << 21) | (1ULL << 24); // CAP_SYS_ADMIN, CAP_SYS_RESOURCE
    if (inTheMachinesUserNamespace() && (capabilities & exempt) != 0)
        return "the demo may start processes past any limit";
    const pid_t limiter = fork();
    if (limiter == 0) {
        rlimit limit{};
        const bool asTheUser = getuid() == user || (setgroups(0, nullptr) == 0 && setresgid(user, user, user) == 0 &&
                                                    setresuid(user, user, user) == 0);
        if (!asTheUser || prlimit(pid, RLIMIT_NPROC, nullptr, &limit) != 0)
            _exit(1);
        limit.rlim_cur = 1;
        _exit(prlimit(pid, RLIMIT_NPROC, &limit, nullptr) == 0 ? 0 : 1);
    }
    int waited = 0;
    if (limiter < 0 || waitpid(limiter, &waited, 0) != limiter || !WIFEXITED(waited) || WEXITSTATUS(waited) != 0)
        return "cannot lower the demo's limit of processes";
    return std::string();
}

// No window: the demo plays a scanner on a pty it links as /dev/ttyVSCAN0, in the test's own /dev.
const Mode kSimulatedScanner = {"SimulatedScanner", nullptr, 0, 0, "", ""};
const char* const kScannerLink = "/dev/ttyVSCAN0";

const HeldRow kHeldRows[] = {
    {&kModes[0], HeldFrom::TheStart},         {&kModes[1], HeldFrom::TheStart},
    {&kSimulatedScanner, HeldFrom::TheStart}, {&kModes[0], HeldFrom::ItsWindowsMaking},
    {&kModes[1], HeldFrom::ItsWindowsMaking}, {&kModes[0], HeldFrom::ItsWindowShowing},
    {&kModes[1], HeldFrom::ItsWindowShowing}, {&kModes[0], HeldFrom::ItsWindowShowingAtTheProcessLimit},
    {&kModes[1], HeldFrom::ItsWindowShowingAtTheProcessLimit}, {&kModes[0], HeldFrom::ItsAnswer},
    {&kModes[1], HeldFrom::ItsAnswer},
};

std::string heldFromName(HeldFrom from)
{
    switch (from) {
    case HeldFrom::TheStart:
        return "HeldFromTheStart";
    case HeldFrom::ItsWindowsMaking:
        return "HeldOnceItsWindowIsMade";
    case HeldFrom::ItsWindowShowing:
        return "HeldOnceItsWindowShows";
    case HeldFrom::ItsWindowShowingAtTheProcessLimit:
        return "HeldOnceItsWindowShowsAtTheProcessLimit";
    case HeldFrom::ItsAnswer:
        return "HeldWithItsOutputOnceItsWindowCloses";
    }
    return "";
}

void PrintTo(const HeldRow& row, std::ostream* out)
{
    *out << row.mode->name << " " << heldFromName(row.from);
}

class HeldServer : public OnOwnServer<std::tuple<HeldRow, int>>
{
};

TEST_P(HeldServer, TheFirstSignalEndsTheDemo)
{
    const HeldRow& row = std::get<0>(GetParam());
    const Mode& mode = *row.mode;
    const int signal = std::get<1>(GetParam());
    const bool scanner = !mode.option;
    if (scanner && !g_env->ports->shared().empty())
        GTEST_SKIP() << "the simulated scanner's link needs a /dev of the test's own: " << g_env->ports->shared();
    // A link a failed case left would pass for the demo's own.
    const auto removeLink = [] {
        struct stat st;
        if (lstat(kScannerLink, &st) == 0 && S_ISLNK(st.st_mode))
            unlink(kScannerLink);
    };
    if (scanner)
        removeLink();
    const AtScopeEnd leaveNoLink{[&] {
        if (scanner)
            removeLink();
    }};
    bool held = false;
    const auto hold = [&] {
        XGrabServer(display);
        XSync(display, False);
        held = true;
    };
    const AtScopeEnd letGo{[&] {
        if (held) {
            XUngrabServer(display);
            XSync(display, False);
        }
    }};
    // The server reports every window made at the top level.
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    if (row.from == HeldFrom::TheStart)
        hold();
    const bool atTheLimit = row.from == HeldFrom::ItsWindowShowingAtTheProcessLimit;
    Demo demo(mode, {}, atTheLimit ? Start::AsANormalUser : Start::Plain);
    switch (row.from) {
    case HeldFrom::TheStart:
        ASSERT_TRUE(demo.prints("Loading ", std::chrono::seconds(20))) << "the demo did not start\n" << demo.report();
        ASSERT_TRUE(eventually([&] { return takesOver(demo.pid(), signal) || !demo.running(); }) && demo.running())
            << demo.report();
        if (scanner) {
            struct stat st;
            ASSERT_TRUE(lstat(kScannerLink, &st) == 0 && S_ISLNK(st.st_mode)) << "no link\n" << demo.report();
        }
        break;
    case HeldFrom::ItsWindowsMaking: {
        bool made = false;
        ASSERT_TRUE(eventually(
            [&] {
                while (!made && XPending(display) > 0) {
                    XEvent event;
                    XNextEvent(display, &event);
                    made = event.type == CreateNotify && !event.xcreatewindow.override_redirect;
                }
                return made || !demo.running();
            },
            std::chrono::seconds(20), std::chrono::milliseconds(1)) &&
                    made)
            << "no window was made\n"
            << demo.report();
        hold();
        break;
    }
    case HeldFrom::ItsWindowShowing:
    case HeldFrom::ItsWindowShowingAtTheProcessLimit:
        if (!demo.prints(mode.announcement, std::chrono::seconds(20)) && !demo.whyNotStarted().empty())
            GTEST_SKIP() << demo.whyNotStarted();
        ASSERT_TRUE(windowShown(display, mode, demo));
        hold();
        if (atTheLimit) {
            const std::string why = limitToOneProcess(demo.pid());
            if (!why.empty())
                GTEST_SKIP() << why;
        }
        break;
    case HeldFrom::ItsAnswer:
        ASSERT_TRUE(windowShown(display, mode, demo));
        demo.holdOutput();
        break;
    }
    const auto signalled = std::chrono::steady_clock::now();
    demo.signal(signal);
    if (row.from == HeldFrom::ItsAnswer) {
        // The window's call has returned once the demo writes its answer.
        ASSERT_TRUE(eventually([&] { return writesItsOutput(demo.pid()) || !demo.running(); },
                               std::chrono::seconds(20)) &&
                    !shown(display, mode))
            << "the window's answer is not written after SIG" << signalName(signal) << "\n"
            << demo.report();
        hold();
    }
    // Well beyond the 2 s the demo waits for the server, which it waits for without end otherwise;
    // a held output is not read until then.
    const bool ended = (row.from != HeldFrom::ItsAnswer ||
                        eventually([&] { return !demo.running(); }, std::chrono::seconds(10))) &&
                       demo.finish(std::chrono::seconds(10));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled);
    ASSERT_TRUE(ended) << "the demo still runs 10 s after SIG" << signalName(signal) << "\n" << demo.report();
    if (row.from == HeldFrom::ItsAnswer) {
        expectExitAfter(demo, signal);
    } else if (scanner) {
        expectExitAfter(demo, signal);
        struct stat st;
        EXPECT_NE(lstat(kScannerLink, &st), 0) << kScannerLink << " was left behind\n" << demo.report();
    } else {
        ASSERT_TRUE(WIFSIGNALED(demo.status()))
            << "the demo was not ended by the signal (status " << demo.status() << "), " << took.count()
            << " ms after it\n"
            << demo.report();
        EXPECT_EQ(WTERMSIG(demo.status()), signal) << demo.report();
    }
}

std::string heldCaseName(const ::testing::TestParamInfo<std::tuple<HeldRow, int>>& info)
{
    const HeldRow& row = std::get<0>(info.param);
    return std::string(row.mode->name) + "_" + heldFromName(row.from) + "_" + signalName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Demo, HeldServer,
                         ::testing::Combine(::testing::ValuesIn(kHeldRows), ::testing::Values(SIGTERM, SIGINT, SIGHUP)),
                         heldCaseName);

// The server stops answering the closer while its pass is under way, and the user closes the
// window before the demo gives up waiting for the pass: the call has returned, so the demo prints
// the window's answer and "Interrupted." and exits, without waiting for the pass any longer.
class ClosedWhileThePassWaits : public OnOwnServer<Mode>
{
};

TEST_P(ClosedWhileThePassWaits, TheWindowsAnswerIsPrinted)
{
    const Mode& mode = GetParam();
    // Replies to the closer come ten minutes late.
    std::vector<std::string> variables = preloading(KESTRUNE_LATE_REPLIES_PRELOAD);
    variables.emplace_back("KESTRUNE_LATE_REPLIES_MS=600000");
    Demo demo(mode, variables);
    Window window = None;
    ASSERT_TRUE(windowShown(display, mode, demo, &window));
    demo.signal(SIGTERM);
    // The closer's set-up then waits for the server; the close comes well within the 2 s the
    // demo waits for a pass.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    xvfb::sendClientMessage(display, window, "WM_PROTOCOLS", "WM_DELETE_WINDOW");
    XSync(display, False);
    ASSERT_TRUE(endsWithin20s(demo, "the close"));
    expectExitAfter(demo, SIGTERM);
    if (!HasFatalFailure())
        expectTheWindowsAnswer(demo, mode);
}

INSTANTIATE_TEST_SUITE_P(Demo, ClosedWhileThePassWaits, ::testing::ValuesIn(kModes), modeName);

// The demo as the first process of a PID namespace of its own, as a container runs its program,
// with the X server outside: the server knows it by another number than its own (1), and a
// signal it leaves to the system's default action is not delivered to it. The signal still
// closes its window; a window it cannot find still lets the signal end it.
// None, with the reason, where this test cannot make the namespace.
std::unique_ptr<Demo> demoInOwnPidNamespace(const Mode& mode, std::string& why,
                                            Start start = Start::InOwnPidNamespace)
{
    if (geteuid() != 0) {
        why = "a PID namespace needs root";
        return nullptr;
    }
    try {
        return std::make_unique<Demo>(mode, std::vector<std::string>{}, start);
    } catch (const NoPidNamespace& e) {
        why = e.what();
        return nullptr;
    }
}

// The demo started so, its window shown, and SIGTERM, which ends it at once where it cannot
// close its window: the first process of a namespace exits as a shell reports a program the
// signal ended, its window not closed.
void expectTheSignalEndsTheFirstProcessAtOnce(Display* display, const Mode& mode, Start start)
{
    std::string why;
    const std::unique_ptr<Demo> demo = demoInOwnPidNamespace(mode, why, start);
    if (!demo)
        GTEST_SKIP() << why;
    ASSERT_TRUE(windowShown(display, mode, *demo));
    demo->signal(SIGTERM);
    ASSERT_TRUE(endsWithin20s(*demo, "the signal"));
    ASSERT_FALSE(WIFSIGNALED(demo->status())) << demo->report();
    EXPECT_EQ(WEXITSTATUS(demo->status()), 128 + SIGTERM) << demo->report();
    const std::vector<std::string> lines = demo->lines();
    EXPECT_TRUE(!lines.empty() && lines.back() == mode.announcement) << "the window was closed\n" << demo->report();
}

class WindowInOwnPidNamespace : public OnOwnServer<Mode>
{
};

TEST_P(WindowInOwnPidNamespace, TheWindowClosesAndTheDemoExitsWithTheSignal)
{
    const Mode& mode = GetParam();
    std::string why;
    const std::unique_ptr<Demo> demo = demoInOwnPidNamespace(mode, why);
    if (!demo)
        GTEST_SKIP() << why;
    ASSERT_TRUE(windowShown(display, mode, *demo));
    demo->signal(SIGTERM);
    ASSERT_TRUE(endsWithin20s(*demo, "the signal"));
    expectExitAfter(*demo, SIGTERM);
    if (!HasFatalFailure())
        expectTheWindowsAnswer(*demo, mode);
}

INSTANTIATE_TEST_SUITE_P(Demo, WindowInOwnPidNamespace, ::testing::ValuesIn(kModes), modeName);

class HiddenWindowInOwnPidNamespace : public HiddenWindow
{
};

TEST_P(HiddenWindowInOwnPidNamespace, TheSignalEndsTheDemo)
{
    expectTheSignalEndsTheFirstProcessAtOnce(display, GetParam(), Start::InOwnPidNamespace);
}

INSTANTIATE_TEST_SUITE_P(Demo, HiddenWindowInOwnPidNamespace, ::testing::ValuesIn(kModes), modeName);

// The demo as a container's program whose /proc is its own, mounted in its PID namespace: it
// shows only the demo's number there, not the one the server, outside, knows it by. The demo
// cannot tell its window from others', and the signal ends it at once.
class WindowInOwnPidNamespaceWithOwnProc : public OnOwnServer<Mode>
{
};

TEST_P(WindowInOwnPidNamespaceWithOwnProc, TheSignalEndsTheDemoAtOnce)
{
    expectTheSignalEndsTheFirstProcessAtOnce(display, GetParam(), Start::InOwnPidNamespaceWithOwnProc);
}

INSTANTIATE_TEST_SUITE_P(Demo, WindowInOwnPidNamespaceWithOwnProc, ::testing::ValuesIn(kModes), modeName);

// Clients behind one process, as ssh's X forwarding or an X proxy carries a session's: the server
// knows each by the proxy's number, and the demo cannot tell its window from the others'. The
// signal ends it at once; no other client's window behind the proxy gets a close: not the test's
// own, nor a second demo's in the other mode, never signalled, which keeps running with its window
// shown.
class BehindOneProcess : public OnOwnServer<Mode>
{
protected:
    xforward::ForwarderProcess proxy{server.display()};
};

TEST_P(BehindOneProcess, TheSignalEndsTheDemoAndNoOtherWindowIsClosed)
{
    const Mode& mode = GetParam();
    const Mode& other = std::strcmp(mode.name, kModes[0].name) == 0 ? kModes[1] : kModes[0];
    const std::vector<std::string> behind{"DISPLAY=" + proxy.display()};
    const std::unique_ptr<Display, int (*)(Display*)> test(XOpenDisplay(proxy.display().c_str()), XCloseDisplay);
    ASSERT_NE(test, nullptr);
    Atom deleteWindow = XInternAtom(test.get(), "WM_DELETE_WINDOW", False);
    const Window window = XCreateSimpleWindow(test.get(), DefaultRootWindow(test.get()), 0, 0, 200, 100, 0, 0, 0);
    XSetWMProtocols(test.get(), window, &deleteWindow, 1);
    XMapWindow(test.get(), window);
    XSync(test.get(), False);
    Demo second(other, behind);
    ASSERT_TRUE(windowShown(display, other, second));
    Demo demo(mode, behind);
    ASSERT_TRUE(windowShown(display, mode, demo));

    demo.signal(SIGTERM);
    ASSERT_TRUE(endsWithin20s(demo, "the signal"));
    EXPECT_TRUE(WIFSIGNALED(demo.status()) && WTERMSIG(demo.status()) == SIGTERM)
        << "the demo was not ended by the signal\n"
        << demo.report();
    // A close the demo sent before it ended reached the server before its end: it is queued for
    // the test's window once the server has answered this.
    XSync(test.get(), False);
    const Atom protocols = XInternAtom(test.get(), "WM_PROTOCOLS", False);
    long closes = 0;
    while (XPending(test.get()) > 0) {
        XEvent event;
        XNextEvent(test.get(), &event);
        closes += event.type == ClientMessage && event.xclient.message_type == protocols;
    }
    EXPECT_EQ(closes, 0) << "the test's window behind the proxy got the close";
    EXPECT_TRUE(second.running() && shown(display, other)) << "the second demo's window was closed\n"
                                                           << second.report();
}

INSTANTIATE_TEST_SUITE_P(Demo, BehindOneProcess, ::testing::ValuesIn(kModes), modeName);

// A PID namespace of the test's own whose next process gets the number given, as a sandbox gives
// the program it starts the number 2 of its namespace: its first process, a child of this thread,
// chooses the number there and holds the namespace until this goes (or this process ends), and
// everything in it goes then.
class NumberedPidNamespace
{
public:
    // Says in `why` what kept it from being made.
    NumberedPidNamespace(pid_t number, std::string& why)
    {
        int hold[2], told[2];
        if (geteuid() != 0) {
            why = "a PID namespace and a chosen number need root";
            return;
        }
        m_own = open("/proc/self/ns/pid", O_RDONLY | O_CLOEXEC);
        if (m_own < 0 || pipe2(hold, O_CLOEXEC) != 0) {
            why = std::string("no pipe: ") + std::strerror(errno);
            return;
        }
        const bool toldMade = pipe2(told, O_CLOEXEC) == 0;
        if (!toldMade || unshare(CLONE_NEWPID) != 0) {
            why = std::string(toldMade ? "no PID namespace: " : "no pipe: ") + std::strerror(errno);
            for (const int fd : {hold[0], hold[1], toldMade ? told[0] : -1, toldMade ? told[1] : -1})
                if (fd >= 0)
                    close(fd);
            return;
        }
        m_init = fork();
        if (m_init != 0)
            backTo(m_own);
        if (m_init == 0) {
            close(hold[1]);
            close(told[0]);
            const char chosen = nextNumberHere(number) ? 'y' : 'n';
            const ssize_t said = write(told[1], &chosen, 1);
            (void)said;
            close(told[1]);
            char byte = 0;
            while (read(hold[0], &byte, 1) != 0 && errno == EINTR) {
            }
            _exit(0);
        }
        close(hold[0]);
        close(told[1]);
        m_hold = hold[1];
        if (m_init < 0) {
            why = std::string("fork: ") + std::strerror(errno);
            close(told[0]);
            return;
        }
        pollfd answer{told[0], POLLIN, 0};
        char chosen = 'n';
        if (poll(&answer, 1, 10000) != 1 || read(told[0], &chosen, 1) != 1 || chosen != 'y')
            why = "cannot choose the next number in the namespace";
        close(told[0]);
    }

    ~NumberedPidNamespace()
    {
        if (m_hold >= 0)
            close(m_hold);
        if (m_init > 0)
            waitpid(m_init, nullptr, 0);
        if (m_own >= 0)
            close(m_own);
    }

    NumberedPidNamespace(const NumberedPidNamespace&) = delete;
    NumberedPidNamespace& operator=(const NumberedPidNamespace&) = delete;

    // What `make` returns; the children this thread makes meanwhile start in the namespace.
    template <typename Make>
    auto within(Make&& make)
    {
        const int inside = open(("/proc/" + std::to_string(m_init) + "/ns/pid").c_str(), O_RDONLY | O_CLOEXEC);
        const bool entered = inside >= 0 && setns(inside, CLONE_NEWPID) == 0;
        if (inside >= 0)
            close(inside);
        if (!entered)
            throw std::runtime_error("cannot enter the namespace");
        const AtScopeEnd back{[this] { backTo(m_own); }};
        return make();
    }

private:
    static void backTo(int own)
    {
        if (setns(own, CLONE_NEWPID) != 0)
            std::abort(); // every later child of this thread would start in the namespace
    }

    int m_own = -1;
    int m_hold = -1;
    pid_t m_init = -1;
};

// Through a one-process proxy, the demo in a PID namespace of its own whose number there is the
// proxy's where the server is: the server names the demo's connections by the proxy's number,
// which is the demo's only in its own namespace. The demo cannot tell its window from the others'
// behind the proxy: the signal ends it at once, and no window behind the proxy gets a close, its
// own nor another program's.
class WithTheProxysNumber : public OnOwnServer<Mode>
{
protected:
    xforward::ForwarderProcess proxy{server.display()};
};

// SIGTERM to the demo, whose window shows, behind a proxy whose number it has: the signal ends it
// at once, its window not closed, and another program's window behind the proxy gets no close.
void expectTheSignalEndsTheDemoBehindTheProxy(Demo& demo, const Mode& mode, xvfb::ForeignWindows& other)
{
    demo.signal(SIGTERM);
    ASSERT_TRUE(endsWithin20s(demo, "the signal"));
    EXPECT_TRUE(WIFSIGNALED(demo.status()) && WTERMSIG(demo.status()) == SIGTERM)
        << "the demo was not ended by the signal\n"
        << demo.report();
    const std::vector<std::string> lines = demo.lines();
    EXPECT_TRUE(!lines.empty() && lines.back() == mode.announcement) << "the demo's window was closed\n"
                                                                     << demo.report();
    EXPECT_EQ(other.closes(), 0) << "another program's window behind the proxy got the close";
}

TEST_P(WithTheProxysNumber, TheSignalEndsTheDemoAndNoWindowBehindTheProxyIsClosed)
{
    const Mode& mode = GetParam();
    std::string why;
    NumberedPidNamespace sandbox(proxy.pid(), why);
    if (!why.empty())
        GTEST_SKIP() << why;
    xvfb::ForeignWindows other(proxy.display());
    const std::vector<std::string> behind{"DISPLAY=" + proxy.display()};
    const std::unique_ptr<Demo> demo = sandbox.within([&] { return std::make_unique<Demo>(mode, behind); });
    ASSERT_EQ(innermostNumber(demo->pid()), proxy.pid()) << "the demo's number in its namespace is not the proxy's";
    ASSERT_TRUE(windowShown(display, mode, *demo));
    expectTheSignalEndsTheDemoBehindTheProxy(*demo, mode, other);
}

INSTANTIATE_TEST_SUITE_P(Demo, WithTheProxysNumber, ::testing::ValuesIn(kModes), modeName);


// A container made below the PID namespace this thread's children start in (a sandbox's) by a
// process started there: an X server, the container's first process, and a one-process proxy to
// it, given the number 2 there, which the maker then makes the sandbox's next number too. The
// maker holds the container until this goes (or this process ends), and ends it then.
class ContainerBelow
{
public:
    // Says in `why` what kept it from being made.
    explicit ContainerBelow(std::string& why)
    {
        int hold[2], told[2];
        if (pipe2(hold, O_CLOEXEC) != 0) {
            why = std::string("no pipe: ") + std::strerror(errno);
            return;
        }
        if (pipe2(told, O_CLOEXEC) != 0) {
            why = std::string("no pipe: ") + std::strerror(errno);
            close(hold[0]);
            close(hold[1]);
            return;
        }
        m_maker = fork();
        if (m_maker == 0) {
            close(hold[1]);
            close(told[0]);
            make(hold[0], told[1]);
        }
        close(hold[0]);
        close(told[1]);
        m_hold = hold[1];
        if (m_maker < 0) {
            why = std::string("fork: ") + std::strerror(errno);
            close(told[0]);
            return;
        }
        std::string answer;
        pollfd p{told[0], POLLIN, 0};
        char buffer[256];
        ssize_t n = 0;
        while (answer.find('\n') == std::string::npos && poll(&p, 1, 20000) > 0 &&
               (n = read(told[0], buffer, sizeof buffer)) > 0)
            answer.append(buffer, static_cast<std::size_t>(n));
        close(told[0]);
        std::istringstream words(answer);
        if (answer.empty() || answer[0] == '!' || !(words >> m_serverDisplay >> m_proxyDisplay >> m_proxyNumber))
            why = answer.empty() ? "the container's maker did not answer" : answer.substr(1, answer.find('\n') - 1);
    }

    ~ContainerBelow()
    {
        if (m_hold >= 0)
            close(m_hold);
        if (m_maker > 0 && !eventually([&] { return waitpid(m_maker, nullptr, WNOHANG) == m_maker; },
                                       std::chrono::seconds(20))) {
            kill(m_maker, SIGKILL); // m_maker > 0: the number fork gave
            waitpid(m_maker, nullptr, 0);
        }
    }

    ContainerBelow(const ContainerBelow&) = delete;
    ContainerBelow& operator=(const ContainerBelow&) = delete;

    const std::string& serverDisplay() const { return m_serverDisplay; }
    const std::string& proxyDisplay() const { return m_proxyDisplay; }
    pid_t proxyNumber() const { return m_proxyNumber; }

private:
    // Tells "server proxy number" or "!why", then holds the container until `hold` ends.
    [[noreturn]] static void make(int hold, int told)
    {
        std::string answer;
        pid_t server = -1;
        std::unique_ptr<xforward::ForwarderProcess> proxy;
        try {
            if (unshare(CLONE_NEWPID) != 0)
                throw std::runtime_error(std::string("no PID namespace below the sandbox's: ") + std::strerror(errno));
            const std::string display =
                xvfb::startServer({"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset"}, server);
            if (display.empty())
                throw std::runtime_error("no Xvfb in the container");
            if (!nextNumberThere(2))
                throw std::runtime_error("cannot choose the proxy's number in the container");
            proxy = std::make_unique<xforward::ForwarderProcess>(display);
            const pid_t number = innermostNumber(proxy->pid());
            if (!nextNumberHere(number))
                throw std::runtime_error("cannot choose the next number in the sandbox");
            answer = display + " " + proxy->display() + " " + std::to_string(number);
        } catch (const std::exception& e) {
            answer = std::string("!") + e.what();
        }
        answer += "\n";
        const ssize_t said = write(told, answer.data(), answer.size());
        (void)said;
        close(told);
        char byte = 0;
        while (read(hold, &byte, 1) != 0 && errno == EINTR) {
        }
        proxy.reset();
        xvfb::stopChild(server);
        _exit(0);
    }

    // nextNumberHere in the namespace this process's children start in, through a child there.
    static bool nextNumberThere(pid_t number)
    {
        const pid_t writer = fork();
        if (writer == 0)
            _exit(nextNumberHere(number) ? 0 : 1);
        int status = 0;
        return writer > 0 && waitpid(writer, &status, 0) == writer && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    pid_t m_maker = -1;
    int m_hold = -1;
    std::string m_serverDisplay, m_proxyDisplay;
    pid_t m_proxyNumber = 0;
};

// Through a one-process proxy in a container below the demo's PID namespace, a sandbox's where the
// demo has the number 2, as `bwrap --unshare-pid` gives it, and the proxy 2 in the container: the
// proxy, at the other end of the demo's connection, is seen from the demo's namespace but is not
// in it, and the server names the demo's connections by a number that is the demo's only in its
// own namespace. The signal ends the demo at once, and no window behind the proxy gets a close,
// its own nor another program's.
class WithTheNumberOfAProxyBelow : public ::testing::TestWithParam<Mode>
{
protected:
    void SetUp() override
    {
        if (const std::string why = g_env->whySkip(); !why.empty())
            GTEST_SKIP() << why;
        XSetErrorHandler(ignoreXError);
    }
};

TEST_P(WithTheNumberOfAProxyBelow, TheSignalEndsTheDemoAndNoWindowBehindTheProxyIsClosed)
{
    const Mode& mode = GetParam();
    std::string why;
    // Its first process takes 3: the sandbox keeps 2 for the demo.
    NumberedPidNamespace sandbox(3, why);
    if (!why.empty())
        GTEST_SKIP() << why;
    const std::unique_ptr<ContainerBelow> container =
        sandbox.within([&] { return std::make_unique<ContainerBelow>(why); });
    if (!why.empty())
        GTEST_SKIP() << why;
    const std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(container->serverDisplay().c_str()),
                                                              XCloseDisplay);
    ASSERT_NE(display, nullptr);
    xvfb::ForeignWindows other(container->proxyDisplay());
    const std::vector<std::string> behind{"DISPLAY=" + container->proxyDisplay()};
    const std::unique_ptr<Demo> demo = sandbox.within([&] { return std::make_unique<Demo>(mode, behind); });
    ASSERT_EQ(innermostNumber(demo->pid()), container->proxyNumber())
        << "the demo's number in the sandbox is not the proxy's in the container";
    ASSERT_TRUE(windowShown(display.get(), mode, *demo));
    expectTheSignalEndsTheDemoBehindTheProxy(*demo, mode, other);
}

INSTANTIATE_TEST_SUITE_P(Demo, WithTheNumberOfAProxyBelow, ::testing::ValuesIn(kModes), modeName);

} // namespace
