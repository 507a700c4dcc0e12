// The close of this process's windows among windows that come and go, this process's and another
// one's, on a bare server and under openbox and icewm, whose frames (icewm's with a container
// inside) come and go with the windows they hold:
// the connection that closes draws no X error whatever handler the process has (here one that
// counts them), each close it counts reaches a window of this process, and no window of another
// process gets one. Where the server cannot say which clients are this process (behind a proxy,
// over TCP, in a container whose /proc shows no number outside, with a number that is a proxy's
// only where the server is, the proxy below or beside this process's PID namespace), or the kernel
// does not say where the server is, no window gets one, also where the kernel lacks what the close
// asks (SO_PEERPIDFD, the ioctls of PID namespaces). And the tests' proxy passes on all a side sent
// before its end.
#include <gtest/gtest.h>

#include "ProcessWindows_p_lin_x11.h"

#include "../support/AtScopeEnd.h"
#include "../support/ChildAnswer.h"
#include "../support/ForeignWindows.h"
#include "../support/InnermostNumber.h"
#include "../support/Polling.h"
#include "../support/SeccompFilter.h"
#include "../support/WindowManagers.h"
#include "../support/XForwarder.h"
#include "../support/XvfbEnvironment.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <dirent.h>
#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// The windows of this process come and go on a thread of their own.
const Status g_threads = XInitThreads();

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new xvfb::Environment);

// Windows of this process coming and going, and one that stays, on a connection and a thread of
// their own.
class OwnWindows
{
public:
    OwnWindows() : m_display(XOpenDisplay(nullptr))
    {
        if (!m_display)
            throw std::runtime_error("no display");
        m_thread = std::thread([this] { m_closes = xvfb::churn(m_display, 5, [this] { return m_stop.load(); }, m_made, 1); });
    }

    ~OwnWindows()
    {
        stop();
        XCloseDisplay(m_display);
    }

    OwnWindows(const OwnWindows&) = delete;
    OwnWindows& operator=(const OwnWindows&) = delete;

    long made() const { return m_made; }

    // The closes that reached its windows.
    long stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_closes;
    }

private:
    Display* m_display;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_made{0};
    long m_closes = 0;
    std::thread m_thread;
};

// The process's handler while it lives: it counts the errors of one connection.
class CountedErrors
{
public:
    explicit CountedErrors(Display* display)
    {
        connection() = display;
        count() = 0;
        m_before = XSetErrorHandler(note);
    }
    ~CountedErrors() { XSetErrorHandler(m_before); }
    CountedErrors(const CountedErrors&) = delete;
    CountedErrors& operator=(const CountedErrors&) = delete;

    static std::atomic<long>& count()
    {
        static std::atomic<long> c{0};
        return c;
    }

private:
    static Display*& connection()
    {
        static Display* d = nullptr;
        return d;
    }
    static int note(Display* display, XErrorEvent*)
    {
        if (display == connection())
            ++count();
        return 0;
    }

    XErrorHandler m_before;
};

// How many descriptors this process has open.
std::size_t openDescriptors()
{
    std::size_t count = 0;
    if (DIR* folder = opendir("/proc/self/fd")) {
        while (const dirent* entry = readdir(folder))
            count += entry->d_name[0] != '.';
        closedir(folder);
    }
    return count;
}

enum class Surroundings { BareServer, UnderOpenbox, UnderIcewm };

std::string surroundingsName(Surroundings surroundings)
{
    switch (surroundings) {
    case Surroundings::BareServer:
        return "BareServer";
    case Surroundings::UnderOpenbox:
        return "UnderOpenbox";
    case Surroundings::UnderIcewm:
        return "UnderIcewm";
    }
    return "";
}

void PrintTo(Surroundings surroundings, std::ostream* out)
{
    *out << surroundingsName(surroundings);
}

class ProcessWindows : public ::testing::TestWithParam<Surroundings>
{
};

TEST_P(ProcessWindows, AmongWindowsThatComeAndGoTheCloseDrawsNoErrorAndReachesOnlyWindowsOfThisProcess)
{
    ASSERT_NE(g_threads, 0);
    std::unique_ptr<xvfb::ManagerProgram> manager;
    if (GetParam() == Surroundings::UnderOpenbox)
        manager = std::make_unique<xvfb::Openbox>("");
    if (GetParam() == Surroundings::UnderIcewm)
        manager = std::make_unique<xvfb::Icewm>();
    xvfb::ForeignWindows foreign;
    OwnWindows own;
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const CountedErrors errors(display);
    ASSERT_TRUE(eventually([&] { return own.made() > 5; })) << "the windows of this process did not come";

    const std::size_t descriptorsBefore = openDescriptors();
    long sent = 0;
    int pass = 0;
    for (; pass < 300; ++pass) {
        const int answer = xwindows::closeProcessWindows(display);
        if (answer < 0)
            break;
        sent += answer;
    }
    XSync(display, False);
    const long errorCount = errors.count();
    const std::size_t descriptorsAfter = openDescriptors();
    XCloseDisplay(display);

    ASSERT_EQ(pass, 300) << "the server could not tell this process's windows";
    EXPECT_EQ(errorCount, 0) << "errors on the closing connection";
    EXPECT_EQ(descriptorsAfter, descriptorsBefore) << "the passes left descriptors open";
    EXPECT_GT(sent, 0) << "no window of this process was closed";
    EXPECT_EQ(own.stop(), sent) << "the closes counted are not the closes that reached this process's windows";
    EXPECT_EQ(foreign.closes(), 0) << "windows of another process were closed";
}

INSTANTIATE_TEST_SUITE_P(Servers, ProcessWindows,
                         ::testing::Values(Surroundings::BareServer, Surroundings::UnderOpenbox,
                                           Surroundings::UnderIcewm),
                         [](const ::testing::TestParamInfo<Surroundings>& info) {
                             return surroundingsName(info.param);
                         });

