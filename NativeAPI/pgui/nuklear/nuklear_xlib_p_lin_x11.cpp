/*
 * Draws an immediate-mode UI with Xlib into a pixmap the size of the window through one GC, then
 * copies the pixmap to a given drawable. Colours are packed by hand from the default visual's
 * channel masks. The current scissor lives in the record's clip field and is set on the GC as one
 * clip rectangle; drawing a picture with a mask swaps in the mask and then restores that
 * rectangle. Pictures are client-side XImages with an optional one-bit mask pixmap, made from raw
 * pixels or from data decoded by stb_image, and released with nk_xlib_image_free.
 * nk_xlib_handle_event feeds pointer and wheel input to the context and rebuilds the pixmap when
 * the window's size changes.
 */
#include "nuklear_xlib.h"

#include "nuklear_box.h"

#include <stb/stb_image.h>

#include <algorithm>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>

namespace {

// Image pixels stay in client memory in the screen's format and are sent with XPutImage at each
// draw; the mask is a depth-one pixmap on the server.
struct Picture
{
    XImage* image;
    Pixmap mask; // None without alpha
};

// X requests carry 16-bit coordinates.
using Box = nk_box;

Box surfaceBox(const nk_xlib* x)
{
    return {0, 0, static_cast<long>(x->width), static_cast<long>(x->height)};
}

// The scissor as a box; drawImage needs it because setting a mask on the GC replaces the clip
// rectangle.
Box clipBox(const nk_xlib* x)
{
    return {x->clip.x, x->clip.y, x->clip.x + static_cast<long>(x->clip.width),
            x->clip.y + static_cast<long>(x->clip.height)};
}

// Scales a 0..255 value to the width of the mask's bit run, rounding, and shifts it into place.
// For a 16-bit red mask 0xF800: shift is 11 and max is 31, so 255 gives 31 << 11 = 0xF800 and 128
// gives (3968 + 127) / 255 = 16. A zero mask returns 0 early, as the bit search would never end.
unsigned long channel(unsigned long mask, unsigned value)
{
    if (!mask)
        return 0;
    int shift = 0;
    while (!((mask >> shift) & 1))
        ++shift;
    const unsigned long max = mask >> shift;
    return ((value * max + 127) / 255) << shift;
}

unsigned long pixelOf(const Visual* visual, unsigned r, unsigned g, unsigned b)
{
    return channel(visual->red_mask, r) | channel(visual->green_mask, g) | channel(visual->blue_mask, b);
}

void setColor(nk_xlib* x, struct nk_color c)
{
    XSetForeground(x->dpy, x->gc, pixelOf(x->visual, c.r, c.g, c.b));
}

// Origin 0,0 and one rectangle; this also replaces any clip mask left on the GC.
void applyClip(nk_xlib* x)
{
    XSetClipRectangles(x->dpy, x->gc, 0, 0, &x->clip, 1, Unsorted);
}

// The scissor is kept within the surface; one that misses it becomes zero-sized, so drawing up to
// the next scissor shows nothing.
void setScissor(nk_xlib* x, const struct nk_rect& r)
{
    Box b = nk_box_meet(nk_box_of(r), surfaceBox(x));
    if (b.empty())
        b = {0, 0, 0, 0};
    x->clip = {static_cast<short>(b.x0), static_cast<short>(b.y0), static_cast<unsigned short>(b.x1 - b.x0),
               static_cast<unsigned short>(b.y1 - b.y0)};
    applyClip(x);
}

// Fills with the GC's current foreground, so callers set the colour first.
void fillBox(nk_xlib* x, Box b)
{
    b = nk_box_meet(b, surfaceBox(x));
    if (!b.empty())
        XFillRectangle(x->dpy, x->surface, x->gc, static_cast<int>(b.x0), static_cast<int>(b.y0),
                       static_cast<unsigned>(b.x1 - b.x0), static_cast<unsigned>(b.y1 - b.y0));
}

// X draws text from its baseline, so the rectangle's top gets the font's ascent: top 10 with
// ascent 12 draws at y 22. Origins below SHRT_MIN are skipped, since request coordinates are
// 16-bit. A font set takes the bytes as UTF-8; a single font takes one byte per character.
void drawText(nk_xlib* x, const nk_command& c)
{
    const XFont* font = c.font ? static_cast<const XFont*>(c.font->userdata.ptr) : nullptr;
    if (!font || c.length <= 0)
        return;
    const Box box = nk_box_of(c.rect);
    if (nk_box_meet(box, surfaceBox(x)).empty() || box.x0 < SHRT_MIN || box.y0 < SHRT_MIN)
        return;
    setColor(x, c.color);
    const int baseline = static_cast<int>(box.y0) + font->ascent;
    if (font->set)
        Xutf8DrawString(x->dpy, x->surface, font->set, x->gc, static_cast<int>(box.x0), baseline, c.text, c.length);
    else
        XDrawString(x->dpy, x->surface, x->gc, static_cast<int>(box.x0), baseline, c.text, c.length);
}

// A picture at the command's place shifted by region[0..1], no larger than the picture
// itself, cut to the scissor; its mask, when it has one, lets only its opaque pixels through.
void drawImage(nk_xlib* x, const nk_command& c)
{
    const Picture* pic = static_cast<const Picture*>(c.img.handle.ptr);
    if (!pic || !pic->image)
        return;
    const Box cell = nk_box_of(c.rect);
    const long left = cell.x0 + c.img.region[0];
    const long top = cell.y0 + c.img.region[1];
    const Box at{left, top, left + std::min<long>(cell.x1 - cell.x0, pic->image->width),
                 top + std::min<long>(cell.y1 - cell.y0, pic->image->height)};
    // Cut to the scissor here as well, because the mask, once set, replaces the clip rectangle.
    const Box shown = nk_box_meet(nk_box_meet(at, clipBox(x)), surfaceBox(x));
    if (shown.empty())
        return;
    if (pic->mask != None) {
        XSetClipMask(x->dpy, x->gc, pic->mask);
        // The mask's origin goes to the picture's top-left so each mask bit lines up with its
        // pixel.
        XSetClipOrigin(x->dpy, x->gc, static_cast<int>(left), static_cast<int>(top));
    }
    // The source offset is where the visible part starts inside the picture: left -10 cut to a
    // surface starting at 0 reads from column 10.
    XPutImage(x->dpy, x->surface, x->gc, pic->image, static_cast<int>(shown.x0 - left),
              static_cast<int>(shown.y0 - top), static_cast<int>(shown.x0), static_cast<int>(shown.y0),
              static_cast<unsigned>(shown.x1 - shown.x0), static_cast<unsigned>(shown.y1 - shown.y0));
    if (pic->mask != None) {
        // Origin and scissor rectangle are put back so later commands are clipped to the scissor
        // and not to this mask.
        XSetClipOrigin(x->dpy, x->gc, 0, 0);
        applyClip(x);
    }
}

// Width callback: the pixel escapement of the UTF-8 text for a font set, else the
// byte-per-character width of the single font; the height argument is unused, and a missing font
// or text gives 0.
float textWidth(nk_handle handle, float, const char* text, int length)
{
    const XFont* font = static_cast<const XFont*>(handle.ptr);
    if (!font || !text || length <= 0)
        return 0;
    if (font->set)
        return static_cast<float>(Xutf8TextEscapement(font->set, text, length));
    return static_cast<float>(XTextWidth(font->xfont, text, length));
}

// The old pixmap is not freed here; the resize path frees it first. Sizes are raised to at least 1
// and stored before the pixmap is made.
bool makeSurface(nk_xlib* x, unsigned width, unsigned height)
{
    x->width = std::max(1u, width);
    x->height = std::max(1u, height);
    x->surface = XCreatePixmap(x->dpy, x->window, x->width, x->height, static_cast<unsigned>(x->depth));
    return x->surface != None;
}

} // namespace

