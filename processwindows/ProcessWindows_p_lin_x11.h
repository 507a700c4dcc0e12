#pragma once
// The windows this process has on an X server, told from other clients' by the X-Resource
// extension whatever their map state: a dialog's window that no manager mapped, one started
// iconic in a manager's unmapped frame, one on screen. The demo closes them so when a signal
// comes, and a test that ends while a dialog of the component still waits for its user.
//
// No request made here draws an X error, whatever handler the process or the connection has:
// another client's window may go at any moment, and Xlib's default handler would end the
// process, maybe with the server grabbed. Link the target processwindows.

#include <X11/Xlib.h>

namespace xwindows {

// Sends the user's close (WM_DELETE_WINDOW) to each window of this process that takes it and that
// a user meets: at the top level, or wherever a window manager put it below a top-level window
// (inside its frame, or deeper, as in a frame's container). The search goes down every other
// client's windows, but not into one that carries WM_STATE (a client window a manager keeps,
// whose inner windows are its own) nor into this process's own windows (their inner windows are
// parts of them). Answers how many got the close, or -1 where the server cannot say which windows
// are this process's: no X-Resource 1.2; a connection that is not a local socket (over TCP the
// server knows no process, or, through ssh's X forwarding, one of its own machine); or one the
// server knows by a number that is not this process's where the server is (a proxy's, which every
// client it carries shares, whatever this process's number in a PID namespace of its own; the
// number outside of a container's program whose /proc does not show it), or by one it cannot
// know to be: the process at the other end of the connection in a PID namespace below this
// process's or beside its line of namespaces (a sibling's, a cousin's), where this process has no
// number, or in one the kernel does not say is an ancestor (before Linux 6.5, any outside this
// process's; before 6.11, one below /proc's).
//
// unreached, when given, gets how many of this process's windows on the server the search did not
// reach, at no depth (held inside another client's window, or made while it looked); this costs
// a look inside this process's own windows.
int closeProcessWindows(Display* display, long* unreached = nullptr);

} // namespace xwindows
