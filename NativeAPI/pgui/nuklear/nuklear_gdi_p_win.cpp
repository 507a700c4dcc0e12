/*
 * Draws an immediate-mode UI with Win32 GDI. nk_gdi_init makes a memory device context compatible
 * with the window's, selects an off-screen bitmap into it and starts the context.
 * nk_gdi_handle_event feeds mouse input to the context, resizes the bitmap on WM_SIZE and copies
 * it to the window on WM_PAINT. nk_gdi_render clears the bitmap, replays the context's commands
 * under the current scissor clip, copies the result to the window DC and then clears the context
 * for the next frame. Each GdiFont keeps its own memory DC, used only by the width callback the
 * context calls to measure text.
 */
#include "nuklear_gdi.h"

#include "nuklear_box.h"

#include <windowsx.h>

#include <algorithm>
#include <climits>
#include <string>

namespace {

using Box = nk_box;

// The whole bitmap from (0,0) to (width,height); the drawing helpers meet every shape with it, so
// only on-surface extents reach GDI.
Box surfaceBox(const nk_gdi* g)
{
    return {0, 0, static_cast<long>(g->width), static_cast<long>(g->height)};
}

// Alpha is dropped, since a COLORREF holds only red, green and blue, so a translucent colour draws
// opaque.
COLORREF colorOf(struct nk_color c)
{
    return RGB(c.r, c.g, c.b);
}

// Fills with the stock DC brush after setting its colour, so no brush object is made or freed per
// fill; a box wholly off the surface draws nothing.
void fillBox(nk_gdi* g, Box b, COLORREF color)
{
    b = nk_box_meet(b, surfaceBox(g));
    if (b.empty())
        return;
    const RECT r{static_cast<LONG>(b.x0), static_cast<LONG>(b.y0), static_cast<LONG>(b.x1), static_cast<LONG>(b.y1)};
    SetDCBrushColor(g->memory_dc, color);
    FillRect(g->memory_dc, &r, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

// The clip region is reset before intersecting, or the new scissor would also be cut by the
// previous one. A scissor that misses the surface becomes a zero-sized rectangle, so drawing up to
// the next scissor shows nothing.
void setScissor(nk_gdi* g, const struct nk_rect& r)
{
    Box b = nk_box_meet(nk_box_of(r), surfaceBox(g));
    if (b.empty())
        b = {0, 0, 0, 0};
    SelectClipRgn(g->memory_dc, nullptr);
    IntersectClipRect(g->memory_dc, static_cast<int>(b.x0), static_cast<int>(b.y0), static_cast<int>(b.x1),
                      static_cast<int>(b.y1));
}

// Converts length UTF-8 bytes, which need no terminating zero, to UTF-16: the first call measures
// and the second fills. Null text, a non-positive length or a failed conversion give an empty
// string; for example the two bytes of "é" give one wide character.
std::wstring wide(const char* text, int length)
{
    if (!text || length <= 0)
        return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, text, length, nullptr, 0);
    std::wstring w(static_cast<std::size_t>(std::max(0, n)), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, text, length, &w[0], n);
    return w;
}

// Text starts at the command rectangle's top-left corner and is cut only by the scissor clip; the
// background stays transparent, and the font is selected for this call only, with the previous one
// restored.
void drawText(nk_gdi* g, const nk_command& c)
{
    const GdiFont* font = c.font ? static_cast<const GdiFont*>(c.font->userdata.ptr) : nullptr;
    if (!font || c.length <= 0)
        return;
    const Box box = nk_box_of(c.rect);
    if (nk_box_meet(box, surfaceBox(g)).empty())
        return;
    const std::wstring text = wide(c.text, c.length);
    const HGDIOBJ previous = SelectObject(g->memory_dc, font->handle);
    SetBkMode(g->memory_dc, TRANSPARENT);
    SetTextColor(g->memory_dc, colorOf(c.color));
    ExtTextOutW(g->memory_dc, static_cast<int>(box.x0), static_cast<int>(box.y0), 0, nullptr, text.c_str(),
                static_cast<UINT>(text.size()), nullptr);
    SelectObject(g->memory_dc, previous);
}

// A picture at the command's place shifted by region[0..1], no larger than the picture itself;
// the memory context's clip region cuts it to the scissor.
void drawImage(nk_gdi* g, const nk_command& c)
{
    // The image handle is taken as an HBITMAP, whose size GetObjectW supplies; a null handle or a
    // failed query draws nothing.
    const HBITMAP bitmap = static_cast<HBITMAP>(c.img.handle.ptr);
    if (!bitmap)
        return;
    BITMAP info{};
    if (!GetObjectW(bitmap, sizeof info, &info))
        return;
    const Box cell = nk_box_of(c.rect);
    const long left = cell.x0 + c.img.region[0];
    const long top = cell.y0 + c.img.region[1];
    const Box at{left, top, left + std::min<long>(cell.x1 - cell.x0, info.bmWidth),
                 top + std::min<long>(cell.y1 - cell.y0, info.bmHeight)};
    const Box shown = nk_box_meet(at, surfaceBox(g));
    if (shown.empty())
        return;
    HDC source = CreateCompatibleDC(g->memory_dc);
    if (!source)
        return;
    const HGDIOBJ previous = SelectObject(source, bitmap);
    // The source offset is where the visible part starts inside the picture: with left = -10 the
    // surface cut makes shown.x0 = 0, so copying starts at bitmap column 10.
    BitBlt(g->memory_dc, static_cast<int>(shown.x0), static_cast<int>(shown.y0), static_cast<int>(shown.x1 - shown.x0),
           static_cast<int>(shown.y1 - shown.y0), source, static_cast<int>(shown.x0 - left),
           static_cast<int>(shown.y0 - top), SRCCOPY);
    SelectObject(source, previous);
    DeleteDC(source);
}

// Width callback the context calls through the font's handle: it measures in the font's own DC
// rather than the surface, and ignores the height argument. A null font, empty text or a failed
// measurement give 0.
float textWidth(nk_handle handle, float, const char* text, int length)
{
    const GdiFont* font = static_cast<const GdiFont*>(handle.ptr);
    if (!font || !text || length <= 0)
        return 0;
    const std::wstring w = wide(text, length);
    SIZE size{};
    if (!GetTextExtentPoint32W(font->dc, w.c_str(), static_cast<int>(w.size()), &size))
        return 0;
    return static_cast<float>(size.cx);
}

// Makes a bitmap of at least 1 x 1 compatible with the window DC and selects it. The old bitmap is
// deleted only after the new one has replaced it in the DC, since a selected bitmap cannot be
// deleted; the first time, the DC's own bitmap is kept for shutdown. On failure the old surface
// and size stay.
bool makeSurface(nk_gdi* g, unsigned width, unsigned height)
{
    const HBITMAP bitmap = CreateCompatibleBitmap(g->window_dc, static_cast<int>(std::max(1u, width)),
                                                  static_cast<int>(std::max(1u, height)));
    if (!bitmap)
        return false;
    const HGDIOBJ previous = SelectObject(g->memory_dc, bitmap);
    if (g->bitmap)
        DeleteObject(g->bitmap);
    else
        g->previous_bitmap = previous;
    g->bitmap = bitmap;
    g->width = std::max(1u, width);
    g->height = std::max(1u, height);
    return true;
}

} // namespace

// The height comes from the selected font's metrics, falling back to the requested size. The nk
// handle's userdata points back at the GdiFont so textWidth and drawText can reach its HFONT and
// DC; the caller frees it with nk_gdifont_del once no context uses it.
GdiFont* nk_gdifont_create(const char* name, int size)
{
    if (!name)
        return nullptr;
    const std::wstring face = wide(name, static_cast<int>(std::char_traits<char>::length(name)));
    const HFONT handle = CreateFontW(size, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_DONTCARE, face.c_str());
    if (!handle)
        return nullptr;
    const HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) {
        DeleteObject(handle);
        return nullptr;
    }
    SelectObject(dc, handle);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    GdiFont* font = new GdiFont{};
    font->height = metrics.tmHeight > 0 ? static_cast<int>(metrics.tmHeight) : size;
    font->handle = handle;
    font->dc = dc;
    font->nk.userdata.ptr = font;
    font->nk.height = static_cast<float>(font->height);
    font->nk.width = textWidth;
    return font;
}