bool nk_xlib_set_locale()
{
    // "@im=none" asks Xlib for no input method.
    return std::setlocale(LC_CTYPE, "") && XSupportsLocale() && XSetLocaleModifiers("@im=none");
}

// The list of charsets the set lacks is freed at once. A font set's ascent and descent are the
// largest over its fonts, so ascents 11 and 13 give 13; the height is ascent plus descent, and
// userdata points back at the XFont for the width callback.
XFont* nk_xfont_create(Display* dpy, const char* name)
{
    if (!dpy || !name)
        return nullptr;
    XFont* font = new XFont{};
    char** missing = nullptr;
    int missingCount = 0;
    char* fallback = nullptr;
    font->set = XCreateFontSet(dpy, name, &missing, &missingCount, &fallback);
    if (missing)
        XFreeStringList(missing);
    if (font->set) {
        XFontStruct** fonts = nullptr;
        char** names = nullptr;
        const int n = XFontsOfFontSet(font->set, &fonts, &names);
        for (int i = 0; i < n; ++i) {
            font->ascent = std::max(font->ascent, static_cast<int>(fonts[i]->ascent));
            font->descent = std::max(font->descent, static_cast<int>(fonts[i]->descent));
        }
    } else {
        font->xfont = XLoadQueryFont(dpy, name);
        if (!font->xfont)
            font->xfont = XLoadQueryFont(dpy, "fixed");
        if (!font->xfont) {
            delete font;
            return nullptr;
        }
        font->ascent = font->xfont->ascent;
        font->descent = font->xfont->descent;
    }
    font->height = font->ascent + font->descent;
    font->handle.userdata.ptr = font;
    font->handle.height = static_cast<float>(font->height);
    font->handle.width = textWidth;
    return font;
}

