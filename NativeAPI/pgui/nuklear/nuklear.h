#ifndef NK_NUKLEAR_H_
#define NK_NUKLEAR_H_

// A compact immediate-mode GUI layer with the calls and behaviour the dialogs need: windows,
// popups, static row layouts, labels, buttons, selectables, combos, scrolled groups and
// pictures. The interface is described anew each frame; the layer answers input and leaves a
// list of drawing commands for a back end. It draws nothing itself and knows no window system.

typedef int nk_bool;
typedef unsigned char nk_byte;
typedef unsigned int nk_flags;

typedef union {
    void* ptr;
    int id;
} nk_handle;

struct nk_color {
    nk_byte r, g, b, a;
};
struct nk_vec2 {
    float x, y;
};
struct nk_rect {
    float x, y, w, h;
};

// A picture as a back end made it. The X11 back end draws it shifted by region[0] and
// region[1], which is how the dialogs place a picture inside its cell.
struct nk_image {
    nk_handle handle;
    unsigned short w, h;
    unsigned short region[4];
};

typedef float (*nk_text_width_f)(nk_handle font, float height, const char* text, int length);

struct nk_user_font {
    nk_handle userdata;
    float height;
    nk_text_width_f width;
};

enum nk_style_colors {
    NK_COLOR_TEXT,
    NK_COLOR_WINDOW,
    NK_COLOR_HEADER,
    NK_COLOR_BORDER,
    NK_COLOR_BUTTON,
    NK_COLOR_BUTTON_HOVER,
    NK_COLOR_BUTTON_ACTIVE,
    NK_COLOR_TOGGLE,
    NK_COLOR_TOGGLE_HOVER,
    NK_COLOR_TOGGLE_CURSOR,
    NK_COLOR_SELECT,
    NK_COLOR_SELECT_ACTIVE,
    NK_COLOR_SLIDER,
    NK_COLOR_SLIDER_CURSOR,
    NK_COLOR_SLIDER_CURSOR_HOVER,
    NK_COLOR_SLIDER_CURSOR_ACTIVE,
    NK_COLOR_PROPERTY,
    NK_COLOR_EDIT,
    NK_COLOR_EDIT_CURSOR,
    NK_COLOR_COMBO,
    NK_COLOR_CHART,
    NK_COLOR_CHART_COLOR,
    NK_COLOR_CHART_COLOR_HIGHLIGHT,
    NK_COLOR_SCROLLBAR,
    NK_COLOR_SCROLLBAR_CURSOR,
    NK_COLOR_SCROLLBAR_CURSOR_HOVER,
    NK_COLOR_SCROLLBAR_CURSOR_ACTIVE,
    NK_COLOR_TAB_HEADER,
    NK_COLOR_COUNT
};

enum nk_style_header_align { NK_HEADER_LEFT, NK_HEADER_RIGHT };

enum nk_panel_flags {
    NK_WINDOW_BORDER = 1 << 0,
    NK_WINDOW_SCALABLE = 1 << 2,
    NK_WINDOW_CLOSABLE = 1 << 3,
    NK_WINDOW_NO_SCROLLBAR = 1 << 5,
    NK_WINDOW_SCROLL_AUTO_HIDE = 1 << 7,
    NK_WINDOW_SCALE_LEFT = 1 << 9
};

enum nk_popup_type { NK_POPUP_STATIC };
enum nk_layout_format { NK_STATIC };

enum nk_text_align {
    NK_TEXT_ALIGN_LEFT = 0x01,
    NK_TEXT_ALIGN_CENTERED = 0x02,
    NK_TEXT_ALIGN_MIDDLE = 0x10
};
enum nk_text_alignment {
    NK_TEXT_LEFT = NK_TEXT_ALIGN_MIDDLE | NK_TEXT_ALIGN_LEFT,
    NK_TEXT_CENTERED = NK_TEXT_ALIGN_MIDDLE | NK_TEXT_ALIGN_CENTERED
};

enum nk_buttons { NK_BUTTON_LEFT, NK_BUTTON_MIDDLE, NK_BUTTON_RIGHT, NK_BUTTON_MAX };

struct nk_mouse_button {
    nk_bool down;
    unsigned int clicked;       // state changes since nk_input_begin
    struct nk_vec2 clicked_pos; // where the button last went down
};
struct nk_mouse {
    struct nk_mouse_button buttons[NK_BUTTON_MAX];
    struct nk_vec2 pos;
    struct nk_vec2 scroll_delta;
};
struct nk_input {
    struct nk_mouse mouse;
};