// One window of this process that takes the close, with an inner window as a toolkit's, where a
// manager placed it: at the top level, in twm's frame, in icewm's container inside its frame. The
// close reaches it, and counts none of this process's windows unreached. (A window the search
// does not reach is the demo's endings test's: a manager in this process would own the windows
// that hold it.)
struct Placement
{
    const char* name;
    std::function<std::unique_ptr<xvfb::ManagerProgram>()> manager; // none: bare
};

const Placement kPlacements[] = {
    {"AtTheTop", nullptr},
    {"InTwmsFrame", [] { return std::make_unique<xvfb::Twm>(); }},
    {"InIcewmsContainer", [] { return std::make_unique<xvfb::Icewm>(); }},
};

void PrintTo(const Placement& placement, std::ostream* out)
{
    *out << placement.name;
}

class WindowPlacement : public ::testing::TestWithParam<Placement>
{
};

TEST_P(WindowPlacement, TheCloseReachesTheWindowAndCountsNothingUnreached)
{
    const Placement& placement = GetParam();
    const std::unique_ptr<xvfb::ManagerProgram> manager = placement.manager ? placement.manager() : nullptr;
    Display* own = XOpenDisplay(nullptr);
    ASSERT_NE(own, nullptr);
    Atom deleteWindow = XInternAtom(own, "WM_DELETE_WINDOW", False);
    const Window window = XCreateSimpleWindow(own, DefaultRootWindow(own), 0, 0, 120, 90, 0, 0, 0);
    XCreateSimpleWindow(own, window, 0, 0, 10, 10, 0, 0, 0);
    XSetWMProtocols(own, window, &deleteWindow, 1);
    XMapWindow(own, window);
    XSync(own, False);
    const bool placed = eventually([&] {
        XWindowAttributes a{};
        return XGetWindowAttributes(own, window, &a) && a.map_state == IsViewable;
    });

    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    long unreached = -1;
    const int closes = xwindows::closeProcessWindows(display, &unreached);
    XCloseDisplay(display);
    XCloseDisplay(own);

    ASSERT_TRUE(placed) << "the window was not shown";
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(unreached, 0);
}

INSTANTIATE_TEST_SUITE_P(Servers, WindowPlacement, ::testing::ValuesIn(kPlacements),
                         [](const ::testing::TestParamInfo<Placement>& info) { return info.param.name; });

// The demo's closer opens its connection when the signal comes, on a thread of its own, while
// the window's thread may be listing the monitors: a connection of its own opened, RandR set up
// on it, and closed. Here each pass is made on a fresh connection beside such a thread; what
// either sets up must not be torn down under the other (a crash ends this program).
TEST(ProcessWindowsBesideOtherConnections, FreshConnectionsPassWhileAnotherThreadListsTheMonitors)
{
    ASSERT_NE(g_threads, 0);
    std::atomic<bool> stop{false};
    std::atomic<long> listed{0};
    std::thread monitors([&] {
        while (!stop) {
            if (Display* display = XOpenDisplay(nullptr)) {
                int eventBase = 0, errorBase = 0;
                XRRQueryExtension(display, &eventBase, &errorBase);
                XCloseDisplay(display);
                ++listed;
            }
        }
    });
    int pass = 0;
    for (; pass < 300; ++pass) {
        Display* display = XOpenDisplay(nullptr);
        const int answer = display ? xwindows::closeProcessWindows(display) : -1;
        if (display)
            XCloseDisplay(display);
        if (answer < 0)
            break;
    }
    stop = true;
    monitors.join();
    EXPECT_EQ(pass, 300) << "a pass could not tell this process's windows";
    EXPECT_GT(listed.load(), 0) << "the monitors were never listed beside the passes";
}

// How many user's closes (WM_PROTOCOLS messages) reached the connection's windows so far.
long closesReceived(Display* display)
{
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    XSync(display, False);
    long closes = 0;
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        closes += event.type == ClientMessage && event.xclient.message_type == protocols;
    }
    return closes;
}

// A mapped window that takes the user's close.
Window closableWindow(Display* display)
{
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 60, 40, 0, 0, 0);
    XSetWMProtocols(display, window, &deleteWindow, 1);
    XMapWindow(display, window);
    XSync(display, False);
    return window;
}

// Writes the child's one line to the test, and ends the child.
[[noreturn]] void report(int to, const std::string& line)
{
    childanswer::writeAll(to, line);
    _exit(0);
}

// Where a child in a PID namespace of its own runs the close: through which display, with a /proc
// of its own (mounted in that namespace, as a container's) or the machine's, as root of a user
// namespace of its own (as sandboxes run a program) or not; and as the numbered process there, or
// as the first process of a namespace below it (as `unshare --pid --fork unshare --pid --fork`
// starts a program: NSpid D N 1).
struct Surrounding
{
    std::string display;
    bool ownProc;
    bool userNamespace;
    bool belowTheNumbered = false;
};

// Maps root of a new user namespace to this process's root, as the only one it may map itself.
bool mapRoot()
{
    const auto put = [](const char* path, const std::string& text) {
        const int file = open(path, O_WRONLY | O_CLOEXEC);
        const bool written = file >= 0 && write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        if (file >= 0)
            close(file);
        return written;
    };
    return put("/proc/self/setgroups", "deny") && put("/proc/self/uid_map", "0 0 1") &&
           put("/proc/self/gid_map", "0 0 1");
}

// A window and the close made through another connection of this process, on the display given:
// "closes=N received=M" (M: the closes its own window got).
std::string closeThrough(const std::string& display)
{
    Display* own = XOpenDisplay(display.c_str());
    Display* closing = XOpenDisplay(display.c_str());
    if (!own || !closing) {
        for (Display* opened : {own, closing})
            if (opened)
                XCloseDisplay(opened);
        return "no display " + display + " in the namespace";
    }
    closableWindow(own);
    const int closes = xwindows::closeProcessWindows(closing);
    const std::string line = "closes=" + std::to_string(closes) + " received=" + std::to_string(closesReceived(own));
    XCloseDisplay(closing);
    XCloseDisplay(own);
    return line;
}

