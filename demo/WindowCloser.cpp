#include "WindowCloser.h"

#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "PXErrorHandler_p_lin_x11.h"

namespace {

// The resource ranges (base, mask) of this process's connections, the asking one's among them;
// empty when the server does not know the process of the asking connection.
std::vector<std::pair<XID, XID>> ownRanges(Display* display)
{
    std::vector<std::pair<XID, XID>> ours;
    XResClientIdSpec every{0, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* ids = nullptr;
    int clients = 0;
    XResClient* ranges = nullptr;
    // XResQueryClientIds answers Success (0); XResQueryClients, as Xlib's own calls, non-zero.
    if (XResQueryClientIds(display, 1, &every, &count, &ids) == Success &&
        XResQueryClients(display, &clients, &ranges) != 0) {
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
    return ours;
}

bool owned(const std::vector<std::pair<XID, XID>>& ranges, Window window)
{
    for (const auto& range : ranges)
        if ((window & ~range.second) == range.first)
            return true;
    return false;
}

// Empty also when the window is gone.
std::vector<Window> children(Display* display, Window window)
{
    Window root = 0, parent = 0;
    Window* list = nullptr;
    unsigned n = 0;
    std::vector<Window> found;
    if (XQueryTree(display, window, &root, &parent, &list, &n) && list) {
        found.assign(list, list + n);
        XFree(list);
    }
    return found;
}

void offerClose(Display* display, Window window, Atom protocols, Atom deleteWindow)
{
    Atom* taken = nullptr;
    int takenCount = 0;
    if (!XGetWMProtocols(display, window, &taken, &takenCount))
        return;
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

} // namespace

bool WindowCloser::closeOwnWindows(Display* display)
{
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XResQueryExtension(display, &eventBase, &errorBase) || !XResQueryVersion(display, &major, &minor) ||
        (major == 1 && minor < 2))
        return false;
    const std::vector<std::pair<XID, XID>> ours = ownRanges(display);
    if (ours.empty())
        return false;
    char protocolsName[] = "WM_PROTOCOLS", deleteName[] = "WM_DELETE_WINDOW";
    char* names[] = {protocolsName, deleteName};
    Atom atoms[2] = {None, None};
    XInternAtoms(display, names, 2, False, atoms);

    // A window the user sees hangs from the root, or from the frame a window manager gave it; a
    // toolkit's inner windows lie deeper and are never looked at. The look takes a request per
    // top-level window, so it is made without the grab, which would hold up every other client
    // as long; a window that goes meanwhile draws an error that stays the connection's own.
    std::vector<Window> found;
    for (const Window top : children(display, DefaultRootWindow(display))) {
        if (owned(ours, top)) {
            found.push_back(top);
            continue;
        }
        for (const Window framed : children(display, top))
            if (owned(ours, framed))
                found.push_back(framed);
    }
    if (found.empty())
        return true;
    // Under the grab a window found is still this process's, or is gone and draws an error, up
    // to the message: no other client can have taken over its range meanwhile.
    XGrabServer(display);
    const std::vector<std::pair<XID, XID>> stillOurs = ownRanges(display);
    for (const Window window : found)
        if (owned(stillOurs, window))
            offerClose(display, window, atoms[0], atoms[1]);
    XUngrabServer(display);
    XSync(display, False);
    return true;
}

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

void WindowCloser::run()
{
    pollfd waits[2] = {{m_signals, POLLIN, 0}, {m_over[0], POLLIN, 0}};
    while (::poll(waits, 2, -1) < 0 && errno == EINTR) {
    }
    if (waits[1].revents || !(waits[0].revents & POLLIN))
        return;
    Display* display = XOpenDisplay(nullptr);
    // Its errors stay its own: a window may go while the closer looks at it, and the process's
    // handler, Xlib's default one among them, would end the demo, maybe with the server grabbed.
    // The process's handler is left as it is, for the component's connections' own rule.
    if (display)
        watchXErrors(display);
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
    forgetXErrors(display);
}