// dpy must be the display the font was made on.
void nk_xfont_del(Display* dpy, XFont* font)
{
    if (!font)
        return;
    if (font->set)
        XFreeFontSet(dpy, font->set);
    if (font->xfont)
        XFreeFont(dpy, font->xfont);
    delete font;
}

struct nk_context* nk_xlib_init(struct nk_xlib* x, XFont* font, Display* dpy, int screen, Window window,
                                unsigned int width, unsigned int height)
{
    // The locale is set on every init, and a failure to set it fails the init.
    if (!x || !font || !dpy || !nk_xlib_set_locale())
        return nullptr;
    *x = nk_xlib{};
    x->dpy = dpy;
    x->screen = screen;
    x->window = window;
    // Visual and depth are the screen's defaults, and the pixmap and pictures use them; XCopyArea
    // needs the target drawable to share that depth.
    x->visual = XDefaultVisual(dpy, screen);
    x->depth = XDefaultDepth(dpy, screen);
    x->gc = XCreateGC(dpy, window, 0, nullptr);
    // On failure shutdown frees the GC and anything else made, leaving a zeroed record.
    if (!makeSurface(x, width, height) || !nk_init_default(&x->ctx, &font->handle)) {
        nk_xlib_shutdown(x);
        return nullptr;
    }
    x->ready = true;
    return &x->ctx;
}

void nk_xlib_shutdown(struct nk_xlib* x)
{
    if (!x)
        return;
    // Pixmap and GC are freed only while the display is known; the display and window themselves
    // are not closed. The zeroed record has ready false, so later calls do nothing.
    nk_free(&x->ctx);
    if (x->dpy) {
        if (x->surface != None)
            XFreePixmap(x->dpy, x->surface);
        if (x->gc)
            XFreeGC(x->dpy, x->gc);
    }
    *x = nk_xlib{};
}

bool nk_xlib_handle_event(struct nk_xlib* x, XEvent* e)
{
    if (!x || !x->ready || !e)
        return false;
    nk_context* ctx = &x->ctx;
    switch (e->type) {
    case MotionNotify:
        nk_input_motion(ctx, e->xmotion.x, e->xmotion.y);
        return true;
    case ButtonPress:
    case ButtonRelease: {
        const bool down = e->type == ButtonPress;
        const int bx = e->xbutton.x;
        const int by = e->xbutton.y;
        // The pointer position is updated before the button so the press lands where it happened,
        // even with no motion event before it.
        nk_input_motion(ctx, bx, by);
        switch (e->xbutton.button) {
        case Button1:
            nk_input_button(ctx, NK_BUTTON_LEFT, bx, by, down);
            return true;
        case Button2:
            nk_input_button(ctx, NK_BUTTON_MIDDLE, bx, by, down);
            return true;
        case Button3:
            nk_input_button(ctx, NK_BUTTON_RIGHT, bx, by, down);
            return true;
        case Button4:
        case Button5:
            // Buttons 4 and 5 are the wheel, up giving 1 and down -1; X sends a press and a
            // release per notch, so only the press scrolls.
            if (down)
                nk_input_scroll(ctx, nk_vec2(0, e->xbutton.button == Button4 ? 1.f : -1.f));
            return true;
        default:
            return false;
        }
    }
    case Expose:
    case ConfigureNotify: {
        XWindowAttributes attributes;
        // The size is asked from the server, since an Expose event carries only the exposed area;
        // sizes below 1 become 1.
        if (!XGetWindowAttributes(x->dpy, x->window, &attributes))
            return false;
        const unsigned w = static_cast<unsigned>(std::max(1, attributes.width));
        const unsigned h = static_cast<unsigned>(std::max(1, attributes.height));
        if (w != x->width || h != x->height) {
            XFreePixmap(x->dpy, x->surface);
            makeSurface(x, w, h);
        }
        return true;
    }
    default:
        return false;
    }
}

