#ifndef WINDOWMANAGERS_H
#define WINDOWMANAGERS_H

// Window managers on the private X server of a test (DISPLAY) that keep a window unmapped while
// the user still has it at hand: openbox with one rule for every new window (it starts iconic,
// or on another desktop), and a manager of a few lines that maps each window late. Each lists
// the windows it manages and closes one as the user would through it: the window gets
// WM_DELETE_WINDOW. Beside them icewm and twm, which frame a window at other depths. One manager
// per server at a time: each starts once the server has let the one before go, and a manager
// that cannot take the root throws. Link X11 and X11-xcb; openbox, icewm, twm and wmctrl run.

#include "Polling.h"
#include "XvfbFixture.h"

#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace xvfb {

// A client message as a window manager sends one: `type` carrying the atom `first` and the time.
// WM_PROTOCOLS with WM_DELETE_WINDOW is the user's close.
inline void sendClientMessage(Display* display, Window window, const char* type, const char* first)
{
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = window;
    message.xclient.message_type = XInternAtom(display, type, False);
    message.xclient.format = 32;
    message.xclient.data.l[0] = static_cast<long>(XInternAtom(display, first, False));
    message.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &message);
}

// A manager holds the selection WM_S<screen> while it manages the screen. The server lets the
// selection, and with it the redirect of the root's map requests, go only once it reads the
// manager's closed connection, which a loaded machine may put off after the manager has ended:
// a window mapped until then waits for a manager that is gone.
inline Atom managerSelection(Display* display)
{
    return XInternAtom(display, ("WM_S" + std::to_string(DefaultScreen(display))).c_str(), False);
}

// Whether the server lets the manager go within the limit: the one whose selection window is
// given (the selection free, or another's), or with None every manager.
inline bool goneWithin(Display* display, Window manager = None,
                       std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    const Atom selection = managerSelection(display);
    return eventually(
        [&] {
            const Window owner = XGetSelectionOwner(display, selection);
            return owner == None || (manager != None && owner != manager);
        },
        limit);
}

// The same, from a connection of its own: for a manager that has closed its own.
inline void waitUntilGone(Window manager)
{
    if (Display* display = XOpenDisplay(nullptr)) {
        goneWithin(display, manager);
        XCloseDisplay(display);
    }
}

// Selects the root's SubstructureRedirect for the connection; false when the server refuses it
// (BadAccess: another client redirects the root). The refusal comes back with the request, and
// reaches no error handler.
inline bool redirectRoot(Display* display)
{
    xcb_connection_t* connection = XGetXCBConnection(display);
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
    xcb_generic_error_t* error = xcb_request_check(
        connection, xcb_change_window_attributes_checked(connection, DefaultRootWindow(display), XCB_CW_EVENT_MASK,
                                                         &mask));
    const bool refused = error != nullptr;
    std::free(error);
    return !refused;
}

class WindowManager
{
public:
    virtual ~WindowManager() = default;
    // The client windows it manages, in the order they came.
    virtual std::vector<Window> windows() = 0;
    // What the manager does when the user closes the window; false when it could not.
    virtual bool close(Window window) = 0;
};

// A window manager program on the test's server, its configuration and its files in a folder of
// its own, managing once the maker's start() has returned; one that cannot take the root throws.
class ManagerProgram
{
public:
    virtual ~ManagerProgram() { stop(); }

    ManagerProgram(const ManagerProgram&) = delete;
    ManagerProgram& operator=(const ManagerProgram&) = delete;

protected:
    explicit ManagerProgram(const std::string& name) : m_name(name), m_display(XOpenDisplay(nullptr))
    {
        if (!m_display)
            throw std::runtime_error("no display");
        std::string folder = "/tmp/kestrune-" + name + "-XXXXXX";
        const char* refused = nullptr;
        if (!goneWithin(m_display))
            refused = "the window manager before is still on the server";
        else if (!mkdtemp(&folder[0]))
            refused = "no folder for the window manager";
        if (refused) {
            XCloseDisplay(m_display);
            throw std::runtime_error(refused);
        }
        m_folder = folder;
    }

    const std::string& folder() const { return m_folder; }
    Display* display() const { return m_display; }

