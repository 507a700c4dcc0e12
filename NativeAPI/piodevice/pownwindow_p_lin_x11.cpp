#include "pownwindow.h"

#include <X11/Xatom.h>
#include <unistd.h>

bool isOwnWindow(Display* display, Window window)
{
    if (window == 0)
        return true;
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
    if (pidAtom == None)
        return true; // no window manager has set it on any window
    Window current = window;
    for (;;) {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int childCount = 0;
        if (!XQueryTree(display, current, &root, &parent, &children, &childCount))
            return true;
        if (children)
            XFree(children);

        Atom actualType = None;
        int actualFormat = 0;
        unsigned long itemCount = 0;
        unsigned long bytesAfter = 0;
        unsigned char* value = nullptr;
        if (XGetWindowProperty(display, parent, pidAtom, 0, 1, False, XA_CARDINAL, &actualType, &actualFormat,
                               &itemCount, &bytesAfter, &value) != Success)
            return true;
        if (value) {
            // Xlib hands out 32-bit items as longs.
            const bool found = actualFormat == 32 && itemCount == 1;
            const unsigned long pid = found ? *reinterpret_cast<unsigned long*>(value) : 0;
            XFree(value);
            if (found)
                return pid == static_cast<unsigned long>(getpid());
        }
        if (parent == root || parent == 0)
            return true;
        current = parent;
    }
}
