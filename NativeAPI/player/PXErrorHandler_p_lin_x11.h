#pragma once

#include <X11/Xlib.h>

// Xlib has one error handler for the whole process, and its default ends the process. Our own
// connections can draw errors that are no fault of the process (a scanner unplugged while
// grabbed makes the ungrab fail, a program that asked for the clipboard is gone before the
// answer): their errors are noted for their connection and reach no handler of the process.
// The process's handler is never touched, so whatever the host installs, restores or chains,
// its errors reach its handlers as it arranged.

// From the connection's opening on, before its first request. From the first connection on the
// library stays loaded.
void watchXErrors(Display* display);
// Once the connection is closed.
void forgetXErrors(Display* display);
// Whether an error on the connection has been read since it was watched.
bool drewXError(Display* display);
