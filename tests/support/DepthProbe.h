#pragma once
// A library's error trap around requests of its own on a connection it was given, as libXrender
// probes the pixmap depths a server lacks when the first 1-bit pixmap is made: it counts the
// errors that reach it. Each depth costs two, the pixmap's creation and its freeing.

#include <X11/Xlib.h>

#include <atomic>
#include <initializer_list>

namespace xvfb {

class DepthProbe
{
public:
    enum Sync
    {
        UnderTheTrap, // the errors are read while the trap is in place
        AfterTheTrap, // the trap is gone before they are read
    };

    static void run(Display* display, Sync sync = UnderTheTrap, std::initializer_list<unsigned> depths = {7u, 13u})
    {
        const XErrorHandler replaced = XSetErrorHandler(count);
        for (unsigned depth : depths) { // no server has them
            const Pixmap pixmap = XCreatePixmap(display, DefaultRootWindow(display), 1, 1, depth);
            XFreePixmap(display, pixmap);
        }
        if (sync == UnderTheTrap)
            XSync(display, False);
        XSetErrorHandler(replaced);
        if (sync == AfterTheTrap)
            XSync(display, False);
    }

    static inline std::atomic<int> counted{0};

private:
    static int count(Display*, XErrorEvent*)
    {
        ++counted;
        return 0;
    }
};

} // namespace xvfb