// This process's numbers as its NSpid line in /proc shows them: in /proc's PID namespace first,
// down to its own.
std::vector<pid_t> shownNumbers()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("NSpid:", 0) != 0)
            continue;
        std::vector<pid_t> numbers;
        std::istringstream listed(line.substr(6));
        for (pid_t next = 0; listed >> next;)
            numbers.push_back(next);
        return numbers;
    }
    return {};
}

// This process's number in the PID namespace above its own, as /proc shows it; 0 where it does not.
pid_t numberAbove()
{
    const std::vector<pid_t> numbers = shownNumbers();
    return numbers.size() > 1 ? numbers[numbers.size() - 2] : 0;
}

// Run in a child of the test: makes a PID namespace and goes on as its first process, which ends
// with the child, and everything in the namespace with it: the test's deadline, which kills the
// child, ends them all. Writes "skip: why", or why not, where it cannot.
void enterNewNamespace(int to)
{
    if (unshare(CLONE_NEWPID) != 0)
        report(to, std::string("skip: unshare(CLONE_NEWPID) failed: ") + std::strerror(errno));
    // Open in the child alone, for as long as it lives.
    int alive[2];
    if (pipe2(alive, O_CLOEXEC) != 0)
        report(to, std::string("pipe: ") + std::strerror(errno));
    const pid_t init = fork();
    if (init < 0)
        report(to, std::string("fork: ") + std::strerror(errno));
    if (init > 0) {
        waitpid(init, nullptr, 0);
        _exit(0);
    }
    close(alive[1]);
    pollfd childGone{alive[0], POLLIN, 0};
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || poll(&childGone, 1, 0) != 0)
        _exit(0);
    close(alive[0]);
}

// Run as the first process of a PID namespace of the test's own (so that a namespace it makes
// goes with it): its next child gets `number` there and is the first process of a PID namespace of
// its own below, whose number there the child checks (writing why not). Answers the child's number
// to the caller, 0 in the child; -1, saying why, where it cannot.
pid_t forkBelowNumbered(int to, pid_t number, std::string& why)
{
    if (!nextNumberHere(number)) {
        why = std::string("skip: cannot choose the next number in the namespace: ") + std::strerror(errno);
        return -1;
    }
    if (unshare(CLONE_NEWPID) != 0) {
        why = std::string("skip: unshare(CLONE_NEWPID) failed: ") + std::strerror(errno);
        return -1;
    }
    const pid_t child = fork();
    if (child < 0)
        why = std::string("fork: ") + std::strerror(errno);
    if (child == 0 && numberAbove() != number)
        report(to, "the namespace above gave the number " + std::to_string(numberAbove()) + ", not " +
                       std::to_string(number));
    return child;
}

// Run in a child of the test: makes a PID namespace whose second process gets `number` (0: the
// number the namespace gives it, as `bwrap --unshare-pid` starts a program: 2, or the next free
// where a sanitizer's thread in the first process took 2), and goes on as that process, or as the
// first process of a namespace below, as the surrounding says; writes "skip: why", or why not,
// where it cannot.
void enterNumberedNamespace(int to, pid_t number, const Surrounding& surrounding)
{
    if (geteuid() != 0)
        report(to, "skip: a PID namespace and a chosen number need root");
    if (surrounding.userNamespace && (unshare(CLONE_NEWUSER) != 0 || !mapRoot()))
        report(to, std::string("skip: no user namespace of its own: ") + std::strerror(errno));
    enterNewNamespace(to);
    std::string why;
    pid_t child = -1;
    if (surrounding.belowTheNumbered) {
        child = forkBelowNumbered(to, number, why);
    } else if (number > 0 && !nextNumberHere(number)) {
        why = std::string("skip: cannot choose the next number in the namespace: ") + std::strerror(errno);
    } else {
        child = fork();
        why = child < 0 ? std::string("fork: ") + std::strerror(errno) : "";
    }
    if (child < 0)
        report(to, why);
    if (child > 0) {
        waitpid(child, nullptr, 0);
        _exit(0);
    }
    if (number > 0 && !surrounding.belowTheNumbered && getpid() != number)
        report(to, "the namespace gave the number " + std::to_string(getpid()) + ", not " + std::to_string(number));
    // A mount namespace of its own keeps the new /proc from this test.
    if (surrounding.ownProc &&
        (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
         mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0))
        report(to, std::string("cannot mount a /proc of its own: ") + std::strerror(errno));
}

// Run in a child of the test: the close made in a PID namespace whose second process gets
// `number`. Writes what closeThrough says, or "skip: why".
[[noreturn]] void closeInNamespace(int to, pid_t number, const Surrounding& surrounding)
{
    enterNumberedNamespace(to, number, surrounding);
    report(to, closeThrough(surrounding.display));
}

// A process whose main thread has ended goes on in its other threads: the close made from one of
// them still tells its own window, in a child of the test whose main thread ends first.
TEST(ProcessWindowsAfterTheMainThreadEnded, TheCloseReachesItsOwnWindow)
{
    const std::string display = std::getenv("DISPLAY");
    const std::optional<std::string> line = childanswer::reportFromChild(
        [&](int to) {
            pthread_t closer;
            const auto run = [](void* argument) -> void* {
                const auto* given = static_cast<std::pair<int, const std::string*>*>(argument);
                // Once the main thread has ended: the process's first task is a zombie then.
                for (int waited = 0; waited < 10000; ++waited) {
                    std::ifstream stat("/proc/self/stat");
                    std::string pid, name, state;
                    if (stat >> pid >> name >> state && state == "Z")
                        report(given->first, closeThrough(*given->second));
                    usleep(1000);
                }
                report(given->first, "the main thread did not end");
            };
            static std::pair<int, const std::string*> given;
            given = {to, &display};
            if (pthread_create(&closer, nullptr, run, &given) != 0)
                report(to, "no thread");
            // This thread alone, at once: pthread_exit would unwind through the test's frames.
            syscall(SYS_exit, 0);
        },
        std::chrono::seconds(30));
    ASSERT_TRUE(line) << "the child did not answer within 30 s";
    EXPECT_EQ(*line, "closes=1 received=1");
}

