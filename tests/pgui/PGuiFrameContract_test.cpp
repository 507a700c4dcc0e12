// What the frame offers without any window: its colour style, the frame registry and the
// monitor record.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "PGuiFrame.h"
#include "PObjectManager.h"

#include <algorithm>
#include <cstdint>

namespace {

// Packs the channels with red in the lowest byte and alpha in the highest, so rgba(255, 225, 15)
// is 0xFF0FE1FF; alpha defaults to fully opaque.
unsigned rgba(unsigned r, unsigned g, unsigned b, unsigned a = 255)
{
    return r | g << 8 | b << 16 | a << 24;
}

// The keys are sorted first, so the size, first and last checks don't depend on the order keys()
// returns them in.
TEST(GuiStyle, DefaultThemeHasTheTwentyEightOpaqueColours)
{
    const PGuiStyle theme = PGuiFrame::defaultStyle();
    std::vector<unsigned> keys = theme.keys();
    std::sort(keys.begin(), keys.end());
    ASSERT_EQ(keys.size(), 28u);
    EXPECT_EQ(keys.front(), 0u);
    EXPECT_EQ(keys.back(), 27u);
    // The top byte is alpha, so a shift by 24 leaves only it; every default colour must be opaque.
    for (unsigned k : keys)
        EXPECT_EQ(theme.value(k) >> 24, 255u) << k;
    const std::pair<unsigned, unsigned> samples[] = {
        {NK_COLOR_TEXT, rgba(30, 30, 30)},          {NK_COLOR_WINDOW, rgba(230, 230, 230)},
        {NK_COLOR_BORDER, rgba(0, 0, 0)},           {NK_COLOR_BUTTON, rgba(255, 225, 15)},
        {NK_COLOR_BUTTON_HOVER, rgba(250, 230, 140)}, {NK_COLOR_SELECT_ACTIVE, rgba(250, 230, 140)},
        {NK_COLOR_CHART_COLOR_HIGHLIGHT, rgba(255, 0, 0)}, {NK_COLOR_SCROLLBAR_CURSOR_ACTIVE, rgba(160, 160, 160)},
        {NK_COLOR_TAB_HEADER, rgba(180, 180, 180)},
    };
    for (const auto& s : samples)
        EXPECT_EQ(theme.value(s.first), s.second) << s.first;
}

// Values behave as separate copies: a write to b after the copy must leave a's slot 4 and its
// missing slot 5 untouched.
TEST(GuiStyle, CopiesShareUntilOneChanges)
{
    PGuiStyle a;
    EXPECT_TRUE(a.keys().empty());
    // On a key the style lacks, value answers the fallback it is given, here 77.
    EXPECT_EQ(a.value(4, 77), 77u);
    a.setValue(4, rgba(0, 0, 255));
    PGuiStyle b = a;
    b.setValue(4, rgba(1, 2, 3));
    b.setValue(5, rgba(4, 5, 6));
    EXPECT_EQ(a.value(4), rgba(0, 0, 255));
    EXPECT_FALSE(a.contains(5));
    EXPECT_EQ(b.value(4), rgba(1, 2, 3));
    EXPECT_TRUE(b.contains(5));
}

// style() hands out a copy, so changing it leaves the frame's own button colour at the default.
TEST(GuiStyle, FrameStartsWithTheDefaultThemeAndHandsOutCopies)
{
    PGuiFrame frame;
    PGuiStyle copy = frame.style();
    EXPECT_EQ(copy.value(NK_COLOR_BUTTON), rgba(255, 225, 15));
    copy.setValue(NK_COLOR_BUTTON, rgba(0, 0, 255));
    EXPECT_EQ(frame.style().value(NK_COLOR_BUTTON), rgba(255, 225, 15));
}

// The registry answers a frame only while it exists; after its scope ends, its guid finds nothing.
TEST(FrameRegistry, FramesAreFoundByObjectWhileTheyLive)
{
    std::uintptr_t guid = 0;
    {
        PGuiFrame frame;
        guid = frame.guid();
        // 4097 is the type code the frame reports; the test only pins it.
        EXPECT_EQ(frame.type(), 4097);
        EXPECT_EQ(findFrame(guid), &frame);
        // The whole address is the key: where a long has 32 bits, a key cut to them would match
        // an object elsewhere.
        const std::uintptr_t topBit = std::uintptr_t(1) << (sizeof(std::uintptr_t) * 8 - 1);
        EXPECT_EQ(findFrame(guid ^ topBit), nullptr);
        // A frame alive in scope is also known to the object manager.
        EXPECT_TRUE(PObjectManager::isValid(&frame));
    }
    EXPECT_EQ(findFrame(guid), nullptr);
    EXPECT_EQ(registerFrame(nullptr), 2);
}

// A window handle maps to a frame from bindWindow until unbindWindow; before and after, the lookup
// answers null.
TEST(FrameRegistry, WindowsMapToFrames)
{
    PGuiFrame frame;
    EXPECT_EQ(findWindowFrame(0x1234), nullptr);
    bindWindow(0x1234, &frame);
    EXPECT_EQ(findWindowFrame(0x1234), &frame);
    unbindWindow(0x1234);
    EXPECT_EQ(findWindowFrame(0x1234), nullptr);
}

// With no window, geometry is only stored and read back, applyStyle answers false, and hide must
// not open a display connection.
TEST(FrameWithoutWindow, KeepsItsGeometryAndTouchesNoDisplay)
{
    PGuiFrame frame;
    EXPECT_FALSE(frame.isCreated());
    EXPECT_EQ(frame.context(), nullptr);
    EXPECT_FALSE(frame.applyStyle());
    frame.setGeometry(1, 2, 3, 4);
    int x, y, w, h;
    frame.geometry(x, y, w, h);
    EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{1, 2, 3, 4}));
    frame.hide(); // hiding opens nothing
    EXPECT_EQ(frame.nativeHandle().display, nullptr);
}

// A default monitor record is invalid, not primary, has index 0 and empty rectangles.
TEST(MonitorInfo, DefaultIsEmptyAndInvalid)
{
    const PMonitorInfo none;
    EXPECT_FALSE(none.isValid());
    EXPECT_FALSE(none.isPrimary());
    EXPECT_EQ(none.index(), 0);
    EXPECT_EQ(none.geometry().width, 0);
    EXPECT_EQ(none.rect().height, 0);
}

} // namespace
