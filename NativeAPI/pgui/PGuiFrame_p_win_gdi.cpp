/*
 * Windows GDI back end of the frame. createWindow registers a shared window class, makes the
 * window, sets up the toolkit on its device context and binds the window in the process-wide map.
 * guiFrameWndProc uses that map to route each message to PGuiFrameBackEnd::message, which sets the
 * close flag or feeds input to the toolkit. showModal pumps the thread's message queue and runs
 * onFrame and render on each pass, stopping on the close flag, WM_QUIT, the frame being hidden or
 * an exception. Images become 24-bit bottom-up DIB sections, and monitors are listed through
 * EnumDisplayMonitors.
 */
#include "PGuiFrame.h"

#include "PGuiFrame_p.h"
#include "PGuiFrame_p_win_gdi.h"
#include "PObjectManager.h"
#include "nuklear/nuklear_gdi.h"

#include <lodepng.h>

#include <windows.h>

#include <cstdlib>
#include <limits>
#include <string>

namespace {

// Every frame uses this one class name; RegisterClassW fails for every frame after the first, but
// the class it needs already exists.
const wchar_t kWindowClass[] = L"NuklearWindowClass";
const char kDefaultFont[] = "Consolas";
const int kDefaultFontSize = 14;

LRESULT CALLBACK guiFrameWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace

// The GDI part of a frame.
struct PGuiFrameNative
{
    nk_gdi gdi{};
    GdiFont* font = nullptr;
    WNDCLASSW windowClass{};
    DWORD style = 0; // added to WS_OVERLAPPEDWINDOW
    DWORD exStyle = WS_EX_APPWINDOW | WS_EX_TOPMOST;
    HWND window = nullptr;
    HDC dc = nullptr;
    // Set by WM_CLOSE in the window procedure, then read and cleared by showModal.
    bool close = false;
    // What setFont chose, for a window made again after destroyWindow.
    std::string fontName{kDefaultFont};
    int fontSize = kDefaultFontSize;
};

void PGuiFrameNativeDeleter::operator()(PGuiFrameNative* native) const
{
    delete native;
}

PGuiFrameNative* newFrameNative()
{
    return new PGuiFrameNative;
}

// What the window procedure may reach of a frame.
struct PGuiFrameBackEnd
{
    // Returning 0 for WM_CLOSE keeps DefWindowProcW from destroying the window. WM_DESTROY clears
    // d->visible through setVisible(false), which ends the modal loop's condition. Every other
    // message goes both to the toolkit and to the default procedure.
    static LRESULT message(PGuiFrame& frame, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        PGuiFrameNative& n = *frame.d->native;
        switch (message) {
        case WM_CLOSE:
            // The window stays until the frame goes; the modal loop sees the flag.
            n.close = true;
            return 0;
        case WM_DESTROY:
            frame.setVisible(false);
            nk_gdi_handle_event(&n.gdi, window, message, wParam, lParam);
            return 0;
        default:
            nk_gdi_handle_event(&n.gdi, window, message, wParam, lParam);
            return DefWindowProcW(window, message, wParam, lParam);
        }
    }
};

namespace {

// Messages sent before bindWindow, such as those CreateWindowExW sends while the window is made,
// find no frame and get only the default handling.
LRESULT CALLBACK guiFrameWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    try {
        PGuiFrame* frame = findWindowFrame(reinterpret_cast<std::uintptr_t>(window));
        // Only a frame that still lives.
        if (frame && PObjectManager::isValid(frame) && frame->type() == PGuiFrame::Type && frame->isVisible())
            return PGuiFrameBackEnd::message(*frame, window, message, wParam, lParam);
    } catch (...) {
        // Nothing may cross the window procedure into the system's code.
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

bool PGuiFrame::createWindow()
{
    if (isCreated())
        return true;
    destroyWindow();
    PGuiFrameNative& n = *d->native;
    // Without a positive stored size the client area is 800 by 600 at (0, 0); a stored size of 640
    // by 0 also falls back to this.
    RECT rect{0, 0, 800, 600};
    if (d->width > 0 && d->height > 0)
        rect = {d->x, d->y, d->x + d->width, d->y + d->height};
    n.close = false;

    const HINSTANCE module = GetModuleHandleW(nullptr);
    n.windowClass = WNDCLASSW{};
    n.windowClass.style = CS_DBLCLKS;
    n.windowClass.lpfnWndProc = guiFrameWndProc;
    n.windowClass.hInstance = module;
    n.windowClass.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    n.windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    n.windowClass.lpszClassName = kWindowClass;
    RegisterClassW(&n.windowClass); // a second frame finds it registered

    const DWORD style = n.style | WS_OVERLAPPEDWINDOW;
    RECT outer = rect;
    // Grows the client rectangle by the caption and borders, so the stored width and height become
    // the client area. Only its size is used; the window is placed at rect's left and top.
    AdjustWindowRectEx(&outer, style, FALSE, n.exStyle);
    n.window = CreateWindowExW(n.exStyle, kWindowClass, L"", style, rect.left, rect.top, outer.right - outer.left,
                               outer.bottom - outer.top, nullptr, nullptr, module, nullptr);
    if (!n.window)
        return false;
    n.dc = GetDC(n.window);
    // destroyWindow deletes the font, so a window made again builds it anew from the last name and
    // size setFont accepted.
    if (!n.font)
        n.font = nk_gdifont_create(n.fontName.c_str(), n.fontSize);
    RECT client{};
    GetClientRect(n.window, &client);
    d->context = nk_gdi_init(&n.gdi, n.font, n.dc, static_cast<unsigned>(client.right - client.left),
                             static_cast<unsigned>(client.bottom - client.top));
    // destroyWindow releases the device context and the window made above.
    if (!d->context) {
        destroyWindow();
        return false;
    }
    setTitle(d->title);
    applyStyle();
    // Bound last, so the window procedure reaches the frame only once the toolkit context exists.
    bindWindow(reinterpret_cast<std::uintptr_t>(n.window), this);
    return true;
}

bool PGuiFrame::isCreated() const
{
    const PGuiFrameNative& n = *d->native;
    return d->context && n.gdi.ready && n.window;
}

bool PGuiFrame::isVisible() const
{
    return isCreated();
}

void PGuiFrame::destroyWindow()
{
    PGuiFrameNative& n = *d->native;
    // Unbound first, so messages that DestroyWindow sends below (WM_DESTROY among them) go only to
    // the default procedure.
    if (n.window)
        unbindWindow(reinterpret_cast<std::uintptr_t>(n.window));
    nk_gdi_shutdown(&n.gdi);
    d->context = nullptr;
    nk_gdifont_del(n.font);
    n.font = nullptr;
    // ReleaseDC needs the window, so it must come before DestroyWindow.
    if (n.dc)
        ReleaseDC(n.window, n.dc);
    n.dc = nullptr;
    if (n.window)
        DestroyWindow(n.window);
    n.window = nullptr;
    d->visible = false;
}

void PGuiFrame::setVisible(bool visible)
{
    // Hiding a frame that has no window makes none.
    if (visible && !isCreated())
        createWindow();
    // Showing or hiding to the state already held does nothing, so repeated hides are cheap.
    if (!isCreated() || visible == d->visible)
        return;
    PGuiFrameNative& n = *d->native;
    d->visible = visible;
    if (visible) {
        ShowWindow(n.window, SW_SHOW);
        SetActiveWindow(n.window);
    } else {
        ShowWindow(n.window, SW_HIDE);
    }
}

bool PGuiFrame::showModal()
{
    setVisible(true);
    // ShowWindow puts a made window on screen at once (minimized or on another desktop it keeps
    // its taskbar button), and no other thread can destroy it: a made window was at the user's
    // hand, however its loop ends. Only one that could not be made fails.
    const bool made = isVisible() && d->visible;
    PGuiFrameNative& n = *d->native;
    // A close of an earlier run must not end this one.
    n.close = false;
    bool running = true;
    bool handled = true; // the first pass draws without waiting
    try {
        // Hidden by WM_DESTROY: the window is going.
        while (running && isVisible() && d->visible) {
            beginInput();
            // The pass blocks in GetMessageW only when the previous one dispatched nothing. A
            // quiet frame then sleeps until a message arrives, while input keeps frames coming
            // without waiting.
            const bool wait = !handled;
            handled = false;
            MSG msg;
            if (wait) {
                // GetMessageW gives 0 for WM_QUIT, which is posted again for the caller, and -1 on
                // error, which ends the loop without a repost.
                const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
                if (got > 0) {
                    TranslateMessage(&msg);
                    DispatchMessageW(&msg);
                    handled = true;
                } else {
                    running = false;
                    if (got == 0)
                        PostQuitMessage(static_cast<int>(msg.wParam));
                }
            }
            // Drains whatever else is queued without blocking, so one pass handles every pending
            // message.
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_QUIT) {
                    // The caller's own loop must still see the request to quit.
                    running = false;
                    PostQuitMessage(static_cast<int>(msg.wParam));
                    break;
                }
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
                handled = true;
            }
            endInput();
            onFrame();
            // Sampled before render, so the pass on which the close arrived is still drawn once
            // and then the loop ends.
            const bool closing = n.close;
            render();
            if (closing)
                break;
        }
    } catch (...) {
        // Anything but a close request fails the frame: the caller gets it, the window hidden.
        if (!isCloseRequest()) {
            setVisible(false);
            throw;
        }
    }
    // Only hidden: the window and context stay for a later showModal.
    setVisible(false);
    return made;
}

void PGuiFrame::render()
{
    // A hidden frame draws nothing, which also skips setupUI.
    if (!d->visible || !isCreated())
        return;
    nk_clear(d->context); // what a frame that threw left behind
    setupUI();
    nk_gdi_render(&d->native->gdi, nk_rgb(255, 255, 255));
}

PGuiNativeHandle PGuiFrame::nativeHandle() const
{
    // Windows has no display connection; only the window handle is given.
    return {nullptr, reinterpret_cast<std::uintptr_t>(d->native->window)};
}

void PGuiFrame::setGeometry(int x, int y, int width, int height)
{
    d->x = x;
    d->y = y;
    d->width = width;
    d->height = height;
    // Here and in geometry the width and height are the outer window rectangle, borders and
    // caption included.
    if (d->native->window)
        MoveWindow(d->native->window, x, y, width, height, TRUE);
}

void PGuiFrame::geometry(int& x, int& y, int& width, int& height)
{
    RECT r{};
    if (d->native->window && GetWindowRect(d->native->window, &r)) {
        d->x = r.left;
        d->y = r.top;
        d->width = r.right - r.left;
        d->height = r.bottom - r.top;
    }
    x = d->x;
    y = d->y;
    width = d->width;
    height = d->height;
}

void PGuiFrame::setTitle(const PString& title)
{
    d->title = title;
    if (d->native->window) {
        // PString's UTF-16 text is passed as wchar_t, which is 16 bits on Windows.
        const std::u16string text = title.toInternalString();
        SetWindowTextW(d->native->window, reinterpret_cast<const wchar_t*>(text.c_str()));
    }
}

void PGuiFrame::setFont(const PString& name, int size)
{
    PGuiFrameNative& n = *d->native;
    const std::string face = name.toStdString();
    // The new font is made first; if that fails the old font, name and size all stay.
    GdiFont* font = nk_gdifont_create(face.c_str(), size);
    if (!font)
        return;
    n.fontName = face;
    n.fontSize = size;
    nk_gdi_set_font(&n.gdi, font);
    nk_gdifont_del(n.font);
    n.font = font;
}

bool PGuiFrame::addImage(struct nk_image& image, const void* data, std::size_t count, int width, int height,
                         int channels)
{
    image = {};
    if (!data || count == 0)
        return false;
    if (width == 0 && height == 0) {
        // An encoded picture: decoded to four bytes a pixel and made as raw pixels are.
        unsigned char* pixels = nullptr;
        unsigned w = 0, h = 0;
        // lodepng decodes to 8-bit RGBA, which is then built by the raw-pixel path below with 4
        // channels; a 10 by 5 picture gives 200 bytes.
        if (lodepng_decode32(&pixels, &w, &h, static_cast<const unsigned char*>(data), count) != 0) {
            std::free(pixels);
            return false;
        }
        const bool made = w <= static_cast<unsigned>(std::numeric_limits<int>::max()) &&
                          h <= static_cast<unsigned>(std::numeric_limits<int>::max()) &&
                          addImage(image, pixels, std::size_t{w} * h * 4, static_cast<int>(w), static_cast<int>(h), 4);
        std::free(pixels);
        return made;
    }
    if (width == 0 || height == 0)
        return width >= 0 && height >= 0; // an empty picture
    // The toolkit's record holds 16-bit sizes, and the caller's bytes must hold every pixel.
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // Dividing count rather than multiplying pixels by channels cannot overflow. For example, 3 by
    // 2 pixels of 4 channels need at least 24 bytes, so a count of 23 gives 5, which is under 6
    // and rejected.
    if (width < 0 || height < 0 || width > 0xFFFF || height > 0xFFFF || channels < 1 || channels > 4 ||
        count / static_cast<std::size_t>(channels) < pixels)
        return false;

    // Each 24-bit DIB row is padded to a multiple of 4 bytes; a width of 5 gives 15 + 3 = 18,
    // masked down to 16... which holds 15 bytes of pixels plus one byte of padding.
    const LONG stride = (static_cast<LONG>(width) * 3 + 3) & ~3L;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height; // bottom-up
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) {
        if (bitmap)
            DeleteObject(bitmap);
        return false;
    }
    // One and two channels are grey (with alpha, dropped), three and four colour.
    const bool grey = channels < 3;
    const unsigned char* source = static_cast<const unsigned char*>(data);
    for (int row = 0; row < height; ++row) {
        // The DIB is bottom-up, so source row 0 is written to its last row.
        unsigned char* out = static_cast<unsigned char*>(bits) + static_cast<std::size_t>(height - 1 - row) * stride;
        for (int column = 0; column < width; ++column, source += channels, out += 3) {
            // DIB pixels are stored as blue, green, red. Colour input swaps its first and third
            // bytes, and grey repeats its first byte in all three; any fourth or second (alpha)
            // byte is skipped.
            out[0] = grey ? source[0] : source[2];
            out[1] = grey ? source[0] : source[1];
            out[2] = source[0];
        }
    }
    image.handle.ptr = bitmap;
    image.w = static_cast<unsigned short>(width);
    image.h = static_cast<unsigned short>(height);
    // The region spans the whole picture, from its origin to its full width and height.
    image.region[2] = image.w;
    image.region[3] = image.h;
    return true;
}