// In a PID namespace of its own, as in a container, a process has a number other than the one the
// server, outside it, knows it by, and its own number may be another client's outside. Here a
// child in a namespace of its own is given this process's number, or is two namespaces deep and
// given it in the upper one. Where its /proc shows its number outside (NSpid), the close it makes
// reaches its own window, which the server knows by its number in the server's namespace, and none
// of this process's. Where it has a /proc of its own, which shows only its number inside, as in a
// container, the close cannot tell, and reaches no window.
struct ProcRow
{
    const char* name;
    bool ownProc;
    bool twoDeep;
    const char* report; // what the child says
};

const ProcRow kProcRows[] = {
    {"ProcShowsTheNumberOutside", false, false, "closes=1 received=1"},
    {"TwoDeepProcShowsTheNumbersOutside", false, true, "closes=1 received=1"},
    {"OwnProcShowsOnlyTheNumberInside", true, false, "closes=-1 received=0"},
};

void PrintTo(const ProcRow& row, std::ostream* out)
{
    *out << row.name;
}

class ProcessWindowsInAPidNamespace : public ::testing::TestWithParam<ProcRow>
{
};

TEST_P(ProcessWindowsInAPidNamespace, TheCloseReachesOnlyItsOwnWindowWhereProcShowsItsNumberOutside)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    closableWindow(display);
    const pid_t number = getpid();
    const Surrounding surrounding{std::getenv("DISPLAY"), GetParam().ownProc, false, GetParam().twoDeep};
    const std::optional<std::string> line = childanswer::reportFromChild(
        [&](int to) { closeInNamespace(to, number, surrounding); }, std::chrono::seconds(30));
    const long closesHere = closesReceived(display);
    XCloseDisplay(display);

    ASSERT_TRUE(line) << "the child in the namespace did not answer within 30 s";
    if (line->rfind("skip: ", 0) == 0)
        GTEST_SKIP() << line->substr(6);
    EXPECT_EQ(*line, GetParam().report);
    EXPECT_EQ(closesHere, 0) << "the close in the namespace reached this process's window, whose number it has";
}

INSTANTIATE_TEST_SUITE_P(Proc, ProcessWindowsInAPidNamespace, ::testing::ValuesIn(kProcRows),
                         [](const ::testing::TestParamInfo<ProcRow>& info) { return info.param.name; });