void nk_xlib_render(struct nk_xlib* x, Drawable screen, struct nk_color clear)
{
    if (!x || !x->ready)
        return;
    // A full-surface scissor first drops last frame's scissor and any mask, so the clear covers
    // the whole pixmap.
    setScissor(x, nk_rect(0, 0, static_cast<float>(x->width), static_cast<float>(x->height)));
    setColor(x, clear);
    fillBox(x, surfaceBox(x));
    const nk_command* c;
    nk_foreach(c, &x->ctx)
    {
        switch (c->type) {
        case NK_COMMAND_SCISSOR:
            setScissor(x, c->rect);
            break;
        case NK_COMMAND_RECT_FILLED:
            setColor(x, c->color);
            fillBox(x, nk_box_of(c->rect));
            break;
        case NK_COMMAND_RECT:
            setColor(x, c->color);
            nk_box_stroke(nk_box_of(c->rect), std::max(1L, static_cast<long>(c->thickness)),
                          [x](const Box& b) { fillBox(x, b); });
            break;
        case NK_COMMAND_LINE: {
            XPoint p[2];
            if (nk_points_near(c->points, 2, x->width, x->height, p)) {
                setColor(x, c->color);
                XSetLineAttributes(x->dpy, x->gc, static_cast<unsigned>(std::max(1.f, c->thickness)), LineSolid,
                                   CapButt, JoinMiter);
                XDrawLine(x->dpy, x->surface, x->gc, p[0].x, p[0].y, p[1].x, p[1].y);
            }
            break;
        }
        case NK_COMMAND_TRIANGLE_FILLED: {
            XPoint p[3];
            if (nk_points_near(c->points, 3, x->width, x->height, p)) {
                setColor(x, c->color);
                XFillPolygon(x->dpy, x->surface, x->gc, p, 3, Convex, CoordModeOrigin);
            }
            break;
        }
        case NK_COMMAND_TEXT:
            drawText(x, *c);
            break;
        case NK_COMMAND_IMAGE:
            drawImage(x, *c);
            break;
        case NK_COMMAND_NOP:
            break;
        }
    }
    // The mask is removed so the copy to the drawable takes the whole pixmap, placed at its
    // origin.
    XSetClipMask(x->dpy, x->gc, None);
    XCopyArea(x->dpy, x->surface, screen, x->gc, 0, 0, x->width, x->height, 0, 0);
    nk_clear(&x->ctx);
}

