/*
 * Implements the nk_ immediate-mode interface. Each frame, input is fed between nk_input_begin and
 * nk_input_end; then each window is built with nk_begin, layout and widget calls, and nk_end,
 * after which nk__begin and nk__next walk the frame's draw commands and nk_clear empties them.
 * State that must last across frames (placement, scroll offsets, the open combo, the modal flag)
 * lives in a map keyed by window title; everything else is rebuilt. Inside a window, panels form a
 * stack (window, then groups, popups and combo lists), each with its clip and current row. Widgets
 * take the next cell of the top panel and write into the window's base list, or into an overlay
 * list that nk_end appends after it.
 */
#include "nuklear.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Kept per window, group and popup across frames; layoutArea clamps the offset before rows are
// placed, and endScrolling refreshes the content height at the panel's end.
struct Scroll
{
    float offset = 0;
    float content = 0; // height of everything laid out in the last frame
};

struct WindowState
{
    struct nk_rect bounds{};
    Scroll scroll;
    std::map<std::string, Scroll> groups;
    std::map<std::string, Scroll> popups;
    // A static popup is modal: while one was shown, the window's own widgets take no input.
    bool popupShown = false;
    // Set while this frame draws a popup; nk_end copies it into popupShown, so a popup shown last
    // frame also blocks widgets drawn before it this frame.
    bool popupShownNow = false;
    // The combo whose list is open (its number in the window's drawing order) and the list's
    // rectangle. The list covers whatever lies under it for the whole frame, also after a
    // click on it closed it.
    int openCombo = -1;
    struct nk_rect comboList{};
    // The rectangle that takes pointer input from non-overlay widgets: last frame's list at
    // nk_begin, this frame's once nk_combo opens one, empty when no list is open.
    struct nk_rect cover{};
};

enum class PanelKind { Window, Popup, Group, ComboList };

// Running state of the current layout row: x advances by each cell's width plus spacing, and index
// counts cells against columns.
struct Row
{
    bool started = false;
    bool pushed = false; // widths come from nk_layout_row_push
    float y = 0;
    float x = 0;
    float height = 0;
    int columns = 0;
    int index = 0;
    // Width of the next cell; in pushed rows it drops to 0 after each cell, so each cell there
    // needs its own nk_layout_row_push.
    float itemWidth = 0;
};

// One entry of the panel stack, stored by value in a vector, so a reference to an entry holds only
// until the next push.
struct Panel
{
    PanelKind kind = PanelKind::Window;
    struct nk_rect bounds{};
    // The visible area: bounds inside the border, less the header, cut to the parent for groups;
    // cells not overlapping it draw and answer nothing.
    struct nk_rect clip{};
    float contentX = 0;
    float contentWidth = 0;
    float contentTop = 0;  // top of the first row, scroll offset applied
    float bottom = 0;      // lowest row end
    float padding = 0;     // vertical padding, counted into the content height
    nk_flags flags = 0;
    bool overlay = false;  // draws into the overlay list and is not covered by popups
    bool hidden = false;   // closed this frame: draws and answers nothing
    Scroll* scroll = nullptr;
    float border = 0;
    Row row;
    // Points at the context's base or overlay list, so closePanel can write the parent's scissor
    // through the parent's own entry.
    std::vector<nk_command>* out = nullptr;
};

// Texts of the frame's commands; chunks are kept between frames and never move.
class TextArena
{
public:
    // Copies the text into the current chunk, or moves on to the next chunk large enough, or adds
    // one of at least 16384 bytes. Example: after reset, with chunks of 16384 and 40000, a
    // 20000-byte text passes over the first and lands at the start of the second. Texts are not
    // zero-terminated; commands carry their length.
    const char* store(const char* text, int length)
    {
        const std::size_t n = static_cast<std::size_t>(length);
        if (m_chunk == m_chunks.size() || m_used + n > m_chunks[m_chunk].size) {
            if (m_chunk < m_chunks.size())
                ++m_chunk;
            while (m_chunk < m_chunks.size() && m_chunks[m_chunk].size < n)
                ++m_chunk;
            if (m_chunk == m_chunks.size())
                m_chunks.push_back(Chunk{std::max<std::size_t>(n, 16384)});
            m_used = 0;
        }
        char* at = m_chunks[m_chunk].data.get() + m_used;
        if (n)
            std::memcpy(at, text, n);
        m_used += n;
        return at;
    }
    // Rewinds without freeing; nk_clear calls it, and texts of earlier commands are overwritten by
    // the next stores.
    void reset()
    {
        m_chunk = 0;
        m_used = 0;
    }

private:
    struct Chunk
    {
        explicit Chunk(std::size_t n) : size(n), data(new char[n]) {}
        std::size_t size;
        std::unique_ptr<char[]> data;
    };
    std::vector<Chunk> m_chunks;
    std::size_t m_chunk = 0;
    std::size_t m_used = 0;
};

} // namespace

// The state behind ctx->impl, made by nk_init_default and deleted by nk_free.
struct nk_context_impl
{
    std::map<std::string, WindowState> windows;
    WindowState* window = nullptr;
    std::vector<Panel> panels;
    std::vector<nk_command> commands; // of the windows ended this frame
    std::vector<nk_command> base;     // of the current window
    std::vector<nk_command> overlay;  // its popups and combo lists, drawn over it
    TextArena texts;
    // Combos met so far in the current window this frame; reset by nk_begin, it gives each combo
    // its id in drawing order.
    int comboCount = 0;
};

