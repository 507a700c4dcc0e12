#ifndef POWNWINDOW_H
#define POWNWINDOW_H

#include <X11/Xlib.h>

// Whether the X window belongs to this process, judged by the window manager's _NET_WM_PID on
// the nearest ancestor that carries it. Every doubtful case (window 0, a failed query, no
// ancestor with the property) counts as the process's own window.
bool isOwnWindow(Display* display, Window window);

#endif
