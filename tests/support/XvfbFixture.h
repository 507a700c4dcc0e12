#ifndef XVFBFIXTURE_H
#define XVFBFIXTURE_H

// A private X server for tests that capture keys or draw: Xvfb on a free display, a second
// master keyboard that plays the scanner, key injection through one named slave, an observer
// window of another client that records the keys it receives, and screenshots.
// Link X11, Xi and Xtst; screenshots also need stb (stb_image_write).

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

#include <stb/stb_image_write.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Polling.h"

namespace xvfb {

// The XInput id of the device with this exact name, -1 when there is none.
inline int deviceIdByName(Display* display, const std::string& name)
{
    int count = 0;
    int id = -1;
    XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
    for (int i = 0; devices && i < count; ++i) {
        if (name == devices[i].name) {
            id = devices[i].deviceid;
            break;
        }
    }
    if (devices)
        XIFreeDeviceInfo(devices);
    return id;
}

// What a command (an X tool, run against DISPLAY) printed on its standard output.
inline std::string commandOutput(const std::string& command)
{
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// The process-wide X error handler that a host's GUI toolkit installs for its own connections,
// in force while this lives: the error codes that reach it.
class HostErrorHandler
{
public:
    HostErrorHandler() : m_before(XSetErrorHandler(record)) {}
    ~HostErrorHandler() { XSetErrorHandler(m_before); }
    HostErrorHandler(const HostErrorHandler&) = delete;
    HostErrorHandler& operator=(const HostErrorHandler&) = delete;

    // The codes that reached it since the last call.
    std::vector<int> take()
    {
        std::lock_guard<std::mutex> lock(mutex());
        std::vector<int> taken;
        taken.swap(codes());
        return taken;
    }

private:
    static int record(Display*, XErrorEvent* error)
    {
        std::lock_guard<std::mutex> lock(mutex());
        codes().push_back(error->error_code);
        return 0;
    }
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<int>& codes()
    {
        static std::vector<int> c;
        return c;
    }

    XErrorHandler m_before;
};

// A host's handler that, as most do, passes every error on to the handler it replaced, in
// force while this lives: the connections of the errors that reach it.
class ChainingErrorHandler
{
public:
    ChainingErrorHandler() : m_before(XSetErrorHandler(record)) { before() = m_before; }
    ~ChainingErrorHandler() { XSetErrorHandler(m_before); }
    ChainingErrorHandler(const ChainingErrorHandler&) = delete;
    ChainingErrorHandler& operator=(const ChainingErrorHandler&) = delete;

    // How many errors of the connection reached it since the last call.
    int take(Display* display)
    {
        std::lock_guard<std::mutex> lock(mutex());
        int n = 0;
        std::vector<Display*>& seen = displays();
        for (auto i = seen.begin(); i != seen.end();) {
            if (*i == display) {
                ++n;
                i = seen.erase(i);
            } else {
                ++i;
            }
        }
        return n;
    }

private:
    static int record(Display* display, XErrorEvent* error)
    {
        {
            std::lock_guard<std::mutex> lock(mutex());
            displays().push_back(display);
        }
        return before() ? before()(display, error) : 0;
    }
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<Display*>& displays()
    {
        static std::vector<Display*> d;
        return d;
    }
    static XErrorHandler& before()
    {
        static XErrorHandler b = nullptr;
        return b;
    }

    XErrorHandler m_before;
};

// Ends a child this test started (a server, a window manager) and waits for it; pid is -1 then.
inline void stopChild(pid_t& pid)
{
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
}

// An X server started with the arguments given, on a display number it picks itself and tells
// through descriptor 3; its output goes nowhere. Empty when it did not start; pid -1 then.
inline std::string startServer(std::vector<std::string> args, pid_t& pid)
{
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    pid = fork();
    if (pid == 0) {
        dup2(fds[1], 3);
        fcntl(3, F_SETFD, 0);
        const int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, 1);
        dup2(devNull, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos && poll(&p, 1, 20000) > 0) {
        char buffer[32];
        const ssize_t n = read(fds[0], buffer, sizeof(buffer));
        if (n <= 0)
            break;
        number.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == ' '))
        number.pop_back();
    if (number.empty())
        stopChild(pid);
    return number.empty() ? number : ":" + number;
}

// Cases that keep a window from opening (no DISPLAY, a locale the toolkit refuses) take the
// server back after each case, and at the end whatever way the test leaves.
struct WindowlessCase
{
    const std::string display = getenv("DISPLAY");
    ~WindowlessCase() { restore(); }
    void restore() const
    {
        setenv("DISPLAY", display.c_str(), 1);
        unsetenv("LC_ALL");
    }
};

// Xvfb on a display number the server picks itself; DISPLAY points at it while it lives.
// Extra arguments go to the server after the standard ones (e.g. "-extension", "RANDR").
class Server
{
public:
    explicit Server(const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24",
                                         "-nolisten", "tcp", "-noreset"};
        args.insert(args.end(), extra.begin(), extra.end());
        // -noreset: the server would otherwise reset, and drop created devices, whenever its
        // last client leaves.
        m_display = startServer(args, m_pid);
        if (m_display.empty())
            throw std::runtime_error("Xvfb did not start");
        setenv("DISPLAY", m_display.c_str(), 1);
    }