struct nk_style_window_header {
    enum nk_style_header_align align;
    struct nk_vec2 padding;
};
struct nk_style_window {
    struct nk_style_window_header header;
    struct nk_vec2 padding;
    struct nk_vec2 group_padding;
    struct nk_vec2 popup_padding;
    struct nk_vec2 combo_padding;
    struct nk_vec2 spacing;
    struct nk_vec2 scrollbar_size;
    struct nk_vec2 scaler_size;
    float border;
    float group_border;
    float popup_border;
    float combo_border;
};
struct nk_style {
    const struct nk_user_font* font;
    struct nk_style_window window;
    struct nk_color colors[NK_COLOR_COUNT];
};

// Drawing commands. Coordinates are floats in window pixels and may lie outside the window
// (a wide row, a scrolled group): back ends clip before converting to their own types.
enum nk_command_type {
    NK_COMMAND_NOP,
    NK_COMMAND_SCISSOR,
    NK_COMMAND_LINE,
    NK_COMMAND_RECT,
    NK_COMMAND_RECT_FILLED,
    NK_COMMAND_TRIANGLE_FILLED,
    NK_COMMAND_TEXT,
    NK_COMMAND_IMAGE
};
struct nk_command {
    enum nk_command_type type;
    struct nk_rect rect;          // scissor, rect, rect filled, image, text box
    struct nk_vec2 points[3];     // line (two), triangle (three)
    float thickness;              // line, rect
    struct nk_color color;        // foreground
    const struct nk_user_font* font;
    const char* text;             // text: length bytes of UTF-8, not terminated
    int length;
    struct nk_image img;
};

struct nk_context_impl;
struct nk_context {
    struct nk_input input;
    struct nk_style style;
    struct nk_context_impl* impl;
};

// Context lifetime.
nk_bool nk_init_default(struct nk_context*, const struct nk_user_font*);
void nk_free(struct nk_context*);
void nk_clear(struct nk_context*);

// Input, between nk_input_begin and nk_input_end once per frame.
void nk_input_begin(struct nk_context*);
void nk_input_motion(struct nk_context*, int x, int y);
void nk_input_button(struct nk_context*, enum nk_buttons, int x, int y, nk_bool down);
void nk_input_scroll(struct nk_context*, struct nk_vec2 value);
void nk_input_end(struct nk_context*);

// Style.
void nk_style_from_table(struct nk_context*, const struct nk_color* table);
void nk_style_set_font(struct nk_context*, const struct nk_user_font*);
struct nk_color nk_rgba(int r, int g, int b, int a);
struct nk_color nk_rgb(int r, int g, int b);
struct nk_rect nk_rect(float x, float y, float w, float h);
struct nk_vec2 nk_vec2(float x, float y);

// Windows and popups. nk_end is called whatever nk_begin answered; nk_popup_end only after
// nk_popup_begin answered true.
nk_bool nk_begin(struct nk_context*, const char* title, struct nk_rect bounds, nk_flags flags);
void nk_end(struct nk_context*);
nk_bool nk_popup_begin(struct nk_context*, enum nk_popup_type, const char* title, nk_flags flags, struct nk_rect bounds);
void nk_popup_end(struct nk_context*);
float nk_window_get_width(const struct nk_context*);
float nk_window_get_height(const struct nk_context*);

// Layout.
void nk_layout_row_static(struct nk_context*, float height, int item_width, int columns);
void nk_layout_row_begin(struct nk_context*, enum nk_layout_format, float height, int columns);
void nk_layout_row_push(struct nk_context*, float width);
void nk_layout_row_end(struct nk_context*);

// Widgets.
void nk_label(struct nk_context*, const char* text, nk_flags alignment);
void nk_label_wrap(struct nk_context*, const char* text);
nk_bool nk_button_label(struct nk_context*, const char* title);
nk_bool nk_selectable_label(struct nk_context*, const char* text, nk_flags alignment, nk_bool* value);
int nk_combo(struct nk_context*, const char** items, int count, int selected, int item_height, struct nk_vec2 size);
void nk_image(struct nk_context*, struct nk_image);

// Groups: nk_group_end only after nk_group_begin answered true.
nk_bool nk_group_begin(struct nk_context*, const char* title, nk_flags flags);
void nk_group_end(struct nk_context*);

// The commands of the frame, in drawing order.
const struct nk_command* nk__begin(struct nk_context*);
const struct nk_command* nk__next(struct nk_context*, const struct nk_command*);
#define nk_foreach(c, ctx) for ((c) = nk__begin(ctx); (c) != 0; (c) = nk__next(ctx, c))

#endif