// Whether the PID namespace this thread's children start in gives its next process `number`: a
// process writes only its own namespace's ns_last_pid, so a child there writes it.
bool nextNumberThere(pid_t number)
{
    const pid_t writer = fork();
    if (writer == 0)
        _exit(nextNumberHere(number) ? 0 : 1);
    int status = 0;
    pid_t waited = -1;
    while (writer > 0 && (waited = waitpid(writer, &status, 0)) < 0 && errno == EINTR) {
    }
    return waited == writer && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// An X server and a one-process proxy to it in a PID namespace of their own, as a container runs
// them: the server is its first process, and knows every client of the proxy by the proxy's
// number there, which a process in another namespace may have as its own.
class ContainedServer
{
public:
    // Says in `why` what kept it from running. proxyNumber, when given, is the number the proxy
    // gets in the namespace if it is free there.
    explicit ContainedServer(std::string& why, pid_t proxyNumber = 0)
    {
        if (geteuid() != 0) {
            why = "a PID namespace needs root";
            return;
        }
        const int own = open("/proc/self/ns/pid", O_RDONLY | O_CLOEXEC);
        if (own < 0 || unshare(CLONE_NEWPID) != 0) {
            why = std::string("no PID namespace: ") + std::strerror(errno);
            if (own >= 0)
                close(own);
            return;
        }
        // This thread's next child is the namespace's first process; its children are this
        // process's own again once it is back.
        try {
            m_display = xvfb::startServer({"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset"}, m_serverPid);
        } catch (const std::exception& e) {
            why = e.what();
        }
        backTo(own);
        if (m_display.empty()) {
            close(own);
            why = why.empty() ? "no Xvfb in a PID namespace of its own" : why;
            return;
        }
        // Not /proc/N/ns/pid: /proc may be another namespace's, as innermostNumber says.
        const int contained = static_cast<int>(syscall(SYS_pidfd_open, m_serverPid, 0));
        if (contained < 0 || setns(contained, CLONE_NEWPID) != 0) {
            why = std::string("cannot enter the server's PID namespace: ") + std::strerror(errno);
        } else if (proxyNumber > 0 && !nextNumberThere(proxyNumber)) {
            why = "cannot choose the proxy's number in the server's PID namespace";
            backTo(own);
        } else {
            try {
                m_proxy = std::make_unique<xforward::ForwarderProcess>(m_display);
            } catch (const std::exception& e) {
                why = e.what();
            }
            backTo(own);
        }
        if (contained >= 0)
            close(contained);
        close(own);
        if (m_proxy)
            m_proxyNumber = innermostNumber(m_proxy->pid());
        if (m_proxy && m_proxyNumber <= 1)
            why = "cannot read the proxy's number in its namespace";
    }

    ~ContainedServer()
    {
        m_proxy.reset();
        // The namespace's first process: its end ends everything in the namespace.
        xvfb::stopChild(m_serverPid);
    }

    ContainedServer(const ContainedServer&) = delete;
    ContainedServer& operator=(const ContainedServer&) = delete;

    const std::string& serverDisplay() const { return m_display; }
    pid_t serverPid() const { return m_serverPid; }
    const std::string& proxyDisplay() const { return m_proxy->display(); }
    pid_t proxyNumber() const { return m_proxyNumber; }

private:
    static void backTo(int own)
    {
        if (setns(own, CLONE_NEWPID) != 0)
            std::abort(); // every later child of this thread would start in the namespace
    }

    pid_t m_serverPid = -1;
    std::string m_display;
    std::unique_ptr<xforward::ForwarderProcess> m_proxy;
    pid_t m_proxyNumber = 0;
};

// A server in a PID namespace of its own (a container's) knows no number of a client outside it
// and gives 0 for each: every such client would then be this process. The close cannot tell,
// and another process's window there gets nothing.
TEST(ProcessWindowsOnAServerInAPidNamespace, TheCloseCannotTellAndReachesNoWindowOfAnotherProcess)
{
    std::string why;
    const ContainedServer container(why);
    if (!why.empty())
        GTEST_SKIP() << why;
    xvfb::ForeignWindows other(container.serverDisplay());
    Display* closing = XOpenDisplay(container.serverDisplay().c_str());
    ASSERT_NE(closing, nullptr);
    const int closes = xwindows::closeProcessWindows(closing);
    XCloseDisplay(closing);
    EXPECT_EQ(closes, -1) << "the close told this process's windows by the number 0";
    EXPECT_EQ(other.closes(), 0) << "another process's window got the close";
}

// Run in a child of the test, as a program that makes a container below its PID namespace whose
// proxy gets the program's number there: in the test's namespace, or in one of its own where it has
// the number the namespace gives it, as `bwrap --unshare-pid` starts a program. The close is made through the proxy, beside
// another process's windows. Writes closeThrough's line and " other=K" (K: the closes those
// windows got), or "skip: why".
[[noreturn]] void closeAboveAContainer(int to, const Surrounding& surrounding, bool ownNamespace)
{
    if (ownNamespace)
        enterNumberedNamespace(to, 0, surrounding);
    std::string line;
    try {
        std::string why;
        const ContainedServer container(why, getpid());
        if (!why.empty()) {
            line = "skip: " + why;
        } else if (container.proxyNumber() != getpid()) {
            line = "the proxy has the number " + std::to_string(container.proxyNumber()) + " in the container, not " +
                   std::to_string(getpid());
        } else {
            xvfb::ForeignWindows other(container.proxyDisplay());
            line = closeThrough(container.proxyDisplay());
            line += " other=" + std::to_string(other.closes());
        }
    } catch (const std::exception& e) {
        line = e.what();
    }
    report(to, line);
}

// The proxy's number in a container made in a lab, and the program's in the lab: well above the
// numbers the lab's few processes and their threads take.
constexpr pid_t kLabNumber = 300;

// Run in a child of the test: a PID namespace of the test's own with a /proc of its own (a lab),
// where a container is made, its proxy given kLabNumber, and beside it a PID namespace whose first
// process, the program, has kLabNumber in the lab: the namespace above its own, which the lab's
// /proc shows. The close is made through the proxy, beside another process's windows. Writes
// closeThrough's line and " other=K" (K: the closes those windows got), or "skip: why".
[[noreturn]] void closeBesideAContainerInALab(int to)
{
    if (geteuid() != 0)
        report(to, "skip: a PID namespace and a /proc of its own need root");
    // A mount namespace of its own keeps the lab's /proc from this test.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        report(to, std::string("skip: no mount namespace of its own: ") + std::strerror(errno));
    enterNewNamespace(to);
    std::string line;
    try {
        // Everything made here goes before the lab's first process ends, and with it its files.
        std::string why;
        const ContainedServer container(why, kLabNumber);
        if (!why.empty())
            throw std::runtime_error("skip: " + why);
        if (container.proxyNumber() != kLabNumber)
            throw std::runtime_error("the proxy has the number " + std::to_string(container.proxyNumber()) +
                                     " in the container, not " + std::to_string(kLabNumber));
        xvfb::ForeignWindows other(container.proxyDisplay());
        if (mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
            throw std::runtime_error(std::string("cannot mount the lab's /proc: ") + std::strerror(errno));
        const pid_t program = forkBelowNumbered(to, kLabNumber, why);
        if (program == 0 && shownNumbers().size() != 2)
            report(to, "the program does not see the lab's /proc");
        if (program == 0)
            report(to, closeThrough(container.proxyDisplay()));
        if (program < 0)
            throw std::runtime_error(why);
        waitpid(program, nullptr, 0);
        line = " other=" + std::to_string(other.closes());
    } catch (const std::exception& e) {
        line = e.what();
    }
    report(to, line);
}

// A container's server reached through a one-process proxy there, and a program whose number in
// its own PID namespace is the proxy's number in the container: the server names the program's
// connections by that number, which is the program's only where the server is not. The close,
// through the proxy, cannot tell which windows are its own, and no window behind the proxy gets a
// close, its own nor another process's. The program is beside the container, in a namespace of its
// own (given the number of the proxy, the container's second process as a sandbox starts a
// program), with the machine's /proc (which shows its number outside too) or a /proc of its own,
// as root or in a user namespace of its own; or above it, the container made below the program's
// namespace and its proxy given the program's number there, where the process at the other end of
// the program's connection, the proxy, is seen from the program's namespace. Beside the container
// also two namespaces deep, its number the proxy's in the upper one, with the machine's /proc; and
// in a lab, whose /proc it sees, its namespace and the container's side by side, its number in the
// lab the proxy's in the container. The process at the other end of the program's connection is
// then in a namespace beside its own, whose numbers are none of the program's.
enum class Closer { Beside, BesideInALab, AboveInTheTestsNamespace, AboveInItsOwnNamespace };

struct ContainerRow
{
    const char* name;
    Closer closer;
    bool ownProc;
    bool userNamespace;
    bool twoDeep = false;
};

const ContainerRow kContainerRows[] = {
    {"MachinesProc", Closer::Beside, false, false},
    {"OwnProc", Closer::Beside, true, false},
    {"MachinesProcInAUserNamespace", Closer::Beside, false, true},
    {"OwnProcInAUserNamespace", Closer::Beside, true, true},
    {"TwoDeepWithMachinesProc", Closer::Beside, false, false, true},
    {"InALabWhoseProcItSees", Closer::BesideInALab, true, false},
    {"BelowTheTestsNamespace", Closer::AboveInTheTestsNamespace, false, false},
    {"BelowItsOwnNamespace", Closer::AboveInItsOwnNamespace, false, false},
    {"BelowItsOwnNamespaceWithOwnProc", Closer::AboveInItsOwnNamespace, true, false},
    {"BelowItsOwnNamespaceInAUserNamespace", Closer::AboveInItsOwnNamespace, false, true},
};

void PrintTo(const ContainerRow& row, std::ostream* out)
{
    *out << row.name;
}

class ProcessWindowsWithTheNumberOfAContainersProxy : public ::testing::TestWithParam<ContainerRow>
{
};

TEST_P(ProcessWindowsWithTheNumberOfAContainersProxy, TheCloseCannotTellAndReachesNoWindowBehindTheProxy)
{
    const ContainerRow& row = GetParam();
    std::optional<std::string> line;
    if (row.closer == Closer::Beside) {
        std::string why;
        const ContainedServer container(why);
        if (!why.empty())
            GTEST_SKIP() << why;
        xvfb::ForeignWindows other(container.proxyDisplay());
        const Surrounding surrounding{container.proxyDisplay(), row.ownProc, row.userNamespace, row.twoDeep};
        const pid_t number = container.proxyNumber();
        line = childanswer::reportFromChild([&](int to) { closeInNamespace(to, number, surrounding); },
                                            std::chrono::seconds(30));
        if (line && line->rfind("skip: ", 0) != 0)
            *line += " other=" + std::to_string(other.closes());
    } else if (row.closer == Closer::BesideInALab) {
        line = childanswer::reportFromChild([](int to) { closeBesideAContainerInALab(to); }, std::chrono::seconds(30));
    } else {
        const Surrounding surrounding{"", row.ownProc, row.userNamespace};
        const bool ownNamespace = row.closer == Closer::AboveInItsOwnNamespace;
        line = childanswer::reportFromChild([&](int to) { closeAboveAContainer(to, surrounding, ownNamespace); },
                                            std::chrono::seconds(30));
    }

    ASSERT_TRUE(line) << "the program did not answer within 30 s";
    if (line->rfind("skip: ", 0) == 0)
        GTEST_SKIP() << line->substr(6);
    EXPECT_EQ(*line, "closes=-1 received=0 other=0")
        << "the close took the proxy's number for the program's (received: its own window's closes; other: "
           "another process's behind the proxy)";
}

INSTANTIATE_TEST_SUITE_P(Container, ProcessWindowsWithTheNumberOfAContainersProxy, ::testing::ValuesIn(kContainerRows),
                         [](const ::testing::TestParamInfo<ContainerRow>& info) { return info.param.name; });

// Run in a child of the test: a container's server, its first process, and a PID namespace of the
// program's own below the container's, with the machine's /proc: the server is in one of the
// program's ancestors, neither its own namespace nor /proc's. The close is made straight on the
// server, beside another process's windows, on a thread of its own as the demo's closer makes it
// (whose number is not the process's). Writes closeThrough's line and " other=K" (K: the closes
// those windows got), or "skip: why".
[[noreturn]] void closeBelowAContainersServer(int to)
{
    std::string line;
    try {
        std::string why;
        const ContainedServer container(why);
        if (!why.empty())
            throw std::runtime_error("skip: " + why);
        xvfb::ForeignWindows other(container.serverDisplay());
        const std::string display = container.serverDisplay();
        const pid_t server = container.serverPid();
        const std::optional<std::string> answer = childanswer::reportFromChild(
            [&](int into) {
                // This child's children start in the server's namespace; one of them may make one
                // below it.
                const int space = static_cast<int>(syscall(SYS_pidfd_open, server, 0));
                if (space < 0 || setns(space, CLONE_NEWPID) != 0)
                    report(into, std::string("cannot enter the server's PID namespace: ") + std::strerror(errno));
                const pid_t inside = fork();
                if (inside < 0)
                    report(into, std::string("fork: ") + std::strerror(errno));
                if (inside > 0) {
                    waitpid(inside, nullptr, 0);
                    _exit(0);
                }
                enterNumberedNamespace(into, 0, Surrounding{display, false, false});
                std::string closed;
                std::thread([&] { closed = closeThrough(display); }).join();
                report(into, closed);
            },
            std::chrono::seconds(20));
        line = !answer ? "the program did not answer within 20 s"
               : answer->rfind("skip: ", 0) == 0 ? *answer
                                                 : *answer + " other=" + std::to_string(other.closes());
    } catch (const std::exception& e) {
        line = e.what();
    }
    report(to, line);
}

// What a kernel may not give the close: SO_PEERPIDFD, which a kernel before Linux 6.5 lacks
// (ENOPROTOOPT), and which one from 6.5 refuses where the process at the other end has been
// reaped (EINVAL; here also where it lives); or the PID namespace of a pidfd's process and this
// process's number there (ioctls), which a kernel before 6.11 lacks (ENOTTY).
enum class Refused { Nothing, PeerPidfdAbsent, PeerPidfdOfAReapedPeer, NamespaceIoctlsAbsent };

// Refuses this process, from now on, what is given, as such a kernel does. Empty once in force,
// else why not.
std::string refuse(Refused refused)
{
#if defined(__x86_64__)
    constexpr int kPeerPidfd = 77;
    constexpr std::uint32_t kPidNamespaceOfPidfd = _IO(0xFF, 5);
    constexpr std::uint32_t kProcessNumberInNamespace = _IOR(0xb7, 9, int);
    if (refused == Refused::Nothing)
        return std::string();
    const int error = refused == Refused::PeerPidfdAbsent ? ENOPROTOOPT : EINVAL;
    std::string why = refused == Refused::NamespaceIoctlsAbsent
                          ? seccompfilter::refuse({{__NR_ioctl, {{1, kPidNamespaceOfPidfd}}, ENOTTY},
                                                   {__NR_ioctl, {{1, kProcessNumberInNamespace}}, ENOTTY}})
                          : seccompfilter::refuse({{__NR_getsockopt, {{1, SOL_SOCKET}, {2, kPeerPidfd}}, error}});
    if (!why.empty())
        return why;
    bool inForce = false;
    if (refused == Refused::NamespaceIoctlsAbsent) {
        const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, getpid(), 0));
        inForce = pidfd >= 0 && ioctl(pidfd, kPidNamespaceOfPidfd, 0) < 0 && errno == ENOTTY;
        if (pidfd >= 0)
            close(pidfd);
    } else {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            return std::string("socketpair: ") + std::strerror(errno);
        int pidfd = -1;
        socklen_t length = sizeof pidfd;
        inForce = getsockopt(pair[0], SOL_SOCKET, kPeerPidfd, &pidfd, &length) != 0 && errno == error;
        close(pair[0]);
        close(pair[1]);
    }
    return inForce ? std::string() : "the filter did not refuse what it was given";
#else
    return refused == Refused::Nothing ? std::string() : "no filter of the kernel's answers for this architecture";
#endif
}

