// The close of this process's windows among windows that come and go, this process's and another
// one's, on a bare server and under openbox and icewm, whose frames (icewm's with a container
// inside) come and go with the windows they hold:
// the connection that closes draws no X error whatever handler the process has (here one that
// counts them), each close it counts reaches a window of this process, and no window of another
// process gets one. Where the server cannot say which clients are this process (behind a proxy,
// over TCP, in a container whose /proc shows no number outside), no window gets one.
#include <gtest/gtest.h>

#include "ProcessWindows_p_lin_x11.h"

#include "../support/ForeignWindows.h"
#include "../support/Polling.h"
#include "../support/WindowManagers.h"
#include "../support/XForwarder.h"
#include "../support/XvfbEnvironment.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>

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

TEST_P(ProcessWindows, AmongWindowsThatComeAndGoTheCloseDrawsNoErrorAndReachesOnlyThisProcesssWindows)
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
    XCloseDisplay(display);

    ASSERT_EQ(pass, 300) << "the server could not tell this process's windows";
    EXPECT_EQ(errorCount, 0) << "errors on the closing connection";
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

// A closable window of another process, on the display given, once asked to show it.
class OtherProcesssWindow
{
public:
    // Made while this process runs no other thread: the other process runs Xlib.
    explicit OtherProcesssWindow(const std::string& display)
    {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            throw std::runtime_error("no socket pair");
        m_pid = fork();
        if (m_pid == 0) {
            close(ends[0]);
            const int test = ends[1];
            const auto asked = [test] {
                pollfd p{test, POLLIN, 0};
                char byte = 0;
                return poll(&p, 1, 30000) > 0 && read(test, &byte, 1) == 1;
            };
            const auto tell = [test](char mark) { return send(test, &mark, 1, MSG_NOSIGNAL) == 1; };
            Display* own = asked() ? XOpenDisplay(display.c_str()) : nullptr;
            if (own)
                closableWindow(own);
            if (!tell(own ? 'w' : 'n') || !own)
                _exit(0);
            asked();
            tell(closesReceived(own) > 0 ? 'c' : '-');
            _exit(0);
        }
        close(ends[1]);
        m_other = ends[0];
        if (m_pid < 0)
            throw std::runtime_error("cannot start the other process");
    }

    ~OtherProcesssWindow()
    {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        close(m_other);
    }

    OtherProcesssWindow(const OtherProcesssWindow&) = delete;
    OtherProcesssWindow& operator=(const OtherProcesssWindow&) = delete;

    // Whether the window is there.
    bool show() { return next() == 'w'; }
    // Whether a close reached it; after show().
    bool closed() { return next() == 'c'; }

private:
    // Its answer to the next question, '?' when none comes within 30 s.
    char next()
    {
        const char byte = 0;
        pollfd p{m_other, POLLIN, 0};
        char mark = '?';
        if (send(m_other, &byte, 1, MSG_NOSIGNAL) != 1 || poll(&p, 1, 30000) <= 0 || read(m_other, &mark, 1) != 1)
            return '?';
        return mark;
    }

    pid_t m_pid = -1;
    int m_other = -1;
};

// What `run`, in a child of this test, writes to the descriptor it is given, read to the end
// within 30 s; the child is killed if it said nothing, and waited for.
std::string childsReport(const std::function<void(int report)>& run)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        run(ends[1]);
        _exit(0);
    }
    close(ends[1]);
    std::string line;
    for (;;) {
        pollfd p{ends[0], POLLIN, 0};
        char buffer[256];
        const ssize_t n = poll(&p, 1, 30000) > 0 ? read(ends[0], buffer, sizeof buffer) : -1;
        if (n <= 0)
            break;
        line.append(buffer, static_cast<std::size_t>(n));
    }
    close(ends[0]);
    if (line.empty())
        kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return line;
}

// Writes the child's one line to the test, and ends the child.
[[noreturn]] void report(int to, const std::string& line)
{
    const ssize_t written = write(to, line.data(), line.size());
    (void)written;
    _exit(0);
}

// In a PID namespace of its own, as in a container, a process has a number other than the one the
// server, outside it, knows it by, and its own number may be another client's outside. Here a
// child in a namespace of its own is given this process's number. Where its /proc shows its number
// outside (NSpid), the close it makes reaches its own window, which the server knows by that
// number, and none of this process's. Where it has a /proc of its own, which shows only its number
// inside, as in a container, the close cannot tell, and reaches no window.
struct ProcRow
{
    const char* name;
    bool ownProc;
    const char* report; // what the child says
};

const ProcRow kProcRows[] = {
    {"ProcShowsTheNumberOutside", false, "closes=1 received=1"},
    {"OwnProcShowsOnlyTheNumberInside", true, "closes=-1 received=0"},
};

void PrintTo(const ProcRow& row, std::ostream* out)
{
    *out << row.name;
}

