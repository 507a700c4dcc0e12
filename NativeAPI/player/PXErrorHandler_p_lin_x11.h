#pragma once

#include <X11/Xlib.h>

// Xlib has one error handler for the whole process, and its default ends the process. Our own
// connections can draw errors that are no fault of the process (a scanner unplugged while
// grabbed makes the ungrab fail, a program that asked for the clipboard is gone before the
// answer): their errors are noted for their connection and reach no handler of the process.
// The process's handler is never touched, so whatever the host installs, restores or chains,
// its errors reach its handlers as it arranged.
//
// A library that works on one of our connections may set a handler of its own around requests
// it makes for us (libXrender, reached from Xlib's cursor hook of every 1-bit pixmap, probes the
// pixmap depths a server lacks so): the errors of the requests made under it reach it, as the
// library expects. It is told from the host's handler by when it appears: after our own work on
// the connection began, on the thread doing that work.

// From the connection's opening on, before its first request. From the first connection on the
// library stays loaded.
void watchXErrors(Display* display);
// Once the connection is closed.
void forgetXErrors(Display* display);
// Our own work on the connection begins, on the calling thread: the process's handler in force
// now is the one its errors never reach. A connection's work begins where it is watched and
// again at each pass of the loop that serves it.
void beginOwnXWork(Display* display);
// Whether an error on the connection has been noted since it was watched.
bool drewXError(Display* display);
// Errors that name the resource are told apart from now on (the connection's window).
void watchXErrorsNaming(Display* display, XID resource);
// Whether an error naming the resource has been noted since watchXErrorsNaming.
bool drewXErrorNaming(Display* display, XID resource);