// Where the close is made: straight on the server; in a PID namespace of its own with the
// machine's /proc, the server outside; below a container's server (closeBelowAContainersServer);
// through a container's proxy below this process's PID namespace, the proxy given this process's
// number there (closeAboveAContainer).
enum class Shape { StraightOnTheServer, InAPidNamespace, BelowAContainersServer, ThroughAContainersProxyBelow };

// The close finds the process at the other end of its connection, and its PID namespace, as far as
// the kernel gives them, and counts a number only in a namespace found exactly. The pidfd of that
// process: before Linux 6.5, through its number (pidfd_open), straight on the server, where that
// number names it; not where it is outside this process's namespace (no number here), nor where
// the kernel has one but refuses it (its process reaped: its number may be another's). Its
// namespace: /proc's, which the close sees without the ioctls of 6.11; an ancestor of this
// process's below /proc's only with them, where the kernel gives this process's number there.
struct KernelRow
{
    const char* name;
    Refused refused;
    Shape shape;
    const char* report;
};

const KernelRow kKernelRows[] = {
    {"BelowAContainersServer", Refused::Nothing, Shape::BelowAContainersServer, "closes=1 received=1 other=0"},
    {"WithoutPeerPidfdStraightOnTheServer", Refused::PeerPidfdAbsent, Shape::StraightOnTheServer,
     "closes=1 received=1"},
    {"WithoutPeerPidfdInAPidNamespace", Refused::PeerPidfdAbsent, Shape::InAPidNamespace, "closes=-1 received=0"},
    {"WithoutPeerPidfdThroughAContainersProxyBelow", Refused::PeerPidfdAbsent, Shape::ThroughAContainersProxyBelow,
     "closes=-1 received=0 other=0"},
    {"PeerPidfdRefusedStraightOnTheServer", Refused::PeerPidfdOfAReapedPeer, Shape::StraightOnTheServer,
     "closes=-1 received=0"},
    {"WithoutNamespaceIoctlsInAPidNamespace", Refused::NamespaceIoctlsAbsent, Shape::InAPidNamespace,
     "closes=1 received=1"},
    {"WithoutNamespaceIoctlsBelowAContainersServer", Refused::NamespaceIoctlsAbsent, Shape::BelowAContainersServer,
     "closes=-1 received=0 other=0"},
};