// Run in the child given `number` in a namespace of its own: its window, and the close made
// through another connection of it. Writes "closes=N received=M", or "skip: why".
[[noreturn]] void closeInNamespace(int to, pid_t number, bool ownProc)
{
    if (geteuid() != 0)
        report(to, "skip: a PID namespace and a chosen number need root");
    if (unshare(CLONE_NEWPID) != 0)
        report(to, std::string("skip: unshare(CLONE_NEWPID) failed: ") + std::strerror(errno));
    const pid_t init = fork();
    if (init != 0) {
        int status = 0;
        waitpid(init, &status, 0);
        _exit(0);
    }
    // The namespace's first process; the next one it makes gets `number`.
    const int last = open("/proc/sys/kernel/ns_last_pid", O_WRONLY);
    const std::string before = std::to_string(number - 1);
    if (last < 0 || write(last, before.data(), before.size()) != static_cast<ssize_t>(before.size()))
        report(to, std::string("skip: cannot choose the next number in the namespace: ") + std::strerror(errno));
    close(last);
    const pid_t child = fork();
    if (child != 0) {
        int status = 0;
        waitpid(child, &status, 0);
        _exit(0);
    }
    if (getpid() != number)
        report(to, "skip: the namespace gave the number " + std::to_string(getpid()) + ", not " +
                       std::to_string(number));
    // A mount namespace of its own keeps the new /proc from this test.
    if (ownProc && (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                    mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0))
        report(to, std::string("cannot mount a /proc of its own: ") + std::strerror(errno));
    Display* own = XOpenDisplay(nullptr);
    Display* closing = XOpenDisplay(nullptr);
    if (!own || !closing)
        report(to, "no display in the namespace");
    closableWindow(own);
    const int closes = xwindows::closeProcessWindows(closing);
    report(to, "closes=" + std::to_string(closes) + " received=" + std::to_string(closesReceived(own)));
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
    const bool ownProc = GetParam().ownProc;
    const std::string line = childsReport([=](int to) { closeInNamespace(to, number, ownProc); });
    const long closesHere = closesReceived(display);
    XCloseDisplay(display);

    if (line.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << line.substr(6);
    EXPECT_EQ(line, GetParam().report);
    EXPECT_EQ(closesHere, 0) << "the close in the namespace reached this process's window, whose number it has";
}

INSTANTIATE_TEST_SUITE_P(Proc, ProcessWindowsInAPidNamespace, ::testing::ValuesIn(kProcRows),
                         [](const ::testing::TestParamInfo<ProcRow>& info) { return info.param.name; });

// A server in a PID namespace of its own (a container's) knows no number of a client outside it
// and gives 0 for each: every such client would then be this process. The close cannot tell,
// and another process's window there gets nothing.
TEST(ProcessWindowsOnAServerInAPidNamespace, TheCloseCannotTellAndReachesNoOtherProcesssWindow)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a PID namespace needs root";
    pid_t serverPid = -1;
    const std::string name = xvfb::startServer({"unshare", "--pid", "--fork", "--kill-child", "Xvfb", "-displayfd",
                                                "3", "-nolisten", "tcp", "-noreset"},
                                               serverPid);
    if (name.empty())
        GTEST_SKIP() << "no Xvfb in a PID namespace of its own";
    bool made = false, received = false;
    int closes = -2;
    {
        OtherProcesssWindow other(name);
        made = other.show();
        if (made) {
            if (Display* closing = XOpenDisplay(name.c_str())) {
                closes = xwindows::closeProcessWindows(closing);
                XCloseDisplay(closing);
            }
            received = other.closed();
        }
    }
    // unshare waits for its child through SIGTERM; SIGKILL takes the server with it.
    kill(serverPid, SIGKILL);
    waitpid(serverPid, nullptr, 0);
    ASSERT_TRUE(made) << "the other process made no window";
    EXPECT_EQ(closes, -1) << "the close told this process's windows by the number 0";
    EXPECT_FALSE(received) << "another process's window got the close";
}

// Clients behind one process, as ssh's X forwarding or an X proxy carries them: the server knows
// each by the proxy's number, not its own. The close made through the proxy cannot tell this
// process's windows, and neither this process's window nor another process's behind the same
// proxy gets one.
TEST(ProcessWindowsBehindOneProcess, TheCloseCannotTellAndReachesNoWindow)
{
    const xforward::ForwarderProcess proxy(std::getenv("DISPLAY"));
    OtherProcesssWindow other(proxy.display());
    ASSERT_TRUE(other.show()) << "the other process made no window behind the proxy";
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
    EXPECT_FALSE(other.closed()) << "another process's window behind the proxy got the close";
}

// ssh's X forwarding reaches a program over TCP and the server through a local client on the
// server's machine, whose number there may be the program's number here. Here a forwarder on a
// thread of the very process that closes, in a network namespace of its own, carries the close's
// connection over TCP and another process's window: the server knows both by this process's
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
    std::string line = "the other process made no window over TCP";
    {
        // The other process first: it starts while this one runs no other thread.
        OtherProcesssWindow other("127.0.0.1:0");
        const xforward::Forwarder forwarder(serverDisplay, xforward::Listening::Tcp);
        if (other.show()) {
            Display* closing = XOpenDisplay(forwarder.display().c_str());
            const int closes = closing ? xwindows::closeProcessWindows(closing) : -2;
            if (closing)
                XCloseDisplay(closing);
            line = "closes=" + std::to_string(closes) + " received=" + (other.closed() ? "1" : "0");
        }
    }
    report(to, line);
}

TEST(ProcessWindowsOverTcp, TheCloseCannotTellEvenWhereTheServerNamesThisProcesssNumber)
{
    const std::string serverDisplay = std::getenv("DISPLAY");
    const std::string line = childsReport([&](int to) { closeOverTcp(to, serverDisplay); });
    if (line.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << line.substr(6);
    EXPECT_EQ(line, "closes=-1 received=0");
}

} // namespace