void PGuiFrame::freeImage(struct nk_image& image)
{
    // Freeing an empty or already freed image does nothing, because the image is reset after each
    // delete.
    if (!image.handle.ptr)
        return;
    DeleteObject(static_cast<HBITMAP>(image.handle.ptr));
    image = {};
}

namespace {

struct MonitorListing
{
    MonitorInfoReader read;
    std::vector<PMonitorInfo> list;
};

// Indices are 1-based in enumeration order. A monitor whose information cannot be read is skipped
// without using up an index. Geometry is stored as top, left, width, height, and available is the
// work area left by the taskbar.
BOOL CALLBACK addMonitor(HMONITOR monitor, HDC dc, LPRECT, LPARAM param)
{
    MonitorListing& l = *reinterpret_cast<MonitorListing*>(param);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (l.read(monitor, &info)) {
        PMonitorInfoPrivate m;
        m.primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
        m.index = static_cast<int>(l.list.size()) + 1;
        const RECT& g = info.rcMonitor;
        const RECT& a = info.rcWork;
        m.geometry = {g.top, g.left, g.right - g.left, g.bottom - g.top};
        m.available = {a.top, a.left, a.right - a.left, a.bottom - a.top};
        m.os.monitor = monitor;
        m.os.dc = dc;
        l.list.emplace_back(m);
    }
    // TRUE keeps the enumeration going after a monitor that could not be read.
    return TRUE;
}

} // namespace

// Takes the enumerator and the reader as parameters, so any pair with the system's signatures can
// feed the list.
std::vector<PMonitorInfo> listMonitors(MonitorEnumerator enumerate, MonitorInfoReader read)
{
    MonitorListing listing{read, {}};
    enumerate(nullptr, nullptr, addMonitor, reinterpret_cast<LPARAM>(&listing));
    return listing.list;
}

std::vector<PMonitorInfo> PGuiFrame::monitors()
{
    return listMonitors(EnumDisplayMonitors, GetMonitorInfoA);
}

PMonitorRect PGuiFrame::screenSize()
{
    PMonitorRect size;
    // The size of the primary monitor in pixels, as SM_CXSCREEN and SM_CYSCREEN report it.
    size.width = GetSystemMetrics(SM_CXSCREEN);
    size.height = GetSystemMetrics(SM_CYSCREEN);
    return size;
}