void PrintTo(const KernelRow& row, std::ostream* out)
{
    *out << row.name;
}

class ProcessWindowsAsTheKernelAnswers : public ::testing::TestWithParam<KernelRow>
{
};

TEST_P(ProcessWindowsAsTheKernelAnswers, TheCloseCountsANumberOnlyInANamespaceFoundExactly)
{
    const KernelRow& row = GetParam();
    const std::string display = std::getenv("DISPLAY");
    const std::optional<std::string> line = childanswer::reportFromChild(
        [&](int to) {
            if (const std::string why = refuse(row.refused); !why.empty())
                report(to, "skip: " + why);
            switch (row.shape) {
            case Shape::StraightOnTheServer:
                report(to, closeThrough(display));
            case Shape::InAPidNamespace:
                closeInNamespace(to, 0, Surrounding{display, false, false});
            case Shape::BelowAContainersServer:
                closeBelowAContainersServer(to);
            case Shape::ThroughAContainersProxyBelow:
                closeAboveAContainer(to, Surrounding{"", false, false}, false);
            }
        },
        std::chrono::seconds(30));
    ASSERT_TRUE(line) << "the child did not answer within 30 s";
    if (line->rfind("skip: ", 0) == 0)
        GTEST_SKIP() << line->substr(6);
    EXPECT_EQ(*line, row.report);
}

INSTANTIATE_TEST_SUITE_P(Kernel, ProcessWindowsAsTheKernelAnswers, ::testing::ValuesIn(kKernelRows),
                         [](const ::testing::TestParamInfo<KernelRow>& info) { return info.param.name; });

// Clients behind one process, as ssh's X forwarding or an X proxy carries them: the server knows
// each by the proxy's number, not its own. The close made through the proxy cannot tell this
// process's windows, and neither this process's window nor another process's behind the same
// proxy gets one.
TEST(ProcessWindowsBehindOneProcess, TheCloseCannotTellAndReachesNoWindow)
{
    const xforward::ForwarderProcess proxy(std::getenv("DISPLAY"));
    xvfb::ForeignWindows other(proxy.display());
    Display* own = XOpenDisplay(proxy.display().c_str());
    ASSERT_NE(own, nullptr);
    closableWindow(own);
    Display* closing = XOpenDisplay(proxy.display().c_str());
    const int closes = closing ? xwindows::closeProcessWindows(closing) : -2;
    if (closing)
        XCloseDisplay(closing);
    const long closesHere = closesReceived(own);
    XCloseDisplay(own);

    ASSERT_NE(closing, nullptr);
    EXPECT_EQ(closes, -1) << "the close took the proxy's clients for this process's";
    EXPECT_EQ(closesHere, 0) << "this process's window behind the proxy got the close";
    EXPECT_EQ(other.closes(), 0) << "another process's window behind the proxy got the close";
}

