/*
 * Keeps a process-wide, mutex-guarded registry of frames by guid and of native windows bound to
 * frames. It also gives PGuiFrame its base behaviour: position and size through geometry, input
 * bracketing and styling of its nk_context, and clipboard copies. A frame registers itself on
 * construction and leaves the registry in its destructor, so a destroyed frame is no longer found.
 * Styles are stored as packed colors per slot and reach the context only through applyStyle.
 */
#include "PGuiFrame.h"

#include "PError.h"
#include "PGuiFrame_p.h"
#include "clip/clip.h"

#include <mutex>
#include <string>
#include <unordered_map>

namespace {

struct Registry
{
    std::mutex mutex;
    std::unordered_map<std::uintptr_t, PGuiFrame*> frames;
    std::unordered_map<std::uintptr_t, PGuiFrame*> windows;
};

Registry& registry()
{
    // A function-local static is built on first use, so the registry exists before the first frame
    // registers.
    static Registry r;
    return r;
}

unsigned packColor(unsigned r, unsigned g, unsigned b)
{
    // Red is in the low byte, then green, then blue, with alpha 255 on top: packColor(1, 2, 3) is
    // 0xFF030201.
    return r | g << 8 | b << 16 | 255u << 24;
}

} // namespace

// A PError with code 0 counts as a close request; any other error or exception does not. Call this
// only while an exception is being handled, because with none the bare throw calls std::terminate.
bool isCloseRequest()
{
    try {
        throw;
    } catch (const PError& error) {
        return error.code() == 0;
    } catch (...) {
        return false;
    }
}

int registerFrame(PGuiFrame* frame)
{
    // A null frame is refused with 2; otherwise the result is 0.
    if (!frame)
        return 2;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // A frame with an already registered guid replaces the earlier entry.
    r.frames[frame->guid()] = frame;
    return 0;
}

void unregisterFrame(PGuiFrame* frame)
{
    if (!frame)
        return;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.frames.erase(frame->guid());
}

PGuiFrame* findFrame(std::uintptr_t guid)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.frames.find(guid);
    // The pointer is not owned and is valid only while that frame lives.
    return it == r.frames.end() ? nullptr : it->second;
}

void bindWindow(std::uintptr_t window, PGuiFrame* frame)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Binding a window again moves it to the new frame.
    r.windows[window] = frame;
}

void unbindWindow(std::uintptr_t window)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.windows.erase(window);
}

PGuiFrame* findWindowFrame(std::uintptr_t window)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.windows.find(window);
    return it == r.windows.end() ? nullptr : it->second;
}

PGuiFrame::PGuiFrame(int param) : PObject(Type), d(new PGuiFramePrivate(param))
{
    d->native.reset(newFrameNative());
    d->style = defaultStyle();
    // Registered last, once the native part and the style are in place.
    registerFrame(this);
}

PGuiFrame::~PGuiFrame()
{
    // The window goes first and d last, so everything that runs on the frame still has its private
    // data.
    destroyWindow();
    unregisterFrame(this);
    delete d;
}

void PGuiFrame::setPosition(int x, int y)
{
    int ox = 0, oy = 0, width = 0, height = 0;
    // Reads the current size so that only the origin changes.
    geometry(ox, oy, width, height);
    setGeometry(x, y, width, height);
}

void PGuiFrame::setSize(int width, int height)
{
    int x = 0, y = 0, ow = 0, oh = 0;
    geometry(x, y, ow, oh);
    setGeometry(x, y, width, height);
}

void PGuiFrame::position(int& x, int& y)
{
    int width = 0, height = 0;
    geometry(x, y, width, height);
}

void PGuiFrame::size(int& width, int& height)
{
    int x = 0, y = 0;
    geometry(x, y, width, height);
}

void PGuiFrame::beginInput()
{
    // Without a context, the input calls do nothing.
    if (d->context)
        nk_input_begin(d->context);
}

void PGuiFrame::endInput()
{
    if (d->context)
        nk_input_end(d->context);
}

void PGuiFrame::extraHook() {}

void PGuiFrame::onFrame() {}

int PGuiFrame::setupUI()
{
    return 1;
}

void PGuiFrame::show()
{
    setVisible(true);
}

void PGuiFrame::hide()
{
    setVisible(false);
}

nk_context* PGuiFrame::context() const
{
    return d->context;
}

PGuiStyle PGuiFrame::defaultStyle()
{
    // One RGB triple per nk color slot; packColor adds full alpha.
    static const unsigned char theme[NK_COLOR_COUNT][3] = {
        {30, 30, 30},    {230, 230, 230}, {230, 230, 230}, {0, 0, 0},       {255, 225, 15},  {250, 230, 140},
        {255, 225, 15},  {150, 150, 150}, {120, 120, 120}, {175, 175, 175}, {230, 230, 230}, {250, 230, 140},
        {190, 190, 190}, {80, 80, 80},    {70, 70, 70},    {60, 60, 60},    {175, 175, 175}, {230, 230, 230},
        {0, 0, 0},       {230, 230, 230}, {230, 230, 230}, {45, 45, 45},    {255, 0, 0},     {180, 180, 180},
        {140, 140, 140}, {150, 150, 150}, {160, 160, 160}, {180, 180, 180}};
    PGuiStyle style;
    for (unsigned slot = 0; slot < NK_COLOR_COUNT; ++slot)
        style.setValue(slot, packColor(theme[slot][0], theme[slot][1], theme[slot][2]));
    return style;
}

PGuiStyle PGuiFrame::style() const
{
    return d->style;
}

void PGuiFrame::setStyle(const PGuiStyle& style)
{
    // The style is stored even when applyStyle returns false, so a later applyStyle puts it into
    // effect.
    d->style = style;
    applyStyle();
}

bool PGuiFrame::applyStyle()
{
    if (!d->context)
        return false;
    const PGuiStyle theme = defaultStyle();
    nk_color table[NK_COLOR_COUNT] = {};
    // Walks the default's slots, so every slot gets a color: the frame's own where it is set,
    // otherwise the default.
    for (unsigned slot : theme.keys()) {
        if (slot >= NK_COLOR_COUNT)
            continue;
        const unsigned c = d->style.value(slot, theme.value(slot));
        // Unpacks in the reverse order of packColor.
        table[slot] = nk_rgba(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, (c >> 24) & 0xFF);
    }
    nk_style_from_table(d->context, table);
    return true;
}

bool PGuiFrame::copyToClipboard(const PByteArray& bytes)
{
    // The explicit size keeps zero bytes inside the data.
    return clip::set_text(std::string(reinterpret_cast<const char*>(bytes.constData()), bytes.size()));
}
