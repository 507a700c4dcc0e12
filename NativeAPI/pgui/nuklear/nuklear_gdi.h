#ifndef NK_GDI_H_
#define NK_GDI_H_

// GDI back end of the immediate-mode layer: fonts, input from window messages, drawing of the
// command list into a memory bitmap copied to the window in one piece, and pictures held as
// bitmaps. Every call takes the state record of one window, so any number of windows (one per
// frame) can live side by side.

#include <windows.h>

#include "nuklear.h"

struct GdiFont {
    int height;
    HFONT handle;
    HDC dc; // measures text
    struct nk_user_font nk;
};

struct nk_gdi {
    struct nk_context ctx;
    bool ready;
    HDC window_dc;
    HDC memory_dc;
    HBITMAP bitmap;
    HGDIOBJ previous_bitmap; // what the memory context held before the bitmap
    unsigned int width;
    unsigned int height;
};

// A font of that face and cell height; null when GDI cannot make it.
GdiFont* nk_gdifont_create(const char* name, int size);
void nk_gdifont_del(GdiFont* font);

// Null when the font or the window's context is missing or the bitmap cannot be made.
struct nk_context* nk_gdi_init(struct nk_gdi* gdi, GdiFont* font, HDC window_dc, unsigned int width,
                               unsigned int height);
void nk_gdi_shutdown(struct nk_gdi* gdi);
void nk_gdi_set_font(struct nk_gdi* gdi, GdiFont* font);

// Pointer, buttons, wheel and size changes; answers whether the message was used.
bool nk_gdi_handle_event(struct nk_gdi* gdi, HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Draws the context's commands over the clear colour into the memory bitmap, copies it to the
// window, then clears the context for the next frame.
void nk_gdi_render(struct nk_gdi* gdi, struct nk_color clear);

#endif