namespace {

// Used when nk_style_from_table gets no table; one entry for each colour slot, NK_COLOR_COUNT in
// all.
const nk_color kDefaultColors[NK_COLOR_COUNT] = {
    {20, 20, 20, 255},    {220, 220, 220, 255}, {200, 200, 200, 255}, {90, 90, 90, 255},
    {180, 180, 180, 255}, {195, 195, 195, 255}, {165, 165, 165, 255}, {150, 150, 150, 255},
    {135, 135, 135, 255}, {110, 110, 110, 255}, {220, 220, 220, 255}, {190, 190, 210, 255},
    {190, 190, 190, 255}, {100, 100, 100, 255}, {85, 85, 85, 255},    {70, 70, 70, 255},
    {180, 180, 180, 255}, {235, 235, 235, 255}, {20, 20, 20, 255},    {220, 220, 220, 255},
    {220, 220, 220, 255}, {60, 60, 60, 255},    {255, 0, 0, 255},     {200, 200, 200, 255},
    {150, 150, 150, 255}, {135, 135, 135, 255}, {120, 120, 120, 255}, {190, 190, 190, 255}};

// Half-open: the right and bottom edges are outside, so two rectangles that touch never both
// contain a point.
bool contains(const struct nk_rect& r, struct nk_vec2 p)
{
    return p.x >= r.x && p.x < r.x + r.w && p.y >= r.y && p.y < r.y + r.h;
}

// Disjoint rectangles give zero sizes, not negative ones. Example: {0,0,10,10} and {20,0,5,5} give
// {20,0,0,5}.
struct nk_rect intersect(const struct nk_rect& a, const struct nk_rect& b)
{
    const float x0 = std::max(a.x, b.x);
    const float y0 = std::max(a.y, b.y);
    const float x1 = std::min(a.x + a.w, b.x + b.w);
    const float y1 = std::min(a.y + a.h, b.y + b.h);
    return {x0, y0, std::max(0.f, x1 - x0), std::max(0.f, y1 - y0)};
}

// Strict comparisons: rectangles that only share an edge do not overlap.
bool overlaps(const struct nk_rect& a, const struct nk_rect& b)
{
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// Insets every side by the same amount, with the sizes floored at 0.
struct nk_rect shrink(const struct nk_rect& r, float by)
{
    return {r.x + by, r.y + by, std::max(0.f, r.w - 2 * by), std::max(0.f, r.h - 2 * by)};
}

// Null when there is no panel or the top one was closed this frame, so widget calls after a
// clicked close mark draw nothing.
Panel* current(nk_context* ctx)
{
    if (!ctx || !ctx->impl || ctx->impl->panels.empty())
        return nullptr;
    Panel* p = &ctx->impl->panels.back();
    return p->hidden ? nullptr : p;
}

float fontHeight(const nk_context* ctx)
{
    return ctx->style.font ? ctx->style.font->height : 0.f;
}

float textWidth(const nk_context* ctx, const char* text, int length)
{
    const nk_user_font* f = ctx->style.font;
    // Without a font or width callback every text measures 0, so layout still runs.
    if (!f || !f->width || length <= 0)
        return 0.f;
    return f->width(f->userdata, f->height, text, length);
}

// Steps over one UTF-8 character by skipping its continuation bytes (10xxxxxx), stopping at
// length.
int nextGlyph(const char* text, int length, int at)
{
    ++at;
    while (at < length && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
        ++at;
    return at;
}

// The longest start of the text, in whole characters, that fits the width.
int fitLength(const nk_context* ctx, const char* text, int length, float width, float* fitted)
{
    const float whole = textWidth(ctx, text, length);
    if (whole <= width) {
        *fitted = whole;
        return length;
    }
    // Too wide as a whole: characters are measured one at a time. Example: width 10 and characters
    // 4 wide fit two (8), since a third would reach 12.
    int n = 0;
    float used = 0;
    while (n < length) {
        const int next = nextGlyph(text, length, n);
        const float w = textWidth(ctx, text + n, next - n);
        if (used + w > width)
            break;
        used += w;
        n = next;
    }
    *fitted = used;
    return n;
}

// A scissor applies to every later command in its list, which is why closePanel writes the
// parent's clip again.
void scissor(std::vector<nk_command>& out, struct nk_rect r)
{
    nk_command c{};
    c.type = NK_COMMAND_SCISSOR;
    c.rect = r;
    out.push_back(c);
}

void fillRect(std::vector<nk_command>& out, struct nk_rect r, nk_color color)
{
    nk_command c{};
    c.type = NK_COMMAND_RECT_FILLED;
    c.rect = r;
    c.color = color;
    out.push_back(c);
}

void strokeRect(std::vector<nk_command>& out, struct nk_rect r, float thickness, nk_color color)
{
    // Zero thickness emits nothing, so a panel without a border gets no outline.
    if (thickness <= 0)
        return;
    nk_command c{};
    c.type = NK_COMMAND_RECT;
    c.rect = r;
    c.thickness = thickness;
    c.color = color;
    out.push_back(c);
}

void line(std::vector<nk_command>& out, struct nk_vec2 a, struct nk_vec2 b, nk_color color)
{
    nk_command c{};
    c.type = NK_COMMAND_LINE;
    c.points[0] = a;
    c.points[1] = b;
    c.thickness = 1;
    c.color = color;
    out.push_back(c);
}

void triangle(std::vector<nk_command>& out, struct nk_vec2 a, struct nk_vec2 b, struct nk_vec2 c3,
              nk_color color)
{
    nk_command c{};
    c.type = NK_COMMAND_TRIANGLE_FILLED;
    c.points[0] = a;
    c.points[1] = b;
    c.points[2] = c3;
    c.color = color;
    out.push_back(c);
}

// The text is copied into the frame's arena, so the command does not point into the caller's
// string; empty text, or no font, emits nothing.
void text(nk_context* ctx, std::vector<nk_command>& out, float x, float y, const char* s, int length, float width,
          nk_color color)
{
    if (length <= 0 || !ctx->style.font)
        return;
    nk_command c{};
    c.type = NK_COMMAND_TEXT;
    c.rect = {x, y, width, fontHeight(ctx)};
    c.color = color;
    c.font = ctx->style.font;
    c.text = ctx->impl->texts.store(s, length);
    c.length = length;
    out.push_back(c);
}

// One line of text in a box, cut to the box's width, placed as the alignment says.
void alignedText(nk_context* ctx, std::vector<nk_command>& out, struct nk_rect box, const char* s, nk_flags alignment,
                 nk_color color)
{
    if (!s || box.w <= 0)
        return;
    float w = 0;
    const int n = fitLength(ctx, s, static_cast<int>(std::strlen(s)), box.w, &w);
    float x = box.x;
    // Centred text starts half the spare width in; any other alignment starts at the box's left
    // edge.
    if (alignment & NK_TEXT_ALIGN_CENTERED)
        x = box.x + (box.w - w) / 2;
    // Always centred vertically. Example: a box 20 high and a font 12 high put the text 4 below
    // the top.
    const float y = box.y + (box.h - fontHeight(ctx)) / 2;
    text(ctx, out, x, y, s, n, w, color);
}

// Starts a row below the current one; an empty row still takes its height.
void newRow(const nk_context* ctx, Panel& p, float height, int columns, bool pushed, float itemWidth)
{
    Row& row = p.row;
    // The first row starts at contentTop; each later one starts below the previous row plus the
    // vertical spacing. Example: a row at y 30, 20 high, with spacing 4, is followed at 54.
    const float y = row.started ? row.y + row.height + ctx->style.window.spacing.y : p.contentTop;
    row = Row{};
    row.started = true;
    row.pushed = pushed;
    row.y = y;
    row.x = p.contentX;
    row.height = height;
    row.columns = std::max(1, columns);
    row.itemWidth = itemWidth;
    // bottom keeps the lowest row end, which endScrolling turns into the content height.
    p.bottom = std::max(p.bottom, y + height);
}

// The next cell of the current row; a full row continues in a new one of the same kind.
struct nk_rect allocCell(const nk_context* ctx, Panel& p)
{
    Row& row = p.row;
    // Without a layout call: one full-width row, as high as the font plus twice the window's
    // vertical padding.
    if (!row.started)
        newRow(ctx, p, fontHeight(ctx) + 2 * ctx->style.window.padding.y, 1, false, p.contentWidth);
    else if (row.index >= row.columns)
        newRow(ctx, p, row.height, row.columns, row.pushed, row.itemWidth);
    const float w = std::max(0.f, row.itemWidth);
    const struct nk_rect r{row.x, row.y, w, row.height};
    row.x += w + ctx->style.window.spacing.x;
    ++row.index;
    // A pushed width holds for one cell only.
    if (row.pushed)
        row.itemWidth = 0;
    return r;
}

// The current panel with its next cell; null without a panel or when the cell lies outside
// what the panel shows, so that nothing is drawn or answered for it.
Panel* visibleCell(nk_context* ctx, struct nk_rect* cell)
{
    Panel* p = current(ctx);
    if (!p)
        return nullptr;
    *cell = allocCell(ctx, *p);
    return overlaps(*cell, p->clip) ? p : nullptr;
}

// True for widgets outside the overlay while a popup is shown this frame or was last frame;
// interact then gives them no input.
bool rom(const nk_context* ctx, const Panel& p)
{
    const WindowState* w = ctx->impl->window;
    return !p.overlay && w && (w->popupShown || w->popupShownNow);
}

struct Interaction
{
    bool hover = false;
    bool down = false;    // the left button is held after going down here
    bool clicked = false; // it went down and came up here within this frame's input
};

// How the pointer treats a widget: only the visible part of it counts, nothing under an
// open combo list or behind a modal popup.
Interaction interact(const nk_context* ctx, const Panel& p, struct nk_rect r)
{
    Interaction result;
    if (rom(ctx, p))
        return result;
    // Only the part of the widget inside the panel's clip reacts to the pointer.
    const struct nk_rect visible = intersect(r, p.clip);
    const nk_mouse& m = ctx->input.mouse;
    const WindowState* w = ctx->impl->window;
    const bool covered = !p.overlay && w && contains(w->cover, m.pos);
    if (covered || !contains(visible, m.pos))
        return result;
    const nk_mouse_button& b = m.buttons[NK_BUTTON_LEFT];
    result.hover = true;
    const bool pressedHere = contains(visible, b.clicked_pos);
    result.down = b.down && pressedHere;
    // A click needs the press to have been here too. Example: a press here in the last frame and a
    // release this frame give clicked 1 and down 0, which counts.
    result.clicked = b.clicked > 0 && !b.down && pressedHere;
    return result;
}

// A title bar with a close mark for closable panels; answers false when the mark was clicked.
bool header(nk_context* ctx, Panel& p, const char* title, std::vector<nk_command>& out)
{
    const nk_style_window& s = ctx->style.window;
    // The bar is the font height plus four vertical paddings; the mark is a square of the bar
    // height less two paddings. Example: font 12, padding 4: bar 28, mark 20.
    const float h = fontHeight(ctx) + 4 * s.header.padding.y;
    const struct nk_rect bar{p.bounds.x, p.bounds.y, p.bounds.w, h};
    const float mark = h - 2 * s.header.padding.y;
    const bool right = s.header.align == NK_HEADER_RIGHT;
    const struct nk_rect close{right ? bar.x + bar.w - s.header.padding.x - mark : bar.x + s.header.padding.x,
                               bar.y + s.header.padding.y, mark, mark};
    // The hit test uses a copy clipped to the bar, so the mark reacts only within the header.
    Panel probe = p;
    probe.clip = bar;
    // Answered before anything is drawn, so a closed window or popup leaves no header behind.
    if (interact(ctx, probe, close).clicked)
        return false;
    fillRect(out, bar, ctx->style.colors[NK_COLOR_HEADER]);
    const nk_color ink = ctx->style.colors[NK_COLOR_TEXT];
    const float inset = mark / 4;
    line(out, {close.x + inset, close.y + inset}, {close.x + mark - inset, close.y + mark - inset}, ink);
    line(out, {close.x + mark - inset, close.y + inset}, {close.x + inset, close.y + mark - inset}, ink);
    const float titleX = right ? bar.x + s.header.padding.x : close.x + mark + s.header.padding.x;
    const struct nk_rect titleBox{titleX, bar.y, std::max(0.f, bar.w - mark - 3 * s.header.padding.x), h};
    alignedText(ctx, out, titleBox, title, NK_TEXT_LEFT, ink);
    // The layout area starts below the header.
    p.clip.y += h;
    p.clip.h = std::max(0.f, p.clip.h - h);
    return true;
}

// Sets a panel's layout area inside its clip, with the scroll offset and a scrollbar's room.
void layoutArea(const nk_context* ctx, Panel& p, struct nk_vec2 padding)
{
    const bool scrolls = p.scroll && !(p.flags & NK_WINDOW_NO_SCROLLBAR);
    if (scrolls) {
        // The offset is clamped against last frame's content height, since this frame's is known
        // only at the end. Example: content 300 in a clip 200 high caps the offset at 100.
        p.scroll->offset = std::min(p.scroll->offset, std::max(0.f, p.scroll->content - p.clip.h));
        p.scroll->offset = std::max(0.f, p.scroll->offset);
    }
    const float bar = scrolls ? ctx->style.window.scrollbar_size.x : 0.f;
    p.contentX = p.clip.x + padding.x;
    // Room for the scrollbar is kept whenever the panel scrolls, even if the content fits.
    p.contentWidth = std::max(0.f, p.clip.w - 2 * padding.x - bar);
    p.padding = padding.y;
    // Scrolling moves the rows up by the offset; the clip stays where it is.
    p.contentTop = p.clip.y + padding.y - (scrolls ? p.scroll->offset : 0.f);
    p.bottom = p.contentTop;
}

// At a panel's end: remembers its content height, scrolls it by the wheel when the pointer
// is over it, and draws its scrollbar when the content does not fit.
void endScrolling(nk_context* ctx, Panel& p, std::vector<nk_command>& out)
{
    if (!p.scroll || (p.flags & NK_WINDOW_NO_SCROLLBAR))
        return;
    Scroll& s = *p.scroll;
    // Rows plus the padding above and below. Example: rows ending 150 below contentTop with
    // padding 4 give 158.
    s.content = p.bottom - p.contentTop + 2 * p.padding;
    const float visible = p.clip.h;
    const float most = std::max(0.f, s.content - visible);
    const Interaction over = interact(ctx, p, p.clip);
    struct nk_vec2& wheel = ctx->input.mouse.scroll_delta;
    if (over.hover && wheel.y != 0) {
        // A positive wheel value lowers the offset, toward the top; one unit moves a tenth of the
        // visible height, 20 in a panel 200 high.
        s.offset -= wheel.y * visible * 0.1f;
        wheel.y = 0; // the innermost panel under the pointer takes the wheel
    }
    s.offset = std::min(std::max(0.f, s.offset), most);
    if (most <= 0 || ((p.flags & NK_WINDOW_SCROLL_AUTO_HIDE) && !over.hover))
        return;
    const float barW = ctx->style.window.scrollbar_size.x;
    const struct nk_rect track{p.clip.x + p.clip.w - barW, p.clip.y, barW, visible};
    fillRect(out, track, ctx->style.colors[NK_COLOR_SCROLLBAR]);
    // The thumb's share of the track is the visible share of the content, at least as tall as the
    // bar is wide. Example: visible 200, content 800, bar 10: a thumb of 50 travels 150 as the
    // offset goes from 0 to 600.
    const float thumbH = std::max(barW, visible * visible / s.content);
    const struct nk_rect thumb{track.x, track.y + (visible - thumbH) * (s.offset / most), barW, thumbH};
    const bool onThumb = contains(thumb, ctx->input.mouse.pos);
    fillRect(out, thumb,
             ctx->style.colors[onThumb ? NK_COLOR_SCROLLBAR_CURSOR_HOVER : NK_COLOR_SCROLLBAR_CURSOR]);
}

// A child panel of the current one, drawing into the same list or the overlay list.
Panel& openPanel(nk_context* ctx, PanelKind kind, struct nk_rect bounds, nk_flags flags, float border, bool overlay,
                 Scroll* scroll)
{
    Panel p;
    p.kind = kind;
    p.bounds = bounds;
    p.flags = flags;
    p.border = border;
    p.overlay = overlay;
    p.scroll = scroll;
    // Overlay panels draw into the overlay list, which nk_end appends after the base, so they
    // paint over the window.
    p.out = overlay ? &ctx->impl->overlay : &ctx->impl->base;
    p.clip = shrink(bounds, border);
    ctx->impl->panels.push_back(p);
    // The reference is to the vector's back and holds only until the next openPanel.
    return ctx->impl->panels.back();
}

void closePanel(nk_context* ctx)
{
    nk_context_impl& impl = *ctx->impl;
    impl.panels.pop_back();
    // Restores the parent's clip in its list; otherwise the child's scissor would still apply to
    // what the parent draws next.
    if (!impl.panels.empty() && !impl.panels.back().hidden)
        scissor(*impl.panels.back().out, impl.panels.back().clip);
}

} // namespace

nk_bool nk_init_default(struct nk_context* ctx, const struct nk_user_font* font)
{
    if (!ctx)
        return 0;
    *ctx = nk_context{};
    ctx->impl = new nk_context_impl;
    nk_style_window& w = ctx->style.window;
    // All sizes are in pixels; the close mark defaults to the right end of the header.
    w.header.align = NK_HEADER_RIGHT;
    w.header.padding = {4, 4};
    w.padding = {4, 4};
    w.group_padding = {4, 4};
    w.popup_padding = {4, 4};
    w.combo_padding = {4, 4};
    w.spacing = {4, 4};
    w.scrollbar_size = {10, 10};
    w.scaler_size = {16, 16};
    w.border = 2;
    w.group_border = 1;
    w.popup_border = 1;
    w.combo_border = 1;
    nk_style_from_table(ctx, nullptr);
    ctx->style.font = font;
    return 1;
}

void nk_free(struct nk_context* ctx)
{
    if (!ctx)
        return;
    delete ctx->impl;
    // Nulling impl makes the calls that check it return early afterwards.
    ctx->impl = nullptr;
}

void nk_clear(struct nk_context* ctx)
{
    if (!ctx || !ctx->impl)
        return;
    // Drops the frame's commands and rewinds the text arena, while the per-window state kept by
    // title survives; it belongs after the commands are drawn and before the next frame's windows.
    nk_context_impl& impl = *ctx->impl;
    impl.commands.clear();
    impl.base.clear();
    impl.overlay.clear();
    impl.panels.clear();
    impl.texts.reset();
    impl.window = nullptr;
}

void nk_input_begin(struct nk_context* ctx)
{
    if (!ctx)
        return;
    nk_mouse& m = ctx->input.mouse;
    // clicked counts changes within one input batch, so it restarts each frame while down keeps
    // the held state; the wheel also adds up only within a frame.
    for (nk_mouse_button& b : m.buttons)
        b.clicked = 0;
    m.scroll_delta = {0, 0};
}

void nk_input_motion(struct nk_context* ctx, int x, int y)
{
    if (ctx)
        ctx->input.mouse.pos = {static_cast<float>(x), static_cast<float>(y)};
}

void nk_input_button(struct nk_context* ctx, enum nk_buttons button, int x, int y, nk_bool down)
{
    if (!ctx || button < 0 || button >= NK_BUTTON_MAX)
        return;
    nk_mouse_button& b = ctx->input.mouse.buttons[button];
    // A repeated report of the same state is ignored, so clicked counts real changes only.
    if ((b.down != 0) == (down != 0))
        return;
    b.down = down ? 1 : 0;
    ++b.clicked;
    // Only a press records clicked_pos; interact compares it with a widget to tell where the click
    // began.
    if (down)
        b.clicked_pos = {static_cast<float>(x), static_cast<float>(y)};
    ctx->input.mouse.pos = {static_cast<float>(x), static_cast<float>(y)};
}

void nk_input_scroll(struct nk_context* ctx, struct nk_vec2 value)
{
    if (!ctx)
        return;
    // Several wheel events in one batch add up; endScrolling takes the vertical part.
    ctx->input.mouse.scroll_delta.x += value.x;
    ctx->input.mouse.scroll_delta.y += value.y;
}

void nk_input_end(struct nk_context*)
{
    // Widgets read the input as it stands; nothing to settle.
}

void nk_style_from_table(struct nk_context* ctx, const struct nk_color* table)
{
    if (!ctx)
        return;
    // A given table must hold NK_COLOR_COUNT colours; null restores the defaults.
    std::copy(table ? table : kDefaultColors, (table ? table : kDefaultColors) + NK_COLOR_COUNT, ctx->style.colors);
}

void nk_style_set_font(struct nk_context* ctx, const struct nk_user_font* font)
{
    if (ctx)
        ctx->style.font = font;
}

struct nk_color nk_rgba(int r, int g, int b, int a)
{
    // Components out of range are clamped. Example: nk_rgba(300, -5, 128, 255) gives 255, 0, 128,
    // 255.
    auto clamp = [](int v) { return static_cast<nk_byte>(std::min(255, std::max(0, v))); };
    return {clamp(r), clamp(g), clamp(b), clamp(a)};
}

struct nk_color nk_rgb(int r, int g, int b)
{
    return nk_rgba(r, g, b, 255);
}

struct nk_rect nk_rect(float x, float y, float w, float h)
{
    return {x, y, w, h};
}

struct nk_vec2 nk_vec2(float x, float y)
{
    return {x, y};
}

nk_bool nk_begin(struct nk_context* ctx, const char* title, struct nk_rect bounds, nk_flags flags)
{
    if (!ctx || !ctx->impl || !title)
        return 0;
    nk_context_impl& impl = *ctx->impl;
    // Windows are found by title, so two windows with one title share placement and scroll.
    auto found = impl.windows.find(title);
    if (found == impl.windows.end()) {
        found = impl.windows.emplace(title, WindowState{}).first;
        found->second.bounds = bounds; // later frames keep the first placement
    }
    WindowState& w = found->second;
    impl.window = &w;
    impl.comboCount = 0;
    // Whatever is left of a window not ended is dropped; only nk_end moves commands into the
    // frame.
    impl.panels.clear();
    impl.base.clear();
    impl.overlay.clear();
    w.popupShownNow = false;
    // Until a combo opens its list this frame, last frame's list still covers the widgets under
    // it, so a click on the list is not also taken by them.
    w.cover = w.openCombo >= 0 ? w.comboList : nk_rect(0, 0, 0, 0);

    const float border = (flags & NK_WINDOW_BORDER) ? ctx->style.window.border : 0.f;
    Panel& p = openPanel(ctx, PanelKind::Window, w.bounds, flags, border, false, &w.scroll);
    // The first scissor and the background cover the whole window with its header; after layout
    // the clip narrows to the content.
    scissor(impl.base, w.bounds);
    fillRect(impl.base, w.bounds, ctx->style.colors[NK_COLOR_WINDOW]);
    // A clicked close mark hides the window this frame: its panel stays, marked hidden, so widget
    // calls find no current panel, and nk_end emits nothing of it.
    if ((flags & NK_WINDOW_CLOSABLE) && !header(ctx, p, title, impl.base)) {
        p.hidden = true;
        return 0;
    }
    layoutArea(ctx, p, ctx->style.window.padding);
    scissor(impl.base, p.clip);
    return 1;
}

void nk_end(struct nk_context* ctx)
{
    if (!ctx || !ctx->impl || ctx->impl->panels.empty())
        return;
    nk_context_impl& impl = *ctx->impl;
    impl.panels.resize(1); // a group or popup left open ends with its window
    Panel& p = impl.panels.back();
    WindowState& w = *impl.window;
    if (!p.hidden) {
        // The scrollbar comes first, then the outer clip, so the scaler and the border on the
        // bounds are not cut by the content clip.
        endScrolling(ctx, p, impl.base);
        scissor(impl.base, p.bounds);
        if (p.flags & NK_WINDOW_SCALABLE) {
            const struct nk_vec2 size = ctx->style.window.scaler_size;
            const struct nk_rect& b = p.bounds;
            const float y = b.y + b.h - p.border;
            // The scaler triangle sits in the bottom-left corner with NK_WINDOW_SCALE_LEFT, else
            // bottom-right, inside the border.
            if (p.flags & NK_WINDOW_SCALE_LEFT) {
                const float x = b.x + p.border;
                triangle(impl.base, {x, y}, {x, y - size.y}, {x + size.x, y}, ctx->style.colors[NK_COLOR_TEXT]);
            } else {
                const float x = b.x + b.w - p.border;
                triangle(impl.base, {x, y}, {x, y - size.y}, {x - size.x, y}, ctx->style.colors[NK_COLOR_TEXT]);
            }
        }
        strokeRect(impl.base, p.bounds, p.border, ctx->style.colors[NK_COLOR_BORDER]);
        // The overlay follows the base, so popups and combo lists paint over their window; windows
        // follow one another in nk_end order.
        impl.commands.insert(impl.commands.end(), impl.base.begin(), impl.base.end());
        impl.commands.insert(impl.commands.end(), impl.overlay.begin(), impl.overlay.end());
    }
    // Combos get ids 0, 1, ... in drawing order. Example: an open id 3 after only 2 combos were
    // drawn closes it.
    if (w.openCombo >= impl.comboCount)
        w.openCombo = -1; // its combo was not drawn this frame
    // Carries this frame's popup flag into the next frame, where rom blocks window widgets drawn
    // before the popup.
    w.popupShown = w.popupShownNow;
    impl.base.clear();
    impl.overlay.clear();
    impl.panels.clear();
    impl.window = nullptr;
}

nk_bool nk_popup_begin(struct nk_context* ctx, enum nk_popup_type, const char* title, nk_flags flags,
                       struct nk_rect bounds)
{
    Panel* parent = current(ctx);
    if (!parent || !title)
        return 0;
    nk_context_impl& impl = *ctx->impl;
    // Popup bounds are relative to the window's top-left. Example: a window at (100,50) and bounds
    // at (10,20) put the popup at (110,70).
    const struct nk_rect origin = impl.panels.front().bounds;
    const struct nk_rect r{origin.x + bounds.x, origin.y + bounds.y, bounds.w, bounds.h};
    // Popup scroll is kept per title in the window's state.
    Scroll* scroll = &impl.window->popups[title];
    Panel& p = openPanel(ctx, PanelKind::Popup, r, flags, ctx->style.window.popup_border, true, scroll);
    // The close mark is tested before anything is drawn, so a closed popup leaves no trace.
    std::vector<nk_command> drawn;
    scissor(drawn, r);
    fillRect(drawn, r, ctx->style.colors[NK_COLOR_WINDOW]);
    if ((flags & NK_WINDOW_CLOSABLE) && !header(ctx, p, title, drawn)) {
        impl.panels.pop_back();
        return 0;
    }
    // Only a popup that stays open makes the window modal, now and, through nk_end, next frame.
    impl.window->popupShownNow = true;
    impl.overlay.insert(impl.overlay.end(), drawn.begin(), drawn.end());
    layoutArea(ctx, p, ctx->style.window.popup_padding);
    scissor(impl.overlay, p.clip);
    return 1;
}

void nk_popup_end(struct nk_context* ctx)
{
    Panel* p = current(ctx);
    // Ignored unless the top panel is a popup, so a group left open inside it keeps the popup open
    // until nk_end.
    if (!p || p->kind != PanelKind::Popup)
        return;
    endScrolling(ctx, *p, ctx->impl->overlay);
    scissor(ctx->impl->overlay, p->bounds);
    strokeRect(ctx->impl->overlay, p->bounds, p->border, ctx->style.colors[NK_COLOR_BORDER]);
    closePanel(ctx);
}

namespace {

// The innermost window or popup: groups are parts of their window.
const Panel* windowPanel(const nk_context* ctx)
{
    if (!ctx || !ctx->impl)
        return nullptr;
    for (auto it = ctx->impl->panels.rbegin(); it != ctx->impl->panels.rend(); ++it)
        if (it->kind == PanelKind::Window || it->kind == PanelKind::Popup)
            return &*it;
    return nullptr;
}

} // namespace

float nk_window_get_width(const struct nk_context* ctx)
{
    const Panel* p = windowPanel(ctx);
    // Inside a popup this is the popup's width; 0 outside any window.
    return p ? p->bounds.w : 0;
}

float nk_window_get_height(const struct nk_context* ctx)
{
    const Panel* p = windowPanel(ctx);
    return p ? p->bounds.h : 0;
}

void nk_layout_row_static(struct nk_context* ctx, float height, int item_width, int columns)
{
    if (Panel* p = current(ctx))
        newRow(ctx, *p, height, columns, false, static_cast<float>(item_width));
}

void nk_layout_row_begin(struct nk_context* ctx, enum nk_layout_format, float height, int columns)
{
    if (Panel* p = current(ctx))
        newRow(ctx, *p, height, columns, true, 0);
}

void nk_layout_row_push(struct nk_context* ctx, float width)
{
    if (Panel* p = current(ctx))
        p->row.itemWidth = width;
}

void nk_layout_row_end(struct nk_context*)
{
    // The next layout call starts a new row; nothing to close.
}

void nk_label(struct nk_context* ctx, const char* s, nk_flags alignment)
{
    struct nk_rect r;
    if (Panel* p = visibleCell(ctx, &r))
        alignedText(ctx, *p->out, r, s, alignment, ctx->style.colors[NK_COLOR_TEXT]);
}

void nk_label_wrap(struct nk_context* ctx, const char* s)
{
    struct nk_rect r;
    Panel* p = visibleCell(ctx, &r);
    if (!p || !s)
        return;
    const int length = static_cast<int>(std::strlen(s));
    const float h = fontHeight(ctx);
    const nk_color ink = ctx->style.colors[NK_COLOR_TEXT];
    float y = r.y;
    int at = 0;
    // Lines are one font height apart and stop at the cell's bottom; text below that is not drawn.
    while (at < length && y + h <= r.y + r.h) {
        // Take characters while they fit; break after the last blank, or mid-word when a
        // word alone is wider than the line; a line holds at least one character.
        int end = at;
        int lastBlank = -1;
        float used = 0;
        bool newline = false;
        while (end < length) {
            if (s[end] == '\n') {
                newline = true;
                break;
            }
            if (s[end] == ' ')
                lastBlank = end;
            const int next = nextGlyph(s, length, end);
            const float w = textWidth(ctx, s + end, next - end);
            if (used + w > r.w && end > at)
                break;
            used += w;
            end = next;
        }
        int next = end;
        // The line breaks at the last blank only when one came after its start, else mid-word.
        // Example: "aa bbbb" with room for five characters shows "aa" and goes on at "bbbb".
        if (!newline && end < length && lastBlank > at) {
            end = lastBlank;
            next = lastBlank + 1;
        } else if (newline) {
            next = end + 1;
        }
        int shown = end;
        // Blanks at the end of a line are not drawn.
        while (shown > at && s[shown - 1] == ' ')
            --shown;
        if (shown > at)
            text(ctx, *p->out, r.x, y, s + at, shown - at, textWidth(ctx, s + at, shown - at), ink);
        y += h;
        at = next;
        // Blanks at the start of a wrapped line are skipped; after a newline they are kept.
        while (!newline && at < length && s[at] == ' ')
            ++at;
    }
}

nk_bool nk_button_label(struct nk_context* ctx, const char* title)
{
    struct nk_rect r;
    Panel* p = visibleCell(ctx, &r);
    if (!p)
        return 0;
    const Interaction in = interact(ctx, *p, r);
    const nk_color* colors = ctx->style.colors;
    // The pressed colour while the button is held, the hover colour while the pointer is over it.
    const nk_color bg = in.down ? colors[NK_COLOR_BUTTON_ACTIVE] : in.hover ? colors[NK_COLOR_BUTTON_HOVER]
                                                                            : colors[NK_COLOR_BUTTON];
    fillRect(*p->out, r, bg);
    strokeRect(*p->out, r, 1, colors[NK_COLOR_BORDER]);
    alignedText(ctx, *p->out, shrink(r, 2), title, NK_TEXT_CENTERED, colors[NK_COLOR_TEXT]);
    // True once, in the frame whose release ends a click that began on the button.
    return in.clicked ? 1 : 0;
}

nk_bool nk_selectable_label(struct nk_context* ctx, const char* s, nk_flags alignment, nk_bool* value)
{
    struct nk_rect r;
    Panel* p = visibleCell(ctx, &r);
    if (!p || !value)
        return 0;
    const nk_bool before = *value;
    // A click toggles the value before drawing, so the new state shows this frame; the answer
    // tells whether it changed.
    if (interact(ctx, *p, r).clicked)
        *value = *value ? 0 : 1;
    const nk_color* colors = ctx->style.colors;
    fillRect(*p->out, r, colors[*value ? NK_COLOR_SELECT_ACTIVE : NK_COLOR_SELECT]);
    alignedText(ctx, *p->out, shrink(r, 2), s, alignment, colors[NK_COLOR_TEXT]);
    return before != *value;
}

int nk_combo(struct nk_context* ctx, const char** items, int count, int selected, int item_height, struct nk_vec2 size)
{
    Panel* p = current(ctx);
    if (!p || !items || count <= 0)
        return selected;
    nk_context_impl& impl = *ctx->impl;
    WindowState& w = *impl.window;
    // The id is taken before the visibility test, so a hidden combo does not shift the ids of
    // later ones.
    const int id = impl.comboCount++;
    const struct nk_rect r = allocCell(ctx, *p);
    // A combo out of view closes its list.
    if (!overlaps(r, p->clip)) {
        if (w.openCombo == id)
            w.openCombo = -1;
        return selected;
    }
    const Interaction in = interact(ctx, *p, r);
    // The open combo's id lives in the window, so its list stays open across frames; a click on
    // the box toggles it.
    bool open = w.openCombo == id;
    if (in.clicked)
        open = !open;

    const nk_color* colors = ctx->style.colors;
    std::vector<nk_command>& out = *p->out;
    fillRect(out, r, colors[NK_COLOR_COMBO]);
    strokeRect(out, r, ctx->style.window.combo_border, colors[NK_COLOR_BORDER]);
    // The arrow takes a square at the right, as wide as the box is high, or the box's width if
    // that is smaller.
    const float arrow = std::min(r.h, r.w);
    const struct nk_rect label{r.x + 4, r.y, std::max(0.f, r.w - arrow - 4), r.h};
    if (selected >= 0 && selected < count)
        alignedText(ctx, out, label, items[selected], NK_TEXT_LEFT, colors[NK_COLOR_TEXT]);
    const float ax = r.x + r.w - arrow;
    triangle(out, {ax + arrow * 0.3f, r.y + r.h * 0.4f}, {ax + arrow * 0.7f, r.y + r.h * 0.4f},
             {ax + arrow * 0.5f, r.y + r.h * 0.6f}, colors[NK_COLOR_TEXT]);
    if (!open) {
        if (w.openCombo == id)
            w.openCombo = -1;
        return selected;
    }

    // The list hangs below the combo, over whatever lies there, as tall as its items need.
    const struct nk_vec2 pad = ctx->style.window.combo_padding;
    const float border = ctx->style.window.combo_border;
    // Enough room for every item with spacing, padding and border, but no more than size.y.
    // Example: 3 items of 20, spacing 4, padding 4, border 1: 72 + 8 + 2 = 82.
    const float needed = count * (item_height + ctx->style.window.spacing.y) + 2 * pad.y + 2 * border;
    const struct nk_rect list{r.x, r.y + r.h, size.x, std::min(size.y, needed)};
    const nk_mouse_button& left = ctx->input.mouse.buttons[NK_BUTTON_LEFT];
    // A press happened this frame: two changes or more, or one that left the button down.
    const bool pressedNow = left.clicked > 1 || (left.clicked > 0 && left.down);
    const bool pressedElsewhere = pressedNow && !contains(list, left.clicked_pos) && !contains(r, left.clicked_pos);
    // A press outside both the box and the list closes the list without a choice.
    if (pressedElsewhere) {
        w.openCombo = -1;
        return selected;
    }
    w.openCombo = id;
    w.comboList = list;
    // Covering with this frame's list keeps widgets drawn after the combo from taking clicks under
    // it.
    w.cover = list;

    // The list has no scroll state, so items past its bottom are skipped.
    Panel& lp = openPanel(ctx, PanelKind::ComboList, list, NK_WINDOW_NO_SCROLLBAR, border, true, nullptr);
    std::vector<nk_command>& lo = impl.overlay;
    scissor(lo, list);
    fillRect(lo, list, colors[NK_COLOR_WINDOW]);
    strokeRect(lo, list, border, colors[NK_COLOR_BORDER]);
    layoutArea(ctx, lp, pad);
    scissor(lo, lp.clip);
    int result = selected;
    for (int i = 0; i < count; ++i) {
        Panel& cur = impl.panels.back();
        // Each item gets its own one-column row, item_height high.
        newRow(ctx, cur, static_cast<float>(item_height), 1, false, cur.contentWidth);
        const struct nk_rect item = allocCell(ctx, cur);
        if (!overlaps(item, cur.clip))
            continue;
        // Items are overlay panels, so neither the cover nor a shown popup blocks them.
        const Interaction hit = interact(ctx, cur, item);
        fillRect(lo, item, colors[hit.hover ? NK_COLOR_BUTTON_HOVER : NK_COLOR_WINDOW]);
        alignedText(ctx, lo, shrink(item, 2), items[i], NK_TEXT_LEFT, colors[NK_COLOR_TEXT]);
        // A click picks the item and closes the list; the new index is answered this frame.
        if (hit.clicked) {
            result = i;
            w.openCombo = -1;
        }
    }
    closePanel(ctx);
    return result;
}

void nk_image(struct nk_context* ctx, struct nk_image img)
{
    struct nk_rect r;
    Panel* p = visibleCell(ctx, &r);
    if (!p)
        return;
    // The command carries the whole cell rectangle with the image; fitting the image to it is up
    // to whoever draws the commands.
    nk_command c{};
    c.type = NK_COMMAND_IMAGE;
    c.rect = r;
    c.img = img;
    p->out->push_back(c);
}

nk_bool nk_group_begin(struct nk_context* ctx, const char* title, nk_flags flags)
{
    struct nk_rect r;
    Panel* parent = visibleCell(ctx, &r);
    if (!parent || !title)
        return 0;
    nk_context_impl& impl = *ctx->impl;
    // Group scroll is kept per title within the window.
    Scroll* scroll = &impl.window->groups[title];
    const float border = (flags & NK_WINDOW_BORDER) ? ctx->style.window.group_border : 0.f;
    // A group inside a popup or a combo list draws into the overlay too.
    const bool overlay = parent->overlay;
    // Copied before openPanel, whose push may move the parent's entry.
    const struct nk_rect parentClip = parent->clip;
    fillRect(*parent->out, r, ctx->style.colors[NK_COLOR_WINDOW]);
    Panel& p = openPanel(ctx, PanelKind::Group, r, flags, border, overlay, scroll);
    // Cut to the parent's clip, so a group partly in view neither draws nor answers outside it.
    p.clip = intersect(p.clip, parentClip);
    layoutArea(ctx, p, ctx->style.window.group_padding);
    scissor(*p.out, p.clip);
    return 1;
}

void nk_group_end(struct nk_context* ctx)
{
    Panel* p = current(ctx);
    if (!p || p->kind != PanelKind::Group)
        return;
    endScrolling(ctx, *p, *p->out);
    // Copied before closePanel pops it; the border is stroked after the parent's clip is restored,
    // so the outline on the bounds is not cut by the group's own clip.
    const Panel group = *p;
    closePanel(ctx);
    strokeRect(*group.out, group.bounds, group.border, ctx->style.colors[NK_COLOR_BORDER]);
}

const struct nk_command* nk__begin(struct nk_context* ctx)
{
    if (!ctx || !ctx->impl || ctx->impl->commands.empty())
        return nullptr;
    // Commands of every window ended since the last nk_clear, in nk_end order.
    return ctx->impl->commands.data();
}

const struct nk_command* nk__next(struct nk_context* ctx, const struct nk_command* cmd)
{
    if (!ctx || !ctx->impl || !cmd)
        return nullptr;
    const std::vector<nk_command>& all = ctx->impl->commands;
    // cmd must point into this list, since the next index comes from the pointer difference.
    const std::size_t next = static_cast<std::size_t>(cmd - all.data()) + 1;
    return next < all.size() ? &all[next] : nullptr;
}