    // Runs the program with the variables given set in its environment, and waits until it
    // manages the screen: until `managing` holds for a window of the test's that no manager has
    // seen yet (none can answer for a window made after the last one went).
    void start(std::vector<std::string> args, const std::vector<std::string>& variables,
               const std::function<bool(Window probe)>& managing)
    {
        std::vector<std::string> environment = variables;
        for (char** v = environ; *v; ++v) {
            const std::string variable(*v);
            const std::string name = variable.substr(0, variable.find('=') + 1);
            if (std::none_of(variables.begin(), variables.end(),
                             [&](const std::string& given) { return given.rfind(name, 0) == 0; }))
                environment.push_back(variable);
        }
        std::vector<char*> envp;
        for (std::string& v : environment)
            envp.push_back(&v[0]);
        envp.push_back(nullptr);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        m_pid = fork();
        if (m_pid == 0) {
            const int devNull = open("/dev/null", O_RDWR);
            dup2(devNull, 0);
            dup2(devNull, 1);
            dup2(devNull, 2);
            execvpe(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        const Window probe = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), -1, -1, 1, 1, 0, 0, 0);
        eventually(
            [&] {
                if (managing(probe))
                    return true;
                if (m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) != 0)
                    m_pid = -1; // it ended
                return m_pid <= 0;
            },
            std::chrono::seconds(20));
        const bool managed = m_pid > 0 && managing(probe);
        XDestroyWindow(m_display, probe);
        XSync(m_display, False);
        m_owner = XGetSelectionOwner(m_display, managerSelection(m_display));
        if (!managed)
            throw std::runtime_error(m_name + " could not take the root");
    }

    // Whether the manager has set the frame extents of the window, which a client asks for before
    // it maps one; asks for them when not. Managers that read the request only from their loop
    // answer it once they manage the screen: map requests that come earlier may be lost.
    bool setsFrameExtents(Window window)
    {
        const Atom extents = XInternAtom(m_display, "_NET_FRAME_EXTENTS", False);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(m_display, window, extents, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after,
                               &data) == Success &&
            data) {
            XFree(data);
            if (type == XA_CARDINAL && count == 4)
                return true;
        }
        XEvent request{};
        request.xclient.type = ClientMessage;
        request.xclient.window = window;
        request.xclient.message_type = XInternAtom(m_display, "_NET_REQUEST_FRAME_EXTENTS", False);
        request.xclient.format = 32;
        XSendEvent(m_display, DefaultRootWindow(m_display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &request);
        XSync(m_display, False);
        return false;
    }

private:
    void stop()
    {
        stopChild(m_pid);
        if (m_display) {
            goneWithin(m_display, m_owner);
            XCloseDisplay(m_display);
            m_display = nullptr;
        }
        std::error_code ignored;
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder, ignored);
    }

    const std::string m_name;
    Display* m_display;
    std::string m_folder;
    pid_t m_pid = -1;
    Window m_owner = None; // of the manager's selection
};

// openbox, managing once this is made. rule: what its rc.xml says of every new normal window,
// "<iconic>yes</iconic>" or "<desktop>2</desktop>" (there are two desktops).
class Openbox : public ManagerProgram, public WindowManager
{
public:
    explicit Openbox(const std::string& rule) : ManagerProgram("openbox")
    {
        const std::string config = folder() + "/rc.xml";
        std::ofstream(config) << "<?xml version=\"1.0\"?>\n"
                                 "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">"
                                 "<desktops><number>2</number></desktops>"
                                 "<applications><application type=\"normal\">"
                              << rule << "</application></applications></openbox_config>\n";
        // Its log goes to the folder, not to the home directory.
        start({"openbox", "--sm-disable", "--config-file", config}, {"XDG_CACHE_HOME=" + folder()},
              [this](Window probe) { return setsFrameExtents(probe); });
    }

    std::vector<Window> windows() override
    {
        std::vector<Window> list;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display(), DefaultRootWindow(display()), XInternAtom(display(), "_NET_CLIENT_LIST", False),
                               0, 1024, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
            data) {
            if (type == XA_WINDOW && format == 32)
                list.assign(reinterpret_cast<Window*>(data), reinterpret_cast<Window*>(data) + count);
            XFree(data);
        }
        return list;
    }

    // As wmctrl -c does: openbox sends the window WM_DELETE_WINDOW.
    bool close(Window window) override
    {
        char command[64];
        std::snprintf(command, sizeof command, "wmctrl -i -c 0x%lx", window);
        return std::system(command) == 0;
    }
};

// icewm, which frames a client two levels below the root (frame, container, client), with its
// taskbar off.
class Icewm : public ManagerProgram
{
public:
    Icewm() : ManagerProgram("icewm")
    {
        std::ofstream(folder() + "/preferences") << "ShowTaskBar=0\n";
        // Its preferences and whatever it writes stay in the folder, not in the home directory.
        start({"icewm"}, {"ICEWM_PRIVCFG=" + folder(), "XDG_CONFIG_HOME=" + folder()},
              [this](Window probe) { return setsFrameExtents(probe); });
    }
};

// twm, which frames a client one level below the root and knows no frame extents: it manages
// once it has framed a window mapped for the purpose. Without RandomPlacement it would wait for a
// click to place each new window.
class Twm : public ManagerProgram
{
public:
    Twm() : ManagerProgram("twm")
    {
        const std::string config = folder() + "/twmrc";
        std::ofstream(config) << "RandomPlacement\n";
        start({"twm", "-f", config}, {}, [this](Window probe) { return frames(probe); });
    }

private:
    bool frames(Window probe)
    {
        if (!m_mapped)
            XMapWindow(display(), probe);
        m_mapped = true;
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        const bool asked = XQueryTree(display(), probe, &root, &parent, &children, &count);
        if (children)
            XFree(children);
        return asked && parent != root;
    }

    bool m_mapped = false;
};

