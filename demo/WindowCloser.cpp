#include "WindowCloser.h"

#include <X11/Xlib.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "PXErrorHandler_p_lin_x11.h"
#include "ProcessWindows_p_lin_x11.h"

void WindowCloser::prepare()
{
    // Xlib then serves the window's thread and the one that closes it.
    XInitThreads();
}

WindowCloser::WindowCloser(int signals, const std::atomic<int>& signal) : m_signals(signals), m_signal(signal)
{
    if (::pipe2(m_over, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
    m_thread = std::thread([this] { run(); });
}

WindowCloser::~WindowCloser()
{
    ::close(m_over[1]);
    m_thread.join();
    ::close(m_over[0]);
}

// Whether the closer goes within the time given: its end closes the pipe.
bool WindowCloser::over(int ms) const
{
    pollfd end{m_over[0], POLLIN, 0};
    int ready;
    while ((ready = ::poll(&end, 1, ms)) < 0 && errno == EINTR) {
    }
    return ready != 0;
}

namespace {

// The signal ends the demo as it ends a program that does not handle it. This thread blocks it,
// as every thread but the one that takes the ending signals. The first process of a PID namespace
// (a container's program) gets no signal that it leaves to the default action: it exits as a
// shell reports a program that the signal ended.
[[noreturn]] void endBy(int signal)
{
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    std::raise(signal);
    ::_exit(128 + signal);
}

// How long the passes may keep missing a window of this process before the signal ends the demo.
// A window the search can reach is missed only while a manager moves it into its frame or while
// it goes, which a pass or two outlasts. A window not made yet is not missed at all, however late
// it comes: what is missed is a window the process holds on the server. As long, a pass may wait
// for the server: one that another client holds (twm while the user places a window) or that no
// longer answers holds the window as well.
const auto kUnreachedFor = std::chrono::seconds(2);

} // namespace

void WindowCloser::run()
{
    pollfd waits[2] = {{m_signals, POLLIN, 0}, {m_over[0], POLLIN, 0}};
    while (::poll(waits, 2, -1) < 0 && errno == EINTR) {
    }
    if (waits[1].revents || !(waits[0].revents & POLLIN))
        return;
    // Since when the pass under way has waited, in ms from the signal; none (-1) between passes.
    // A thread of its own watches it, since a pass that waits for the server does not come back;
    // it goes with the closer. Without it the passes go on unwatched.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point signalled = Clock::now();
    const auto elapsed = [signalled] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - signalled).count();
    };
    std::atomic<long long> passSince{0};
    std::thread watch;
    try {
        watch = std::thread([this, &passSince, &elapsed] {
            const long long limit = std::chrono::milliseconds(kUnreachedFor).count();
            while (!over(100)) {
                const long long since = passSince;
                if (since >= 0 && elapsed() - since >= limit)
                    endBy(m_signal);
            }
        });
    } catch (const std::system_error&) {
    }
    const auto pass = [&passSince, &elapsed](Display* display, long* unreached) {
        passSince = elapsed();
        const int closed = xwindows::closeProcessWindows(display, unreached);
        passSince = -1;
        return closed;
    };
    Display* display = XOpenDisplay(nullptr);
    // Its errors stay its own, as the component's connections' do: the pass draws none, but on
    // one the process's handler, Xlib's default one among them, would end the demo, maybe with
    // the server grabbed. The process's handler is left as it is, for the component's
    // connections' own rule.
    if (display)
        watchXErrors(display);
    long unreached = 0;
    if (!display || pass(display, &unreached) < 0) {
        // The window cannot be told from others'.
        endBy(m_signal);
    }
    // Since when the passes have missed a window of this process; none while they reach all.
    std::optional<std::chrono::steady_clock::time_point> missing;
    while (!over(100)) {
        const auto now = std::chrono::steady_clock::now();
        if (unreached == 0) {
            missing.reset();
        } else if (!missing) {
            missing = now;
        } else if (now - *missing >= kUnreachedFor) {
            endBy(m_signal);
        }
        pass(display, &unreached);
    }
    if (watch.joinable())
        watch.join();
    XCloseDisplay(display);
    forgetXErrors(display);
}