bool nk_xlib_image_from_pixels(struct nk_xlib* x, const unsigned char* pixels, int width, int height, int channels,
                               struct nk_image* image)
{
    if (!image)
        return false;
    *image = {};
    if (!x || !x->ready || !pixels || width <= 0 || height <= 0 || width > USHRT_MAX || height > USHRT_MAX ||
        channels < 1 || channels > 4)
        return false;
    // XCreateImage works out bytes_per_line from this scanline padding in bits, and that sizes the
    // buffer below.
    const int pad = x->depth <= 14 ? 8 : x->depth <= 16 ? 16 : x->depth == 24 ? 32 : 8;
    XImage* ximage = XCreateImage(x->dpy, x->visual, static_cast<unsigned>(x->depth), ZPixmap, 0, nullptr,
                                  static_cast<unsigned>(width), static_cast<unsigned>(height), pad, 0);
    if (!ximage)
        return false;
    // A zeroed buffer of bytes_per_line times height; XDestroyImage frees it along with the image.
    ximage->data = static_cast<char*>(std::calloc(static_cast<std::size_t>(ximage->bytes_per_line),
                                                  static_cast<std::size_t>(height)));
    if (!ximage->data) {
        XDestroyImage(ximage);
        return false;
    }
    // One and two channels are grey (with alpha), three and four colour (with alpha).
    const bool grey = channels < 3;
    const bool alpha = channels == 2 || channels == 4;
    XImage* bits = nullptr;
    if (alpha) {
        bits = XCreateImage(x->dpy, x->visual, 1, XYBitmap, 0, nullptr, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), 8, 0);
        if (bits)
            bits->data = static_cast<char*>(std::calloc(static_cast<std::size_t>(bits->bytes_per_line),
                                                        static_cast<std::size_t>(height)));
        if (!bits || !bits->data) {
            if (bits)
                XDestroyImage(bits);
            XDestroyImage(ximage);
            return false;
        }
    }
    for (int py = 0; py < height; ++py) {
        for (int px = 0; px < width; ++px) {
            // Pixels are row-major and tightly packed, channels bytes each: at width 4 with 3
            // channels, pixel (1,2) starts at byte (2 * 4 + 1) * 3 = 27.
            const unsigned char* p =
                pixels + (static_cast<std::size_t>(py) * static_cast<std::size_t>(width) + static_cast<std::size_t>(px)) *
                             static_cast<std::size_t>(channels);
            const unsigned r = p[0];
            const unsigned g = grey ? p[0] : p[1];
            const unsigned b = grey ? p[0] : p[2];
            XPutPixel(ximage, px, py, pixelOf(x->visual, r, g, b));
            if (bits)
                XPutPixel(bits, px, py, p[channels - 1] >= 128 ? 1 : 0);
        }
    }
    Picture* picture = new Picture{ximage, None};
    if (bits) {
        // The bits go to a depth-one pixmap through a GC of its own, with foreground 1 and
        // background 0 so set bits stay 1; the client-side bit image is then dropped.
        picture->mask = XCreatePixmap(x->dpy, x->window, static_cast<unsigned>(width), static_cast<unsigned>(height), 1);
        GC maskGC = XCreateGC(x->dpy, picture->mask, 0, nullptr);
        XSetForeground(x->dpy, maskGC, 1);
        XSetBackground(x->dpy, maskGC, 0);
        XPutImage(x->dpy, picture->mask, maskGC, bits, 0, 0, 0, 0, static_cast<unsigned>(width),
                  static_cast<unsigned>(height));
        XFreeGC(x->dpy, maskGC);
        XDestroyImage(bits);
    }
    // The nk_image owns the Picture until nk_xlib_image_free; the region covers the whole picture
    // with no offset.
    image->handle.ptr = picture;
    image->w = static_cast<unsigned short>(width);
    image->h = static_cast<unsigned short>(height);
    image->region[2] = image->w;
    image->region[3] = image->h;
    return true;
}

bool nk_xlib_load_image_from_memory(struct nk_xlib* x, const void* data, std::size_t size, struct nk_image* image)
{
    if (!image)
        return false;
    *image = {};
    // stb_image takes the size as an int, so larger buffers are refused; 0 channels keeps the
    // file's own count, and the decoded pixels are freed whether or not the conversion works.
    if (!data || size == 0 || size > static_cast<std::size_t>(INT_MAX))
        return false;
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load_from_memory(static_cast<const stbi_uc*>(data), static_cast<int>(size), &width,
                                                  &height, &channels, 0);
    if (!pixels)
        return false;
    const bool made = nk_xlib_image_from_pixels(x, pixels, width, height, channels, image);
    stbi_image_free(pixels);
    return made;
}

void nk_xlib_image_free(struct nk_xlib* x, struct nk_image* image)
{
    // The mask is freed only when a display is given; the image is reset so a second free does
    // nothing.
    if (!image || !image->handle.ptr)
        return;
    Picture* picture = static_cast<Picture*>(image->handle.ptr);
    if (picture->image)
        XDestroyImage(picture->image);
    if (picture->mask != None && x && x->dpy)
        XFreePixmap(x->dpy, picture->mask);
    delete picture;
    *image = {};
}
