#ifndef WINDOWMANAGERS_H
#define WINDOWMANAGERS_H

// Window managers on the private X server of a test (DISPLAY) that keep a window unmapped while
// the user still has it at hand: openbox with one rule for every new window (it starts iconic,
// or on another desktop), and a manager of a few lines that maps each window late. Each lists
// the windows it manages and closes one as the user would through it: the window gets
// WM_DELETE_WINDOW. One manager per server at a time. Link X11; openbox and wmctrl run.

#include "Polling.h"
#include "XvfbFixture.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

class WindowManager
{
public:
    virtual ~WindowManager() = default;
    // The client windows it manages, in the order they came.
    virtual std::vector<Window> windows() = 0;
    // What the manager does when the user closes the window; false when it could not.
    virtual bool close(Window window) = 0;
};

// openbox, managing once this is made. rule: what its rc.xml says of every new normal window,
// "<iconic>yes</iconic>" or "<desktop>2</desktop>" (there are two desktops).
class Openbox : public WindowManager
{
public:
    explicit Openbox(const std::string& rule) : m_display(XOpenDisplay(nullptr))
    {
        if (!m_display)
            throw std::runtime_error("no display");
        char folder[] = "/tmp/kestrune-openbox-XXXXXX";
        if (!mkdtemp(folder))
            throw std::runtime_error("no folder for openbox");
        m_folder = folder;
        const std::string config = m_folder + "/rc.xml";
        std::ofstream(config) << "<?xml version=\"1.0\"?>\n"
                                 "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">"
                                 "<desktops><number>2</number></desktops>"
                                 "<applications><application type=\"normal\">"
                              << rule << "</application></applications></openbox_config>\n";
        // Its log goes to the folder, not to the home directory.
        std::vector<std::string> variables{"XDG_CACHE_HOME=" + m_folder};
        for (char** v = environ; *v; ++v)
            if (std::string(*v).rfind("XDG_CACHE_HOME=", 0) != 0)
                variables.push_back(*v);
        std::vector<char*> environment;
        for (std::string& v : variables)
            environment.push_back(&v[0]);
        environment.push_back(nullptr);
        std::vector<std::string> args{"openbox", "--sm-disable", "--config-file", config};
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
            execvpe(argv[0], argv.data(), environment.data());
            _exit(127);
        }
        // It takes the manager's selection once it redirects the root's requests.
        const Atom selection =
            XInternAtom(m_display, ("WM_S" + std::to_string(DefaultScreen(m_display))).c_str(), False);
        eventually(
            [&] {
                if (XGetSelectionOwner(m_display, selection) != None)
                    return true;
                if (m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) != 0)
                    m_pid = -1; // it ended
                return m_pid <= 0;
            },
            std::chrono::seconds(20));
        if (m_pid <= 0 || XGetSelectionOwner(m_display, selection) == None) {
            stop();
            throw std::runtime_error("openbox did not start");
        }
    }

    ~Openbox() override { stop(); }

    Openbox(const Openbox&) = delete;
    Openbox& operator=(const Openbox&) = delete;

    std::vector<Window> windows() override
    {
        std::vector<Window> list;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(m_display, DefaultRootWindow(m_display), XInternAtom(m_display, "_NET_CLIENT_LIST", False),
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

private:
    void stop()
    {
        stopChild(m_pid);
        if (m_display) {
            XCloseDisplay(m_display);
            m_display = nullptr;
        }
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    Display* m_display;
    std::string m_folder;
    pid_t m_pid = -1;
};

// Takes each window's map request and maps the window only after the delay (never, while it
// lives, with a delay longer than the test); passes the window's own moves and resizes through.
class LateMapper : public WindowManager
{
public:
    explicit LateMapper(std::chrono::milliseconds delay) : m_delay(delay), m_display(XOpenDisplay(nullptr))
    {
        if (!m_display)
            throw std::runtime_error("no display");
        XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureRedirectMask);
        XSync(m_display, False);
        m_thread = std::thread([this] { run(); });
    }

    ~LateMapper() override
    {
        m_stop = true;
        m_thread.join();
        XCloseDisplay(m_display);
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
                    whileItExists(m_display, window, [&] { XMapWindow(m_display, window); });
                    i = held.erase(i);
                } else {
                    ++i;
                }
            }
            pollfd p{ConnectionNumber(m_display), POLLIN, 0};
            poll(&p, 1, 10);
        }
    }

    const std::chrono::milliseconds m_delay;
    Display* m_display;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<Window> m_requested;
    std::thread m_thread;
};

} // namespace xvfb

#endif
