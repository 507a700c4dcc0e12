#pragma once

#include <X11/Xlib.h>

// Xlib has one error handler for the whole process, and its default ends the process. Our own
// connections can draw errors that are no fault of the process (a scanner unplugged while
// grabbed makes the ungrab fail, a program that asked for the clipboard is gone before the
// answer): their errors are noted for their connection and go no further. Errors of every other
// connection still reach the handler that was in force before, which the host may rely on.

// From the connection's opening on. The first of the library's connections installs the
// handler unless it is still in the chain; a handler installed later stays above it. From then
// on the library stays loaded: a handler above ours may call it at any time.
void watchXErrors(Display* display);
// Once the connection is closed. The last one takes the handler out of the chain when it is on
// top; under another installed since it stays, passing on the errors of every connection.
void forgetXErrors(Display* display);
// Whether an error on the connection has been read since it was watched.
bool drewXError(Display* display);
