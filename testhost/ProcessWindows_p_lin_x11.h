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

#include <vector>

namespace xwindows {

// A window as a user meets it: at the top level (frame None), or inside the top-level window a
// window manager framed it in.
struct UserWindow
{
    Window window;
    Window frame;
};

// The root's children and each one's children, from the bottom of the stack up; a toolkit's
// inner windows lie deeper and are not listed. A window that goes while it is read is left out.
std::vector<UserWindow> userWindows(Display* display);

// Sends the user's close (WM_DELETE_WINDOW) to each window of this process that takes it, at the
// top level or inside another client's frame; answers how many got it, or -1 where the server
// cannot say which windows are this process's (no X-Resource 1.2, a connection whose process it
// does not know, as over TCP).
int closeProcessWindows(Display* display);

} // namespace xwindows
