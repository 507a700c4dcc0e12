// The close of this process's windows among windows that come and go, this process's and another
// one's, on a bare server and under openbox, whose frames come and go with the windows they hold:
// the connection that closes draws no X error whatever handler the process has (here one that
// counts them), each close it counts reaches a window of this process, and no window of another
// process gets one.
#include <gtest/gtest.h>

#include "ProcessWindows_p_lin_x11.h"

#include "../support/Polling.h"
#include "../support/WindowManagers.h"
#include "../support/XvfbEnvironment.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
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

// Windows that take the user's close, each with an inner window as a toolkit's, made and mapped
// one after another; the oldest goes once more than `standing` stand. Each close that reaches one
// is counted; once stop() holds, the closes the server sent before are counted too.
long churn(Display* display, std::size_t standing, const std::function<bool()>& stop, std::atomic<long>& made)
{
    Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    long closes = 0;
    const auto readEvents = [&] {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            closes += event.type == ClientMessage && event.xclient.message_type == protocols &&
                      static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow;
        }
    };
    std::deque<Window> shown;
    while (!stop()) {
        const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 40, 30, 0, 0, 0);
        XCreateSimpleWindow(display, window, 0, 0, 10, 10, 0, 0, 0);
        XSetWMProtocols(display, window, &deleteWindow, 1);
        XMapWindow(display, window);
        shown.push_back(window);
        if (shown.size() > standing) {
            XDestroyWindow(display, shown.front());
            shown.pop_front();
        }
        XSync(display, False); // never far ahead of the server
        ++made;
        readEvents();
    }
    // Every close sent before the stop came is in the connection's queue once this has an answer.
    XSync(display, False);
    readEvents();
    return closes;
}

// Windows of another process coming and going; asked, it answers how many closes reached them.
class ForeignWindows
{
public:
    ForeignWindows()
    {
        int ask[2], answer[2];
        if (pipe(ask) != 0 || pipe(answer) != 0)
            throw std::runtime_error("no pipe");
        // Before any thread of the test: the child runs Xlib.
        m_pid = fork();
        if (m_pid == 0) {
            close(ask[1]);
            close(answer[0]);
            Display* display = XOpenDisplay(nullptr);
            if (!display)
                _exit(1);
            std::atomic<long> made{0};
            const long closes = churn(
                display, 20,
                [&] {
                    pollfd asked{ask[0], POLLIN, 0};
                    return poll(&asked, 1, 0) != 0;
                },
                made);
            const ssize_t written = write(answer[1], &closes, sizeof closes);
            _exit(written == sizeof closes ? 0 : 1);
        }
        close(ask[0]);
        close(answer[1]);
        m_ask = ask[1];
        m_answer = answer[0];
        if (m_pid < 0)
            throw std::runtime_error("cannot start the other process");
    }

    ~ForeignWindows()
    {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        close(m_ask);
        close(m_answer);
    }

    ForeignWindows(const ForeignWindows&) = delete;
    ForeignWindows& operator=(const ForeignWindows&) = delete;

    // The closes that reached its windows, -1 when it does not answer within the limit.
    long closes()
    {
        const char byte = 0;
        long closes = -1;
        pollfd answered{m_answer, POLLIN, 0};
        if (write(m_ask, &byte, 1) != 1 || poll(&answered, 1, 20000) != 1 ||
            read(m_answer, &closes, sizeof closes) != sizeof closes)
            return -1;
        return closes;
    }

private:
    pid_t m_pid = -1;
    int m_ask = -1;
    int m_answer = -1;
};

// Windows of this process coming and going, on a connection and a thread of their own.
class OwnWindows
{
public:
    OwnWindows() : m_display(XOpenDisplay(nullptr))
    {
        if (!m_display)
            throw std::runtime_error("no display");
        m_thread = std::thread([this] { m_closes = churn(m_display, 5, [this] { return m_stop.load(); }, m_made); });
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

enum class Surroundings { BareServer, UnderOpenbox };

std::string surroundingsName(Surroundings surroundings)
{
    return surroundings == Surroundings::BareServer ? "BareServer" : "UnderOpenbox";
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
    std::unique_ptr<xvfb::Openbox> manager;
    if (GetParam() == Surroundings::UnderOpenbox)
        manager = std::make_unique<xvfb::Openbox>("");
    ForeignWindows foreign;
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
                         ::testing::Values(Surroundings::BareServer, Surroundings::UnderOpenbox),
                         [](const ::testing::TestParamInfo<Surroundings>& info) {
                             return surroundingsName(info.param);
                         });

} // namespace