// Takes each window's map request and maps the window only after the delay (never, while it
// lives, with a delay longer than the test); passes the window's own moves and resizes through.
// Nested, it maps each window two levels below a top-level window of its own that carries
// WM_STATE, as a client that embeds other clients' windows in its own managed window holds them.
class LateMapper : public WindowManager
{
public:
    enum class Placing { AtTheTop, Nested };

    explicit LateMapper(std::chrono::milliseconds delay, Placing placing = Placing::AtTheTop)
        : m_delay(delay), m_placing(placing), m_display(XOpenDisplay(nullptr))
    {
        if (!m_display)
            throw std::runtime_error("no display");
        const char* refused = nullptr;
        // The selection too, as a manager holds it: the manager after this one waits for it.
        m_owner = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), -1, -1, 1, 1, 0, 0, 0);
        if (!goneWithin(m_display)) {
            refused = "the window manager before is still on the server";
        } else {
            XSetSelectionOwner(m_display, managerSelection(m_display), m_owner, CurrentTime);
            if (XGetSelectionOwner(m_display, managerSelection(m_display)) != m_owner || !redirectRoot(m_display))
                refused = "the late mapper could not take the root: another client redirects it";
        }
        if (refused) {
            XCloseDisplay(m_display);
            throw std::runtime_error(refused);
        }
        m_thread = std::thread([this] { run(); });
    }

    ~LateMapper() override
    {
        m_stop = true;
        m_thread.join();
        XCloseDisplay(m_display);
        waitUntilGone(m_owner);
    }

    LateMapper(const LateMapper&) = delete;
    LateMapper& operator=(const LateMapper&) = delete;

    std::vector<Window> windows() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requested;
    }

    bool close(Window window) override
    {
        Display* display = XOpenDisplay(nullptr);
        if (!display)
            return false;
        const bool sent = whileItExists(
            display, window, [&] { sendClientMessage(display, window, "WM_PROTOCOLS", "WM_DELETE_WINDOW"); });
        XCloseDisplay(display);
        return sent;
    }

private:
    // The requests that name a window its client may destroy at any time are made with the
    // server grabbed, once it is still there: an error would end the test's process.
    template <typename Requests>
    static bool whileItExists(Display* display, Window window, const Requests& requests)
    {
        XGrabServer(display);
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        bool exists = false;
        if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
            exists = std::find(children, children + count, window) != children + count;
            if (exists)
                requests();
            if (children)
                XFree(children);
        }
        XUngrabServer(display);
        XSync(display, False);
        return exists;
    }

    void run()
    {
        std::vector<std::pair<Window, std::chrono::steady_clock::time_point>> held;
        while (!m_stop) {
            while (XPending(m_display) > 0) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.type == MapRequest) {
                    const Window window = event.xmaprequest.window;
                    {
                        std::lock_guard<std::mutex> lock(m_mutex);
                        m_requested.push_back(window);
                    }
                    held.emplace_back(window, std::chrono::steady_clock::now() + m_delay);
                } else if (event.type == ConfigureRequest) {
                    const XConfigureRequestEvent& request = event.xconfigurerequest;
                    XWindowChanges changes{};
                    changes.x = request.x;
                    changes.y = request.y;
                    changes.width = request.width;
                    changes.height = request.height;
                    changes.border_width = request.border_width;
                    const unsigned mask = static_cast<unsigned>(request.value_mask) &
                                          (CWX | CWY | CWWidth | CWHeight | CWBorderWidth);
                    whileItExists(m_display, request.window,
                                  [&] { XConfigureWindow(m_display, request.window, mask, &changes); });
                }
            }
            const auto now = std::chrono::steady_clock::now();
            for (auto i = held.begin(); i != held.end();) {
                if (i->second <= now) {
                    const Window window = i->first;
                    whileItExists(m_display, window, [&] {
                        if (m_placing == Placing::Nested)
                            nest(window);
                        XMapWindow(m_display, window);
                    });
                    i = held.erase(i);
                } else {
                    ++i;
                }
            }
            pollfd p{ConnectionNumber(m_display), POLLIN, 0};
            poll(&p, 1, 10);
        }
    }

    // Into a window of its own inside a top-level one that a manager would have marked as a
    // client's, both of the window's size and shown.
    void nest(Window window)
    {
        XWindowAttributes attributes{};
        XGetWindowAttributes(m_display, window, &attributes);
        const unsigned width = static_cast<unsigned>(attributes.width);
        const unsigned height = static_cast<unsigned>(attributes.height);
        const Window outer = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, width, height, 0, 0, 0);
        const Atom wmState = XInternAtom(m_display, "WM_STATE", False);
        const long state[2] = {NormalState, None};
        XChangeProperty(m_display, outer, wmState, wmState, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(state), 2);
        const Window inner = XCreateSimpleWindow(m_display, outer, 0, 0, width, height, 0, 0, 0);
        XReparentWindow(m_display, window, inner, 0, 0);
        XMapWindow(m_display, inner);
        XMapWindow(m_display, outer);
    }

    const std::chrono::milliseconds m_delay;
    const Placing m_placing;
    Display* m_display;
    Window m_owner = None; // of the manager's selection
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<Window> m_requested;
    std::thread m_thread;
};

} // namespace xvfb

#endif
