#ifndef FOREIGNWINDOWS_H
#define FOREIGNWINDOWS_H

// Windows that come and go all the time on the test's X server (DISPLAY), as a busy desktop's
// do: a window closer meets windows that go while it looks at them, and must leave alone those
// of another process. Link X11.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>

namespace xvfb {

// Windows that take the user's close, each with an inner window as a toolkit's, made and mapped
// one after another; the oldest goes once more than `standing` stand. The first `lasting` stay
// until the stop: a churned window lives a few round trips, which a search that goes down into a
// manager's frames may never meet in time. Each close that reaches one is counted; once stop()
// holds, the closes the server sent before are counted too.
inline long churn(Display* display, std::size_t standing, const std::function<bool()>& stop, std::atomic<long>& made,
                  std::size_t lasting = 0)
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
    const auto show = [&] {
        const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 40, 30, 0, 0, 0);
        XCreateSimpleWindow(display, window, 0, 0, 10, 10, 0, 0, 0);
        XSetWMProtocols(display, window, &deleteWindow, 1);
        XMapWindow(display, window);
        return window;
    };
    for (std::size_t i = 0; i < lasting; ++i)
        show();
    std::deque<Window> shown;
    while (!stop()) {
        shown.push_back(show());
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

// Windows of another process coming and going, on the server `display` names (DISPLAY when
// empty), from the first one on once made; asked, it answers how many closes reached them.
class ForeignWindows
{
public:
    explicit ForeignWindows(const std::string& display = "")
    {
        int ask[2], answer[2];
        if (pipe2(ask, O_CLOEXEC) != 0)
            throw std::runtime_error("no pipe");
        if (pipe2(answer, O_CLOEXEC) != 0) {
            close(ask[0]);
            close(ask[1]);
            throw std::runtime_error("no pipe");
        }
        // Before any thread of the test: the child runs Xlib.
        m_pid = fork();
        if (m_pid == 0) {
            close(ask[1]);
            close(answer[0]);
            Display* connection = XOpenDisplay(display.empty() ? nullptr : display.c_str());
            if (!connection)
                _exit(1);
            std::atomic<long> made{0};
            bool told = false;
            const long closes = churn(
                connection, 20,
                [&] {
                    // The first window is on the server once made counts it.
                    if (made > 0 && !told) {
                        const char shown = 'w';
                        told = write(answer[1], &shown, 1) == 1;
                    }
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
        if (m_pid < 0) {
            close(m_ask);
            close(m_answer);
            throw std::runtime_error("cannot start the other process");
        }
        pollfd answered{m_answer, POLLIN, 0};
        char shown = 0;
        if (poll(&answered, 1, 20000) != 1 || read(m_answer, &shown, 1) != 1) {
            end();
            throw std::runtime_error("the other process made no window on " +
                                     (display.empty() ? std::string("DISPLAY") : display));
        }
    }

    ~ForeignWindows() { end(); }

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
    void end()
    {
        kill(m_pid, SIGKILL); // m_pid > 0: the number fork gave
        waitpid(m_pid, nullptr, 0);
        close(m_ask);
        close(m_answer);
    }

    pid_t m_pid = -1;
    int m_ask = -1;
    int m_answer = -1;
};

} // namespace xvfb

#endif