    ~Server() { stop(); }

    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    const std::string& display() const { return m_display; }

    // A new master keyboard named name; its slave is "<name> XTEST keyboard".
    void createMaster(const std::string& name)
    {
        Display* display = XOpenDisplay(m_display.c_str());
        XIAddMasterInfo add;
        add.type = XIAddMaster;
        add.name = const_cast<char*>(name.c_str());
        add.send_core = True;
        add.enable = True;
        XIChangeHierarchy(display, reinterpret_cast<XIAnyHierarchyChangeInfo*>(&add), 1);
        XSync(display, False);
        XCloseDisplay(display);
    }

    // Removes the master keyboard made by createMaster, and with it its XTEST slave, as
    // unplugging that keyboard would.
    void removeMaster(const std::string& name)
    {
        Display* display = XOpenDisplay(m_display.c_str());
        XIRemoveMasterInfo remove;
        remove.type = XIRemoveMaster;
        remove.deviceid = deviceIdByName(display, name + " pointer");
        remove.return_mode = XIFloating;
        XIChangeHierarchy(display, reinterpret_cast<XIAnyHierarchyChangeInfo*>(&remove), 1);
        XSync(display, False);
        XCloseDisplay(display);
    }

private:
    void stop() { stopChild(m_pid); }

    pid_t m_pid = -1;
    std::string m_display;
};

// Xnest in a window of the server DISPLAY names: a server that lists pixmap depths 1 and 24
// only, and has no RENDER. DISPLAY is left alone.
class NestedServer
{
public:
    NestedServer() : m_display(startServer({"Xnest", "-displayfd", "3", "-nolisten", "tcp", "-noreset"}, m_pid))
    {
        if (m_display.empty())
            throw std::runtime_error("Xnest did not start");
    }
    ~NestedServer() { stopChild(m_pid); }
    NestedServer(const NestedServer&) = delete;
    NestedServer& operator=(const NestedServer&) = delete;

    const std::string& display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

// Sends keys through one slave keyboard with XTest, as that device would.
class Keyboard
{
public:
    explicit Keyboard(const std::string& slaveName) : m_display(XOpenDisplay(nullptr))
    {
        if (!m_display)
            throw std::runtime_error("no display");
        const int id = deviceIdByName(m_display, slaveName);
        if (id < 0)
            throw std::runtime_error("no device " + slaveName);
        m_device = XOpenDevice(m_display, static_cast<XID>(id));
        if (!m_device)
            throw std::runtime_error("cannot open " + slaveName);
    }

    ~Keyboard()
    {
        XCloseDevice(m_display, m_device);
        XCloseDisplay(m_display);
    }

    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    KeyCode keycode(KeySym sym) const { return XKeysymToKeycode(m_display, sym); }

    void press(KeySym sym) { key(sym, True); }
    void release(KeySym sym) { key(sym, False); }
    void tap(KeySym sym)
    {
        press(sym);
        release(sym);
    }

    // Letters, digits and punctuation of the US layout; capitals with Shift held.
    void type(const std::string& text, bool flush = true)
    {
        for (char c : text) {
            const bool upper = c >= 'A' && c <= 'Z';
            if (upper)
                press(XK_Shift_L);
            tap(upper ? static_cast<KeySym>(c - 'A' + 'a') : static_cast<KeySym>(static_cast<unsigned char>(c)));
            if (upper)
                release(XK_Shift_L);
        }
        if (flush)
            sync();
    }

    void sync() { XSync(m_display, False); }

private:
    void key(KeySym sym, Bool down)
    {
        const KeyCode code = keycode(sym);
        if (code == 0)
            throw std::runtime_error("key symbol without a key code");
        XTestFakeDeviceKeyEvent(m_display, m_device, code, down, nullptr, 0, CurrentTime);
    }

