#ifndef NK_XLIB_H_
#define NK_XLIB_H_

// Xlib back end of the immediate-mode layer: fonts, input from X events, drawing of the
// command list through an off-screen pixmap, and pictures. Every call takes the state record
// of one window, so any number of windows (one per frame) can live side by side.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstddef>

#include "nuklear.h"

struct XFont {
    int ascent;
    int descent;
    int height;
    XFontSet set;        // a font set, drawn as UTF-8 text
    XFontStruct* xfont;  // or a single font, drawn byte by byte
    struct nk_user_font handle;
};

struct nk_xlib {
    struct nk_context ctx;
    bool ready;
    Display* dpy;
    int screen;
    Window window;
    Visual* visual;
    int depth;
    GC gc;
    Pixmap surface;
    unsigned int width;
    unsigned int height;
    XRectangle clip; // the current scissor, inside the surface
};

// Sets the character-type locale from the environment, as font sets and "@im=none" need;
// false when the locale cannot be set, X does not support it or the modifiers are refused.
bool nk_xlib_set_locale();

// Loads the pattern as a font set, else as a single font, else the font "fixed"; null when
// none of them loads.
XFont* nk_xfont_create(Display* dpy, const char* name);
void nk_xfont_del(Display* dpy, XFont* font);

// Null when the locale is not usable (see nk_xlib_set_locale) or the font is missing.
struct nk_context* nk_xlib_init(struct nk_xlib* xlib, XFont* font, Display* dpy, int screen, Window window,
                                unsigned int width, unsigned int height);
void nk_xlib_shutdown(struct nk_xlib* xlib);

// Pointer, buttons, wheel, exposure and size changes; answers whether the event was used.
bool nk_xlib_handle_event(struct nk_xlib* xlib, XEvent* event);

// Draws the context's commands over the clear colour and shows them in the drawable, then
// clears the context for the next frame.
void nk_xlib_render(struct nk_xlib* xlib, Drawable screen, struct nk_color clear);

// Pictures: the pixels are converted to the screen's pixel format; a picture with alpha gets
// a clip mask of its pixels whose alpha is 128 or more. False, with an empty image, when the
// data cannot be used.
bool nk_xlib_image_from_pixels(struct nk_xlib* xlib, const unsigned char* pixels, int width, int height, int channels,
                               struct nk_image* image);
bool nk_xlib_load_image_from_memory(struct nk_xlib* xlib, const void* data, std::size_t size, struct nk_image* image);
void nk_xlib_image_free(struct nk_xlib* xlib, struct nk_image* image);

#endif