void nk_gdifont_del(GdiFont* font)
{
    if (!font)
        return;
    // The DC goes first, so the font is no longer selected in any DC when it is deleted.
    DeleteDC(font->dc);
    DeleteObject(font->handle);
    delete font;
}

// The record is zeroed first, and on any failure nk_gdi_shutdown releases what was made. The
// returned context lives inside g, so g must not move while it is used; the window DC is borrowed
// and never released here.
struct nk_context* nk_gdi_init(struct nk_gdi* g, GdiFont* font, HDC window_dc, unsigned int width, unsigned int height)
{
    if (!g || !font || !window_dc)
        return nullptr;
    *g = nk_gdi{};
    g->window_dc = window_dc;
    g->memory_dc = CreateCompatibleDC(window_dc);
    if (!g->memory_dc || !makeSurface(g, width, height) || !nk_init_default(&g->ctx, &font->nk)) {
        nk_gdi_shutdown(g);
        return nullptr;
    }
    g->ready = true;
    return &g->ctx;
}

// Each handle is checked, so this also undoes a half-finished init; the DC's own bitmap is put
// back before the DC is deleted, leaving the surface bitmap free to delete. The zeroed record has
// ready false, so later calls do nothing.
void nk_gdi_shutdown(struct nk_gdi* g)
{
    if (!g)
        return;
    nk_free(&g->ctx);
    if (g->memory_dc) {
        if (g->previous_bitmap)
            SelectObject(g->memory_dc, g->previous_bitmap);
        DeleteDC(g->memory_dc);
    }
    if (g->bitmap)
        DeleteObject(g->bitmap);
    *g = nk_gdi{};
}

