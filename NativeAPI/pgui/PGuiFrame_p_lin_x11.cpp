#include "PGuiFrame.h"

#include "PGuiFrame_p.h"
#include "PXErrorHandler_p_lin_x11.h"
#include "nuklear/nuklear_xlib.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <cerrno>
#include <ctime>
#include <limits>

namespace {

const char* const kDefaultFont = "-*-fixed-*-*-*-*-*-*-*-*-*-*-koi8-*";

// Key and button presses and releases, pointer motion, keymap state and exposure; structure
// notifications to learn that the server mapped the window, or that another client destroyed it.
const long kEventMask = 0xFD4F | StructureNotifyMask;

// What StructureNotifyMask brings about the window itself.
bool isStructureNotification(int type)
{
    switch (type) {
    case CirculateNotify:
    case ConfigureNotify:
    case DestroyNotify:
    case GravityNotify:
    case MapNotify:
    case ReparentNotify:
    case UnmapNotify:
        return true;
    default:
        return false;
    }
}

long long monotonicMs()
{
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return 0;
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void sleepMs(long long ms)
{
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

} // namespace

// The X11 back end's record of a frame.
struct PGuiFrameNative
{
    nk_xlib xlib{};
    Display* display = nullptr;
    int screen = 0;
    Window rootWindow = 0;
    Visual* visual = nullptr;
    Colormap colormap = 0;
    XSetWindowAttributes attributes{};
    Window window = 0;
    int width = 0;
    int height = 0;
    Atom wmProtocols = 0;
    Atom wmDeleteWindow = 0;
    XFont* font = nullptr;
    PString fontName{kDefaultFont};
    int fontSize = 12;
};
using PGuiFrameX11 = PGuiFrameNative;

void PGuiFrameNativeDeleter::operator()(PGuiFrameNative* native) const
{
    delete native;
}

PGuiFrameNative* newFrameNative()
{
    return new PGuiFrameX11;
}

bool PGuiFrame::createWindow()
{
    if (isCreated())
        return true;
    destroyWindow();
    PGuiFrameX11& n = *d->native;
    n.display = XOpenDisplay(nullptr);
    if (!n.display)
        return false;
    // Another client may destroy the window: the requests that name it fail, and the modal
    // loop ends as if the window had been closed. Other errors of the connection end nothing.
    watchXErrors(n.display);
    n.screen = XDefaultScreen(n.display);
    n.rootWindow = XRootWindow(n.display, n.screen);
    n.visual = XDefaultVisual(n.display, n.screen);
    n.colormap = XCreateColormap(n.display, n.rootWindow, n.visual, AllocNone);
    n.attributes.colormap = n.colormap;
    n.attributes.override_redirect = False;
    n.attributes.event_mask = kEventMask;

    const bool sized = d->width > 0 && d->height > 0;
    const int x = sized ? d->x : 0;
    const int y = sized ? d->y : 0;
    const unsigned width = sized ? static_cast<unsigned>(d->width) : 800u;
    const unsigned height = sized ? static_cast<unsigned>(d->height) : 600u;
    n.window = XCreateWindow(n.display, n.rootWindow, x, y, width, height, 0, XDefaultDepth(n.display, n.screen),
                             InputOutput, n.visual, CWColormap | CWOverrideRedirect | CWEventMask, &n.attributes);
    watchXErrorsNaming(n.display, n.window);
    n.wmProtocols = XInternAtom(n.display, "WM_PROTOCOLS", False);
    n.wmDeleteWindow = XInternAtom(n.display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(n.display, n.window, &n.wmDeleteWindow, 1);
    XWindowAttributes attributes;
    XGetWindowAttributes(n.display, n.window, &attributes);
    n.width = attributes.width;
    n.height = attributes.height;

    // The locale comes first: a font set takes the character set of the locale it is made in.
    if (nk_xlib_set_locale()) {
        const std::string pattern = n.fontName.size() ? n.fontName.toStdString() : std::string(kDefaultFont);
        n.font = nk_xfont_create(n.display, pattern.c_str());
    }
    if (n.font)
        d->context = nk_xlib_init(&n.xlib, n.font, n.display, n.screen, n.window, static_cast<unsigned>(n.width),
                                  static_cast<unsigned>(n.height));
    if (!d->context) {
        // Without the toolkit the window is useless; keeping the connection would only make
        // every later show open another one.
        destroyWindow();
        return false;
    }
    setTitle(d->title);
    applyStyle();
    return true;
}

bool PGuiFrame::isCreated() const
{
    const PGuiFrameX11& n = *d->native;
    return d->context && n.display && n.window;
}

void PGuiFrame::destroyWindow()
{
    PGuiFrameX11& n = *d->native;
    if (n.font) {
        nk_xfont_del(n.display, n.font);
        n.font = nullptr;
    }
    nk_xlib_shutdown(&n.xlib);
    d->context = nullptr;
    if (n.display) {
        if (n.window)
            XUnmapWindow(n.display, n.window);
        if (n.colormap)
            XFreeColormap(n.display, n.colormap);
        if (n.window)
            XDestroyWindow(n.display, n.window);
        XCloseDisplay(n.display); // reads the answers, errors among them
        forgetXErrors(n.display);
    }
    const PString fontName = n.fontName;
    const int fontSize = n.fontSize;
    n = PGuiFrameX11{};
    n.fontName = fontName;
    n.fontSize = fontSize;
    d->visible = false;
}

void PGuiFrame::setVisible(bool visible)
{
    if (visible && !isCreated() && !createWindow())
        return;
    if (!isCreated() || visible == d->visible)
        return;
    PGuiFrameX11& n = *d->native;
    d->visible = visible;
    if (visible)
        XMapWindow(n.display, n.window);
    else
        XUnmapWindow(n.display, n.window);
    XFlush(n.display);
}

bool PGuiFrame::showModal()
{
    show();
    if (!isCreated())
        return false;
    PGuiFrameX11& n = *d->native;
    // A manager may keep the window unmapped (a late or iconic start, another desktop) while
    // the user still has it at hand: a close, by the user or by the frame itself, answers as
    // closed whether or not the window was ever mapped. Only a window gone without a close is
    // judged by the server's word that it was on screen.
    bool closed = false;
    bool shown = false;
    try {
        while (isCreated()) {
            const long long started = monotonicMs();
            beginInput();
            bool gone = false;
            while (XPending(n.display) > 0) {
                XEvent event;
                XNextEvent(n.display, &event);
                if (event.type == MapNotify && event.xmap.window == n.window)
                    shown = true;
                // The window asks the window manager for nothing but WM_DELETE_WINDOW.
                if (event.type == ClientMessage && event.xclient.window == n.window &&
                    event.xclient.message_type == n.wmProtocols && event.xclient.format == 32 &&
                    static_cast<Atom>(event.xclient.data.l[0]) == n.wmDeleteWindow) {
                    closed = true;
                    break;
                }
                if (event.type == DestroyNotify && event.xdestroywindow.window == n.window) {
                    gone = true;
                    break;
                }
                // The toolkit never met the other structure notifications, nor client messages.
                if (isStructureNotification(event.type))
                    continue;
                if (!XFilterEvent(&event, None) && event.type != ClientMessage)
                    handleEvent(&event);
            }
            // Gone when a request that named it failed, whatever else failed on the way.
            if (closed || gone || drewXErrorNaming(n.display, n.window))
                break;
            endInput();
            onFrame();
            render();
            const long long elapsed = monotonicMs() - started;
            if (elapsed <= 19)
                sleepMs(20 - elapsed);
        }
        // A frame that destroyed its window closed it.
        closed = closed || !isCreated();
    } catch (...) {
        // Anything but a close request fails the frame: the caller gets it, the window hidden.
        if (!isCloseRequest()) {
            hide();
            throw;
        }
        closed = true;
    }
    // The map may have come before the window went, unread.
    if (!closed && !shown) {
        XSync(n.display, False);
        XEvent mapped;
        shown = XCheckTypedWindowEvent(n.display, n.window, MapNotify, &mapped);
    }
    hide();
    return closed || shown;
}

void PGuiFrame::render()
{
    if (!d->visible || !isCreated())
        return;
    PGuiFrameX11& n = *d->native;
    nk_clear(d->context); // what a frame that threw left behind
    setupUI();
    if (!isCreated())
        return; // the frame destroyed its window
    XClearWindow(n.display, n.window);
    nk_xlib_render(&n.xlib, n.window, nk_rgb(30, 30, 30));
    XFlush(n.display);
}

void PGuiFrame::handleEvent(XEvent* event)
{
    if (isCreated())
        nk_xlib_handle_event(&d->native->xlib, event);
}

PGuiNativeHandle PGuiFrame::nativeHandle() const
{
    const PGuiFrameX11& n = *d->native;
    return {n.display, static_cast<std::uintptr_t>(n.window)};
}

void PGuiFrame::setGeometry(int x, int y, int width, int height)
{
    d->x = x;
    d->y = y;
    d->width = width;
    d->height = height;
    PGuiFrameX11& n = *d->native;
    if (!n.display || !n.window)
        return;
    // X refuses a window of no size: keep the size the window has.
    if (width > 0 && height > 0)
        XMoveResizeWindow(n.display, n.window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
    else
        XMoveWindow(n.display, n.window, x, y);
    XFlush(n.display);
}

void PGuiFrame::geometry(int& x, int& y, int& width, int& height)
{
    PGuiFrameX11& n = *d->native;
    if (n.display && n.window) {
        Window root = 0;
        int wx = 0, wy = 0;
        unsigned ww = 0, wh = 0, border = 0, depth = 0;
        if (XGetGeometry(n.display, n.window, &root, &wx, &wy, &ww, &wh, &border, &depth)) {
            d->x = wx;
            d->y = wy;
            d->width = static_cast<int>(ww);
            d->height = static_cast<int>(wh);
        }
    }
    x = d->x;
    y = d->y;
    width = d->width;
    height = d->height;
}

void PGuiFrame::setTitle(const PString& title)
{
    d->title = title;
    PGuiFrameX11& n = *d->native;
    if (n.display && n.window) {
        XStoreName(n.display, n.window, title.toStdString().c_str());
        XFlush(n.display);
    }
}

void PGuiFrame::setFont(const PString& pattern, int size)
{
    PGuiFrameX11& n = *d->native;
    n.fontName = pattern;
    n.fontSize = size;
    if (!n.display)
        return;
    XFont* font = nk_xfont_create(n.display, pattern.toStdString().c_str());
    if (!font)
        return;
    if (d->context)
        nk_style_set_font(d->context, &font->handle);
    nk_xfont_del(n.display, n.font);
    n.font = font;
}

bool PGuiFrame::addImage(struct nk_image& image, const void* data, std::size_t count, int width, int height,
                         int channels)
{
    image = {};
    if (!isCreated() && !createWindow())
        return false;
    if (!data || count == 0)
        return false;
    nk_xlib& xlib = d->native->xlib;
    if (width == 0 && height == 0)
        return nk_xlib_load_image_from_memory(&xlib, data, count, &image);
    if (width == 0 || height == 0)
        return width >= 0 && height >= 0; // an empty picture
    if (width < 0 || height < 0 || channels < 1 || channels > 4)
        return false;
    // The caller's bytes must hold every pixel.
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (pixels > std::numeric_limits<std::size_t>::max() / static_cast<std::size_t>(channels) ||
        count < pixels * static_cast<std::size_t>(channels))
        return false;
    return nk_xlib_image_from_pixels(&xlib, static_cast<const unsigned char*>(data), width, height, channels, &image);
}

void PGuiFrame::freeImage(struct nk_image& image)
{
    nk_xlib_image_free(&d->native->xlib, &image);
}

std::vector<PMonitorInfo> PGuiFrame::monitors()
{
    std::vector<PMonitorInfo> result;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return result;
    int opcode = 0, eventBase = 0, errorBase = 0, major = 0, minor = 0;
    // Asked of the server first: the RandR library keeps a record per connection that it
    // never frees when the server lacks the extension.
    const bool listed = XQueryExtension(display, "RANDR", &opcode, &eventBase, &errorBase) &&
                        XRRQueryExtension(display, &eventBase, &errorBase) &&
                        XRRQueryVersion(display, &major, &minor) && (major > 1 || (major == 1 && minor >= 5));
    if (listed) {
        int count = 0;
        XRRMonitorInfo* list = XRRGetMonitors(display, XRootWindow(display, XDefaultScreen(display)), False, &count);
        for (int i = 0; list && i < count; ++i) {
            PMonitorInfoPrivate m;
            m.primary = list[i].primary != 0;
            m.index = i + 1;
            m.geometry = {list[i].y, list[i].x, list[i].width, list[i].height};
            m.available = m.geometry;
            result.emplace_back(m);
        }
        if (list)
            XRRFreeMonitors(list);
    }
    XCloseDisplay(display);
    return result;
}

PMonitorRect PGuiFrame::screenSize()
{
    PMonitorRect size;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return size;
    const int screen = XDefaultScreen(display);
    size.width = XDisplayWidth(display, screen);
    size.height = XDisplayHeight(display, screen);
    XCloseDisplay(display);
    return size;
}