    Display* m_display;
    XDevice* m_device = nullptr;
};

// A mapped window of its own client, focused for the given master keyboards; records the
// characters of the key presses that reach it.
class Observer
{
public:
    explicit Observer(const std::vector<std::string>& masters) : m_display(XOpenDisplay(nullptr))
    {
        if (!m_display)
            throw std::runtime_error("no display");
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 200, 100, 0, 0, 0);
        XSelectInput(m_display, m_window, KeyPressMask | StructureNotifyMask);
        XMapRaised(m_display, m_window);
        for (;;) {
            XEvent e;
            XNextEvent(m_display, &e);
            if (e.type == MapNotify)
                break;
        }
        for (const std::string& master : masters)
            XISetFocus(m_display, deviceIdByName(m_display, master), m_window, CurrentTime);
        XSync(m_display, False);
    }

    ~Observer()
    {
        XDestroyWindow(m_display, m_window);
        XCloseDisplay(m_display);
    }

    Observer(const Observer&) = delete;
    Observer& operator=(const Observer&) = delete;

    Display* display() const { return m_display; }
    Window window() const { return m_window; }

    // Waits until the text received so far ends with marker (or the time is up) and answers it.
    std::string waitFor(const std::string& marker, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        eventually(
            [&] {
                if (!endsWith(m_text, marker))
                    readKeys();
                return endsWith(m_text, marker);
            },
            limit, std::chrono::milliseconds(2));
        return m_text;
    }

    void clear() { m_text.clear(); }

private:
    void readKeys()
    {
        while (XPending(m_display) > 0) {
            XEvent e;
            XNextEvent(m_display, &e);
            if (e.type == KeyPress) {
                char buffer[8] = {};
                KeySym sym = 0;
                if (XLookupString(&e.xkey, buffer, sizeof(buffer), &sym, nullptr) > 0)
                    m_text += buffer[0];
            }
        }
    }

    static bool endsWith(const std::string& s, const std::string& tail)
    {
        return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
    }

    Display* m_display;
    Window m_window;
    std::string m_text;
};

// Pixels of the screen as red, green, blue bytes, read with XGetImage.
class Screenshot
{
public:
    // The whole root window, or the rectangle given.
    explicit Screenshot(Display* display, int x = 0, int y = 0, int width = 0, int height = 0)
    {
        const Window root = DefaultRootWindow(display);
        if (width <= 0 || height <= 0) {
            XWindowAttributes attributes;
            XGetWindowAttributes(display, root, &attributes);
            width = attributes.width;
            height = attributes.height;
        }
        XImage* image = XGetImage(display, root, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                  AllPlanes, ZPixmap);
        if (!image)
            throw std::runtime_error("XGetImage failed");
        m_width = width;
        m_height = height;
        m_rgb.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
        const Visual* visual = DefaultVisual(display, DefaultScreen(display));
        for (int py = 0; py < height; ++py) {
            for (int px = 0; px < width; ++px) {
                const unsigned long pixel = XGetPixel(image, px, py);
                unsigned char* out = &m_rgb[(static_cast<size_t>(py) * static_cast<size_t>(width) + static_cast<size_t>(px)) * 3];
                out[0] = component(pixel, visual->red_mask);
                out[1] = component(pixel, visual->green_mask);
                out[2] = component(pixel, visual->blue_mask);
            }
        }
        XDestroyImage(image);
    }

    int width() const { return m_width; }
    int height() const { return m_height; }

    // "r,g,b" of one pixel, for readable failures.
    std::string at(int x, int y) const
    {
        const unsigned char* p = &m_rgb[(static_cast<size_t>(y) * static_cast<size_t>(m_width) + static_cast<size_t>(x)) * 3];
        return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
    }

    // How many pixels of the rectangle have the colour "r,g,b".
    int count(const std::string& rgb, int x, int y, int width, int height) const
    {
        int n = 0;
        for (int py = y; py < y + height; ++py)
            for (int px = x; px < x + width; ++px)
                n += at(px, py) == rgb;
        return n;
    }

    bool savePng(const std::string& path) const
    {
        return stbi_write_png(path.c_str(), m_width, m_height, 3, m_rgb.data(), m_width * 3) != 0;
    }

private:
    static unsigned char component(unsigned long pixel, unsigned long mask)
    {
        int shift = 0;
        while (mask && !((mask >> shift) & 1))
            ++shift;
        const unsigned long max = mask >> shift;
        return max ? static_cast<unsigned char>(((pixel & mask) >> shift) * 255 / max) : 0;
    }

    int m_width = 0;
    int m_height = 0;
    std::vector<unsigned char> m_rgb;
};

} // namespace xvfb

#endif