void nk_gdi_set_font(struct nk_gdi* g, GdiFont* font)
{
    if (g && g->ready && font)
        nk_style_set_font(&g->ctx, &font->nk);
}

// True means the message was used and the caller can skip its default handling; every message not
// listed returns false.
bool nk_gdi_handle_event(struct nk_gdi* g, HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (!g || !g->ready)
        return false;
    nk_context* ctx = &g->ctx;
    const int x = GET_X_LPARAM(lparam);
    const int y = GET_Y_LPARAM(lparam);
    switch (message) {
    case WM_SIZE: {
        const unsigned w = LOWORD(lparam);
        const unsigned h = HIWORD(lparam);
        // A minimised window reports 0 x 0: the bitmap keeps its size until it comes back.
        if (w && h && (w != g->width || h != g->height))
            makeSurface(g, w, h);
        return true;
    }
    case WM_PAINT: {
        PAINTSTRUCT paint;
        const HDC dc = BeginPaint(window, &paint);
        // Copies the whole last rendered frame whatever the update region is, without redrawing.
        BitBlt(dc, 0, 0, static_cast<int>(g->width), static_cast<int>(g->height), g->memory_dc, 0, 0, SRCCOPY);
        EndPaint(window, &paint);
        return true;
    }
    case WM_MOUSEMOVE:
        nk_input_motion(ctx, x, y);
        return true;
    // A window class with double clicks gets the second press of a double click as
    // WM_xBUTTONDBLCLK instead of WM_xBUTTONDOWN.
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        nk_input_button(ctx, NK_BUTTON_LEFT, x, y, 1);
        // Capturing the mouse on a left press keeps WM_MOUSEMOVE and the release coming while a
        // drag leaves the window.
        SetCapture(window);
        return true;
    case WM_LBUTTONUP:
        nk_input_button(ctx, NK_BUTTON_LEFT, x, y, 0);
        ReleaseCapture();
        return true;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
        nk_input_button(ctx, NK_BUTTON_RIGHT, x, y, 1);
        return true;
    case WM_RBUTTONUP:
        nk_input_button(ctx, NK_BUTTON_RIGHT, x, y, 0);
        return true;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
        nk_input_button(ctx, NK_BUTTON_MIDDLE, x, y, 1);
        return true;
    case WM_MBUTTONUP:
        nk_input_button(ctx, NK_BUTTON_MIDDLE, x, y, 0);
        return true;
    case WM_MOUSEWHEEL:
        // Wheel deltas come in multiples of WHEEL_DELTA (120): one notch away from the user gives
        // 1.0, 240 gives 2.0, and a notch toward the user gives -1.0.
        nk_input_scroll(ctx, nk_vec2(0, static_cast<float>(GET_WHEEL_DELTA_WPARAM(wparam)) / WHEEL_DELTA));
        return true;
    default:
        return false;
    }
}

