#include "ProcessWindows_p_lin_x11.h"

#include <X11/Xlib-xcb.h>
#include <X11/extensions/XRes.h>
#include <xcb/xcb.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace xwindows {
namespace {

using Ranges = std::vector<std::pair<XID, XID>>; // base, mask

// The resource ranges of this process's connections, the asking one's among them; empty when
// the server does not know the process of the asking connection.
Ranges ownRanges(Display* display)
{
    Ranges ours;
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

bool owned(const Ranges& ranges, Window window)
{
    return std::any_of(ranges.begin(), ranges.end(),
                       [window](const std::pair<XID, XID>& r) { return (window & ~r.second) == r.first; });
}

// The children of each parent, read through XCB: the error a parent that is gone draws comes
// back here with its reply, and reaches neither the connection's handler nor the process's.
// The requests go out together, so the answers take one wait, not one each.
std::vector<std::vector<Window>> childrenOf(Display* display, const std::vector<Window>& parents)
{
    xcb_connection_t* connection = XGetXCBConnection(display);
    std::vector<xcb_query_tree_cookie_t> asked;
    asked.reserve(parents.size());
    for (const Window parent : parents)
        asked.push_back(xcb_query_tree(connection, static_cast<xcb_window_t>(parent)));
    std::vector<std::vector<Window>> children(parents.size());
    for (std::size_t i = 0; i < asked.size(); ++i) {
        xcb_generic_error_t* error = nullptr;
        xcb_query_tree_reply_t* reply = xcb_query_tree_reply(connection, asked[i], &error);
        if (reply) {
            const xcb_window_t* list = xcb_query_tree_children(reply);
            children[i].assign(list, list + xcb_query_tree_children_length(reply));
        }
        std::free(reply);
        std::free(error);
    }
    return children;
}

bool among(const std::vector<Window>& windows, Window window)
{
    return std::find(windows.begin(), windows.end(), window) != windows.end();
}

// Whether the window takes WM_DELETE_WINDOW, which it then gets. The window must be there.
bool offerClose(Display* display, Window window, Atom protocols, Atom deleteWindow)
{
    Atom* taken = nullptr;
    int takenCount = 0;
    if (!XGetWMProtocols(display, window, &taken, &takenCount))
        return false;
    const bool takes = std::find(taken, taken + takenCount, deleteWindow) != taken + takenCount;
    XFree(taken);
    if (!takes)
        return false;
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = window;
    message.xclient.message_type = protocols;
    message.xclient.format = 32;
    message.xclient.data.l[0] = static_cast<long>(deleteWindow);
    message.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &message);
    return true;
}

} // namespace

std::vector<UserWindow> userWindows(Display* display)
{
    const Window root = DefaultRootWindow(display);
    const std::vector<Window> tops = childrenOf(display, {root}).front();
    const std::vector<std::vector<Window>> inside = childrenOf(display, tops);
    std::vector<UserWindow> found;
    for (std::size_t t = 0; t < tops.size(); ++t) {
        found.push_back({tops[t], None});
        for (const Window framed : inside[t])
            found.push_back({framed, tops[t]});
    }
    return found;
}

int closeProcessWindows(Display* display)
{
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!display || !XResQueryExtension(display, &eventBase, &errorBase) ||
        !XResQueryVersion(display, &major, &minor) || (major == 1 && minor < 2))
        return -1;
    const Ranges ours = ownRanges(display);
    if (ours.empty())
        return -1;

    // The look asks about every top-level window, so it is made without the grab, which would
    // hold up every other client as long. A window inside one of this process's own top-level
    // windows is a part of it, not a window a manager framed.
    std::vector<UserWindow> found;
    for (const UserWindow& shown : userWindows(display))
        if (owned(ours, shown.window) && (shown.frame == None || !owned(ours, shown.frame)))
            found.push_back(shown);
    if (found.empty())
        return 0;
    char protocolsName[] = "WM_PROTOCOLS", deleteName[] = "WM_DELETE_WINDOW";
    char* names[] = {protocolsName, deleteName};
    Atom atoms[2] = {None, None};
    XInternAtoms(display, names, 2, False, atoms);

    // Under the grab no window goes and no other client takes over the range of one that went:
    // a window found still where it was, in a range still this process's, is this process's and
    // is there for the look at its protocols and the message. Only the trees that held one are
    // read again.
    const Window root = DefaultRootWindow(display);
    XGrabServer(display);
    const Ranges stillOurs = ownRanges(display);
    std::vector<Window> holders;
    for (const UserWindow& window : found) {
        const Window holder = window.frame == None ? root : window.frame;
        if (!among(holders, holder))
            holders.push_back(holder);
    }
    const std::vector<std::vector<Window>> held = childrenOf(display, holders);
    int closed = 0;
    for (const UserWindow& window : found) {
        const Window holder = window.frame == None ? root : window.frame;
        const auto index = std::find(holders.begin(), holders.end(), holder) - holders.begin();
        if (owned(stillOurs, window.window) && among(held[index], window.window) &&
            offerClose(display, window.window, atoms[0], atoms[1]))
            ++closed;
    }
    XUngrabServer(display);
    XSync(display, False);
    return closed;
}

} // namespace xwindows
