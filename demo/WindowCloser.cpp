#include "WindowCloser.h"

#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// Sends WM_DELETE_WINDOW to each window of this process that takes it; false when the server
// cannot say which windows are this process's (no X-Resource 1.2, a connection whose process it
// does not know, as over TCP).
bool closeOwnWindows(Display* display)
{
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XResQueryExtension(display, &eventBase, &errorBase) || !XResQueryVersion(display, &major, &minor) ||
        (major == 1 && minor < 2))
        return false;
    // Nothing changes under the grab between a look and the message: no request here names a
    // window that is gone, whose error would end the demo through Xlib's default handler.
    XGrabServer(display);
    // The resource ranges of this process's connections, this one's among them.
    std::vector<std::pair<XID, XID>> ours; // base, mask
    XResClientIdSpec every{0, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* ids = nullptr;
    int clients = 0;
    XResClient* ranges = nullptr;
    if (XResQueryClientIds(display, 1, &every, &count, &ids) == Success &&
        XResQueryClients(display, &clients, &ranges) == Success) {
        for (long i = 0; i < count; ++i) {
            if (XResGetClientIdType(&ids[i]) != XRES_CLIENT_ID_PID || XResGetClientPid(&ids[i]) != ::getpid())
                continue;
            for (int c = 0; c < clients; ++c)
                if (ranges[c].resource_base == ids[i].spec.client)
                    ours.emplace_back(ranges[c].resource_base, ranges[c].resource_mask);
        }
    }
    if (ids)
        XResClientIdsDestroy(count, ids);
    if (ranges)
        XFree(ranges);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    // Top-level windows hang from the root, or from a window manager's frame.
    std::vector<Window> pending{DefaultRootWindow(display)};
    while (!pending.empty()) {
        const Window window = pending.back();
        pending.pop_back();
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned n = 0;
        if (XQueryTree(display, window, &root, &parent, &children, &n) && children) {
            pending.insert(pending.end(), children, children + n);
            XFree(children);
        }
        bool own = false;
        for (const auto& range : ours)
            own = own || (window & ~range.second) == range.first;
        Atom* taken = nullptr;
        int takenCount = 0;
        if (!own || !XGetWMProtocols(display, window, &taken, &takenCount))
            continue;
        for (int i = 0; i < takenCount; ++i) {
            if (taken[i] != deleteWindow)
                continue;
            XEvent message{};
            message.xclient.type = ClientMessage;
            message.xclient.window = window;
            message.xclient.message_type = protocols;
            message.xclient.format = 32;
            message.xclient.data.l[0] = static_cast<long>(deleteWindow);
            message.xclient.data.l[1] = CurrentTime;
            XSendEvent(display, window, False, NoEventMask, &message);
        }
        XFree(taken);
    }
    XUngrabServer(display);
    XSync(display, False);
    return !ours.empty();
}

} // namespace

void WindowCloser::prepare()
{
    // Xlib then serves the window's thread and the one that closes it.
    XInitThreads();
}

WindowCloser::WindowCloser(int signals, const volatile std::sig_atomic_t& signal)
    : m_signals(signals), m_signal(signal)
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

void WindowCloser::run()
{
    pollfd waits[2] = {{m_signals, POLLIN, 0}, {m_over[0], POLLIN, 0}};
    while (::poll(waits, 2, -1) < 0 && errno == EINTR) {
    }
    if (waits[1].revents || !(waits[0].revents & POLLIN))
        return;
    Display* display = XOpenDisplay(nullptr);
    if (!display || !closeOwnWindows(display)) {
        // The window cannot be told from others': the signal ends the demo as it ends a
        // program that does not handle it.
        const int signal = m_signal;
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    while (!over(100))
        closeOwnWindows(display);
    XCloseDisplay(display);
}