// ssh's X forwarding reaches a program over TCP and the server through a local client on the
// server's machine, whose number there may be the program's number here. Here a forwarder on a
// thread of the very process that closes, in a network namespace of its own, carries the close's
// connection over TCP and another process's windows: the server knows both by this process's
// number, and still the close cannot tell. Writes "closes=N received=M", or "skip: why".
[[noreturn]] void closeOverTcp(int to, const std::string& serverDisplay)
{
    if (geteuid() != 0)
        report(to, "skip: a network namespace needs root");
    if (unshare(CLONE_NEWNET) != 0)
        report(to, std::string("skip: unshare(CLONE_NEWNET) failed: ") + std::strerror(errno));
    ifreq loopback{};
    std::strncpy(loopback.ifr_name, "lo", IFNAMSIZ - 1);
    const int control = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (control < 0 || ioctl(control, SIOCGIFFLAGS, &loopback) != 0 ||
        (loopback.ifr_flags |= IFF_UP, ioctl(control, SIOCSIFFLAGS, &loopback) != 0))
        report(to, std::string("cannot bring the namespace's loopback up: ") + std::strerror(errno));
    close(control);
    std::string line;
    try {
        const xforward::Forwarder forwarder(serverDisplay, xforward::Listening::Tcp);
        // The other process comes after the forwarder it connects through: the forwarder's thread
        // holds none of the locks (Xlib's, the allocator's) that the child goes on to take.
        xvfb::ForeignWindows other(forwarder.display());
        Display* closing = XOpenDisplay(forwarder.display().c_str());
        const int closes = closing ? xwindows::closeProcessWindows(closing) : -2;
        if (closing)
            XCloseDisplay(closing);
        line = "closes=" + std::to_string(closes) + " received=" + std::to_string(other.closes());
    } catch (const std::exception& e) {
        line = e.what();
    }
    report(to, line);
}

TEST(ProcessWindowsOverTcp, TheCloseCannotTellEvenWhereTheServerNamesTheNumberOfThisProcess)
{
    const std::string serverDisplay = std::getenv("DISPLAY");
    const std::optional<std::string> line = childanswer::reportFromChild(
        [&](int to) { closeOverTcp(to, serverDisplay); }, std::chrono::seconds(30));
    ASSERT_TRUE(line) << "the child in the network namespace did not answer within 30 s";
    if (line->rfind("skip: ", 0) == 0)
        GTEST_SKIP() << line->substr(6);
    EXPECT_EQ(*line, "closes=-1 received=0");
}

// The tests' proxy passes on, when one side ends its sending, everything that side sent before
// (as an X client's last requests while the server is busy, then its close), then the end; the
// other way stays open until it ends too. The side that reads takes nothing until the end has
// come: the proxy holds most of what was sent.
struct ProxyEndRow
{
    const char* name;
    bool clientEnds; // else the server's side
};

const ProxyEndRow kProxyEndRows[] = {{"ClientEnds", true}, {"ServerEnds", false}};

void PrintTo(const ProxyEndRow& row, std::ostream* out)
{
    *out << row.name;
}

class ProxyEnds : public ::testing::TestWithParam<ProxyEndRow>
{
};

// The socket at the path, connected; -1 on failure.
int connectedTo(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s >= 0 && connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// Waits up to 10 s for the socket to be ready for `events`.
bool ready(int socket, short events)
{
    pollfd p{socket, events, 0};
    return poll(&p, 1, 10000) == 1;
}

// Everything the socket gives until its end, each wait for at most 10 s; stops at a wait that
// comes to nothing.
std::string readToTheEnd(int socket)
{
    std::string all;
    char buffer[65536];
    for (ssize_t n = 1; n > 0 && ready(socket, POLLIN);) {
        n = read(socket, buffer, sizeof buffer);
        if (n > 0)
            all.append(buffer, static_cast<std::size_t>(n));
    }
    return all;
}

TEST_P(ProxyEnds, EverythingSentBeforeTheEndArrivesThenTheEndAndTheOtherWayStaysOpen)
{
    // A server of the test's own, whose end of the connection reads only when the test says.
    const xforward::Listener server(xforward::Listening::Local);
    const xforward::Forwarder proxy(server.display());
    const int client = connectedTo(xforward::socketPath(proxy.display()));
    ASSERT_GE(client, 0) << "cannot connect to the proxy";
    const AtScopeEnd closeClient{[&] { close(client); }};
    const int named = server.sockets().back();
    ASSERT_TRUE(ready(named, POLLIN)) << "the proxy did not connect to the server";
    const int accepted = accept4(named, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(accepted, 0);
    const AtScopeEnd closeAccepted{[&] { close(accepted); }};

    const int ending = GetParam().clientEnds ? client : accepted;
    const int reading = GetParam().clientEnds ? accepted : client;
    // Less than the proxy holds and the sockets buffer, so that all goes out while nothing is read.
    std::string sent(655377, '\0');
    for (std::size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<char>(i * 7 + i / 251);
    for (std::size_t done = 0; done < sent.size();) {
        ASSERT_TRUE(ready(ending, POLLOUT)) << "the proxy took " << done << " bytes, and no more for 10 s";
        const ssize_t n = send(ending, sent.data() + done, sent.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        ASSERT_TRUE(n > 0 || errno == EAGAIN) << std::strerror(errno);
        done += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    ASSERT_EQ(shutdown(ending, SHUT_WR), 0);

    const std::string arrived = readToTheEnd(reading);
    EXPECT_EQ(arrived.size(), sent.size()) << "what was sent before the end did not all arrive";
    EXPECT_TRUE(arrived == sent) << "what arrived is not what was sent";
    const std::string answer = "the other way";
    ASSERT_EQ(send(reading, answer.data(), answer.size(), MSG_NOSIGNAL), static_cast<ssize_t>(answer.size()));
    ASSERT_EQ(shutdown(reading, SHUT_WR), 0);
    EXPECT_EQ(readToTheEnd(ending), answer) << "the other way did not stay open after the end";
}

INSTANTIATE_TEST_SUITE_P(Forwarder, ProxyEnds, ::testing::ValuesIn(kProxyEndRows),
                         [](const ::testing::TestParamInfo<ProxyEndRow>& info) { return info.param.name; });

} // namespace
