#pragma once

#include <X11/Xlib.h>

// Xlib has one error handler for the whole process, and its default ends the process. Our own
// connections can draw errors that are no fault of the process (a scanner unplugged while
// grabbed makes the ungrab fail, a program that asked for the clipboard is gone before the
// answer): their errors are noted for their connection and reach no handler of the process.
// The process's handler is never touched, so whatever the host installs, restores or chains,
// its errors reach its handlers as it arranged.
//
// That holds for every error of the connection, also for requests a library makes on it under
// a trap of its own (libXrender, reached from Xlib's cursor hook of every 1-bit pixmap, probes
// the pixmap depths a server lacks so): Xlib reads the process's handler only as it calls it,
// so any error let through may meet a handler another thread has just put in place, Xlib's
// default one among them. libXrender then finds no depth missing.

// From the connection's opening on, before its first request. From the first connection on the
// library stays loaded.
void watchXErrors(Display* display);
// Once the connection is closed.
void forgetXErrors(Display* display);
// Whether an error on the connection has been noted since it was watched.
bool drewXError(Display* display);
// Errors that name the resource are told apart from now on (the connection's window).
void watchXErrorsNaming(Display* display, XID resource);
// Whether an error naming the resource has been noted since watchXErrorsNaming.
bool drewXErrorNaming(Display* display, XID resource);