void nk_gdi_render(struct nk_gdi* g, struct nk_color clear)
{
    if (!g || !g->ready)
        return;
    // The clip is reset so the clear covers the whole bitmap, not just last frame's final scissor.
    SelectClipRgn(g->memory_dc, nullptr);
    fillBox(g, surfaceBox(g), colorOf(clear));
    const nk_command* c;
    nk_foreach(c, &g->ctx)
    {
        switch (c->type) {
        case NK_COMMAND_SCISSOR:
            setScissor(g, c->rect);
            break;
        case NK_COMMAND_RECT_FILLED:
            fillBox(g, nk_box_of(c->rect), colorOf(c->color));
            break;
        case NK_COMMAND_RECT:
            // The outline is drawn as filled boxes at least one pixel thick, each of which the
            // fill helper also cuts to the surface.
            nk_box_stroke(nk_box_of(c->rect), std::max(1L, static_cast<long>(c->thickness)),
                          [g, c](const Box& b) { fillBox(g, b, colorOf(c->color)); });
            break;
        case NK_COMMAND_LINE: {
            POINT p[2];
            // Drawn only when nk_points_near accepts the points and writes them as GDI points; the
            // pen is made for this line and deleted after it is deselected.
            if (nk_points_near(c->points, 2, g->width, g->height, p)) {
                const HPEN pen = CreatePen(PS_SOLID, static_cast<int>(std::max(1.f, c->thickness)), colorOf(c->color));
                const HGDIOBJ previous = SelectObject(g->memory_dc, pen);
                MoveToEx(g->memory_dc, p[0].x, p[0].y, nullptr);
                LineTo(g->memory_dc, p[1].x, p[1].y);
                SelectObject(g->memory_dc, previous);
                DeleteObject(pen);
            }
            break;
        }
        case NK_COMMAND_TRIANGLE_FILLED: {
            POINT p[3];
            if (nk_points_near(c->points, 3, g->width, g->height, p)) {
                // The stock DC pen and brush both take the command's colour so the triangle's edge
                // matches its inside; both previous objects are restored afterwards.
                const HGDIOBJ pen = SelectObject(g->memory_dc, GetStockObject(DC_PEN));
                const HGDIOBJ brush = SelectObject(g->memory_dc, GetStockObject(DC_BRUSH));
                SetDCPenColor(g->memory_dc, colorOf(c->color));
                SetDCBrushColor(g->memory_dc, colorOf(c->color));
                Polygon(g->memory_dc, p, 3);
                SelectObject(g->memory_dc, brush);
                SelectObject(g->memory_dc, pen);
            }
            break;
        }
        case NK_COMMAND_TEXT:
            drawText(g, *c);
            break;
        case NK_COMMAND_IMAGE:
            drawImage(g, *c);
            break;
        case NK_COMMAND_NOP:
            break;
        }
    }
    // The clip is cleared so the copy to the window takes the whole frame; nk_clear then empties
    // the command list for the next frame.
    SelectClipRgn(g->memory_dc, nullptr);
    BitBlt(g->window_dc, 0, 0, static_cast<int>(g->width), static_cast<int>(g->height), g->memory_dc, 0, 0, SRCCOPY);
    nk_clear(&g->ctx);
}
