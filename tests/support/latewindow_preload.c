/* Test-only, preloaded into the demo (LD_PRELOAD): every window is made 3 s late, longer than the
 * demo's closer waits for a window of the process that it cannot find, as a window of a loaded
 * machine may come long after a signal that came early. */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <errno.h>
#include <time.h>

Window XCreateWindow(Display* display, Window parent, int x, int y, unsigned int width, unsigned int height,
                     unsigned int borderWidth, int depth, unsigned int windowClass, Visual* visual,
                     unsigned long valueMask, XSetWindowAttributes* attributes)
{
    typedef Window (*Create)(Display*, Window, int, int, unsigned int, unsigned int, unsigned int, int,
                             unsigned int, Visual*, unsigned long, XSetWindowAttributes*);
    const Create next = (Create)dlsym(RTLD_NEXT, "XCreateWindow");
    struct timespec left = {3, 0};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    return next(display, parent, x, y, width, height, borderWidth, depth, windowClass, visual, valueMask,
                attributes);
}
