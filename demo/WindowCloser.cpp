#include "WindowCloser.h"

#include <X11/Xlib.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "PXErrorHandler_p_lin_x11.h"
#include "ProcessWindows_p_lin_x11.h"

void WindowCloser::prepare()
{
    // Xlib then serves the window's thread and the one that closes it.
    XInitThreads();
}

namespace {

using Clock = std::chrono::steady_clock;

// How long the passes may keep missing a window of this process before the signal ends the demo.
// A window the search can reach is missed only while a manager moves it into its frame or while
// it goes, which a pass or two outlasts. A window not made yet is not missed at all, however late
// it comes: what is missed is a window the process holds on the server. As long, a pass may wait
// for the server: one that another client holds (twm while the user places a window) or that no
// longer answers holds the window as well.
const auto kUnreachedFor = std::chrono::seconds(2);

} // namespace

struct WindowCloser::Shared
{
    Shared()
    {
        if (::pipe2(over, O_CLOEXEC) != 0)
            throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
    }
    ~Shared()
    {
        ::close(over[0]);
        if (over[1] >= 0)
            ::close(over[1]);
    }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    // Whether the closer goes within the time given: its end closes the pipe.
    bool goesWithin(int ms) const
    {
        pollfd end{over[0], POLLIN, 0};
        int ready;
        while ((ready = ::poll(&end, 1, ms)) < 0 && errno == EINTR) {
        }
        return ready != 0;
    }

    int over[2] = {-1, -1};
    std::mutex mutex;
    std::condition_variable changed;
    // All under the mutex. going: the call has returned, and the window's answer is the demo's;
    // left: the closer went without the thread, whose end then touches nothing of the process's.
    bool going = false;
    bool left = false;
    bool finished = false;
    bool watching = false; // the thread that watches the passes runs
    std::optional<Clock::time_point> passSince; // the pass under way, if any
};

WindowCloser::WindowCloser(int signals, const std::atomic<int>& signal) : m_shared(std::make_shared<Shared>())
{
    // The watcher starts with the closer: at the signal no thread need start, which a process
    // limit (a user's RLIMIT_NPROC) could refuse, leaving a pass that waits for the server
    // unwatched. It is detached and holds the state it uses, so that a pass that never comes back
    // never keeps it from ending.
    m_shared->watching = true;
    std::thread([held = m_shared, &signal] { watch(*held, signal); }).detach();
    try {
        m_thread = std::thread([shared = m_shared, signals, &signal] {
            run(shared, signals, signal);
            const std::lock_guard<std::mutex> lock(shared->mutex);
            shared->finished = true;
            shared->changed.notify_all();
        });
    } catch (...) {
        const std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->going = true;
        m_shared->changed.notify_all();
        throw;
    }
}

WindowCloser::~WindowCloser()
{
    std::unique_lock<std::mutex> lock(m_shared->mutex);
    m_shared->going = true;
    m_shared->changed.notify_all(); // the watcher ends
    ::close(m_shared->over[1]);
    m_shared->over[1] = -1;
    // A pass that waits for the server may never come back. The thread is left to it once it has
    // waited as long as the demo waits for a window it cannot close.
    while (!m_shared->finished) {
        if (!m_shared->passSince) {
            m_shared->changed.wait(lock);
        } else if (Clock::now() - *m_shared->passSince < kUnreachedFor) {
            m_shared->changed.wait_until(lock, *m_shared->passSince + kUnreachedFor);
        } else {
            m_shared->left = true;
            lock.unlock();
            m_thread.detach();
            return;
        }
    }
    lock.unlock();
    m_thread.join();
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

} // namespace

// Watches the pass under way, since one that waits for the server does not come back: one that
// has waited 2 s ends the demo by the signal unless the call has returned. It ends with the
// closer, and says so.
void WindowCloser::watch(Shared& shared, const std::atomic<int>& signal)
{
    std::unique_lock<std::mutex> lock(shared.mutex);
    while (!shared.going) {
        if (!shared.passSince)
            shared.changed.wait(lock);
        else if (Clock::now() - *shared.passSince < kUnreachedFor)
            shared.changed.wait_until(lock, *shared.passSince + kUnreachedFor);
        else
            endBy(signal.load());
    }
    shared.watching = false;
    shared.changed.notify_all();
}

void WindowCloser::run(const std::shared_ptr<Shared>& sharedHeld, int signals, const std::atomic<int>& signal)
{
    Shared& shared = *sharedHeld;
    pollfd waits[2] = {{signals, POLLIN, 0}, {shared.over[0], POLLIN, 0}};
    while (::poll(waits, 2, -1) < 0 && errno == EINTR) {
    }
    if (waits[1].revents || !(waits[0].revents & POLLIN))
        return;
    // The signal ends the demo unless the call has returned: then the window's answer is the
    // demo's, and the passes end.
    const auto endUnlessGoing = [&shared, &signal] {
        const std::lock_guard<std::mutex> lock(shared.mutex);
        if (!shared.going)
            endBy(signal.load());
    };
    // The watcher, from now on, ends the demo by the signal once a pass has waited 2 s.
    {
        const std::lock_guard<std::mutex> lock(shared.mutex);
        shared.passSince = Clock::now(); // the connection's set-up waits for the server too
        shared.changed.notify_all(); // an end already waiting then waits no longer than for a pass
    }
    const auto waitingForTheServer = [&shared](bool waiting) {
        const std::lock_guard<std::mutex> lock(shared.mutex);
        if (waiting)
            shared.passSince = Clock::now();
        else
            shared.passSince.reset();
        shared.changed.notify_all();
    };
    const auto pass = [&waitingForTheServer](Display* display, long* unreached) {
        waitingForTheServer(true);
        const int closed = xwindows::closeProcessWindows(display, unreached);
        waitingForTheServer(false);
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
    bool told = display && pass(display, &unreached) >= 0;
    if (!told) {
        // The window cannot be told from others'.
        waitingForTheServer(false);
        endUnlessGoing();
    }
    // Since when the passes have missed a window of this process, while they do.
    bool missing = false;
    Clock::time_point missingSince;
    while (told && !shared.goesWithin(100)) {
        const auto now = Clock::now();
        if (unreached == 0) {
            missing = false;
        } else if (!missing) {
            missing = true;
            missingSince = now;
        } else if (now - missingSince >= kUnreachedFor) {
            endUnlessGoing();
            break;
        }
        pass(display, &unreached);
    }
    {
        std::unique_lock<std::mutex> lock(shared.mutex);
        shared.changed.wait(lock, [&shared] { return !shared.watching; });
    }
    if (!display)
        return;
    // Left by the closer, the process may be ending: the connection goes with it.
    const auto left = [&shared] {
        const std::lock_guard<std::mutex> lock(shared.mutex);
        return shared.left;
    };
    if (left())
        return;
    waitingForTheServer(true);
    XCloseDisplay(display);
    if (left())
        return;
    forgetXErrors(display);
    waitingForTheServer(false);
}
