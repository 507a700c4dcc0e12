#ifndef PROCESSWINDOWS_H
#define PROCESSWINDOWS_H

// The windows this process has on an X server, told from other clients' by the X-Resource
// extension whatever their map state: a dialog's window that no manager mapped, one started
// iconic in a manager's unmapped frame, one on screen. A test that ends while a dialog of the
// component still waits for its user closes them so. Link X11 and XRes.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>

#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace xvfb {

// Sends the user's close (WM_DELETE_WINDOW) to each window of this process that takes it, at the
// top level or inside a manager's frame; answers how many got it, or -1 where the server cannot
// say which windows are this process's (no X-Resource 1.2).
inline int closeProcessWindows(Display* display)
{
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!display || !XResQueryExtension(display, &eventBase, &errorBase) ||
        !XResQueryVersion(display, &major, &minor) || (major == 1 && minor < 2))
        return -1;
    // Under the grab no window goes between a look and the message, so no request draws an
    // error (whose default handler would end the test).
    XGrabServer(display);
    // The resource ranges of this process's connections.
    std::vector<std::pair<XID, XID>> ours; // base, mask
    XResClientIdSpec every{0, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* ids = nullptr;
    int clients = 0;
    XResClient* ranges = nullptr;
    // XResQueryClients answers a non-zero status on success, XResQueryClientIds Success.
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
    const auto children = [display](Window parent) {
        std::vector<Window> list;
        Window root = 0, up = 0;
        Window* found = nullptr;
        unsigned n = 0;
        if (XQueryTree(display, parent, &root, &up, &found, &n) && found) {
            list.assign(found, found + n);
            XFree(found);
        }
        return list;
    };
    std::vector<Window> candidates;
    for (const Window top : children(DefaultRootWindow(display))) {
        candidates.push_back(top);
        const std::vector<Window> inside = children(top); // a manager's frame holds the window
        candidates.insert(candidates.end(), inside.begin(), inside.end());
    }
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    int closed = 0;
    for (const Window window : candidates) {
        if (std::none_of(ours.begin(), ours.end(),
                         [window](const std::pair<XID, XID>& r) { return (window & ~r.second) == r.first; }))
            continue;
        Atom* taken = nullptr;
        int takenCount = 0;
        if (!XGetWMProtocols(display, window, &taken, &takenCount))
            continue;
        if (std::find(taken, taken + takenCount, deleteWindow) != taken + takenCount) {
            XEvent message{};
            message.xclient.type = ClientMessage;
            message.xclient.window = window;
            message.xclient.message_type = protocols;
            message.xclient.format = 32;
            message.xclient.data.l[0] = static_cast<long>(deleteWindow);
            message.xclient.data.l[1] = CurrentTime;
            XSendEvent(display, window, False, NoEventMask, &message);
            ++closed;
        }
        XFree(taken);
    }
    XUngrabServer(display);
    XSync(display, False);
    return ours.empty() ? -1 : closed;
}

} // namespace xvfb

#endif
