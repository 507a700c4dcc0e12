// Monitors and screen size as a server of its own tells them, and a frame without display.
#include <gtest/gtest.h>

#include "PGuiFrame.h"

#include "../support/XvfbFixture.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Flattens a rectangle as top, left, width, height, so one EXPECT_EQ checks all four fields and
// prints them all on failure.
std::vector<int> rect(const PMonitorRect& r)
{
    return {r.top, r.left, r.width, r.height};
}

TEST(Monitors, OneScreenIsOneMonitor)
{
    // Each test starts its own server, and all of these tests expect a 1280 by 1024 screen from
    // it.
    xvfb::Server server;
    const std::vector<PMonitorInfo> list = PGuiFrame::monitors();
    ASSERT_EQ(list.size(), 1u);
    // Indices start at 1, and the screen's own monitor is not reported as primary.
    EXPECT_EQ(list[0].index(), 1);
    EXPECT_FALSE(list[0].isPrimary());
    EXPECT_TRUE(list[0].isValid());
    EXPECT_EQ(rect(list[0].geometry()), (std::vector<int>{0, 0, 1280, 1024}));
    EXPECT_EQ(rect(list[0].rect()), (std::vector<int>{0, 0, 1280, 1024}));
    EXPECT_EQ(rect(PGuiFrame::screenSize()), (std::vector<int>{0, 0, 1280, 1024}));
}

TEST(Monitors, AddedMonitorIsListedInTheServersOrder)
{
    xvfb::Server server;
    // The argument is width/millimetres x height/millimetres +x+y, so x=100 and y=50 come back as
    // top 50 and left 100 in the expected vector.
    ASSERT_EQ(std::system("xrandr --setmonitor half 640/169x480/127+100+50 none >/dev/null 2>&1"), 0);
    const std::vector<PMonitorInfo> list = PGuiFrame::monitors();
    ASSERT_EQ(list.size(), 2u);
    // Xvfb lists the monitor set by hand before the screen's own.
    EXPECT_EQ(list[0].index(), 1);
    EXPECT_EQ(rect(list[0].geometry()), (std::vector<int>{50, 100, 640, 480}));
    EXPECT_EQ(list[1].index(), 2);
    EXPECT_EQ(rect(list[1].geometry()), (std::vector<int>{0, 0, 1280, 1024}));
    EXPECT_FALSE(list[1].isPrimary());
}

TEST(Monitors, WithoutRandrNoneButTheScreenSizeStill)
{
    // With RANDR switched off no monitors are listed, but the screen size still comes back.
    xvfb::Server server({"-extension", "RANDR"});
    EXPECT_TRUE(PGuiFrame::monitors().empty());
    EXPECT_EQ(rect(PGuiFrame::screenSize()), (std::vector<int>{0, 0, 1280, 1024}));
}

class CountingFrame : public PGuiFrame
{
public:
    // Counts each frame built, so the test can show that showModal never builds one without a
    // display.
    int setupUI() override
    {
        ++frames;
        return 1;
    }
    int frames = 0;
};

TEST(NoDisplay, NothingOpensAndNothingBlocks)
{
    // DISPLAY is restored only after the inner block, so the frame is destroyed while no display
    // is set.
    const char* saved = std::getenv("DISPLAY");
    const std::string display = saved ? saved : "";
    unsetenv("DISPLAY");
    {
        CountingFrame frame;
        EXPECT_FALSE(frame.createWindow());
        frame.showModal();
        EXPECT_EQ(frame.frames, 0);
        const unsigned char bytes[4] = {1, 2, 3, 4};
        struct nk_image picture{};
        EXPECT_FALSE(frame.addImage(picture, bytes, sizeof(bytes), 1, 1, 4));
        EXPECT_FALSE(frame.isCreated());
        EXPECT_TRUE(PGuiFrame::monitors().empty());
        // Without a display the screen size is all zeros.
        EXPECT_EQ(rect(PGuiFrame::screenSize()), (std::vector<int>{0, 0, 0, 0}));
    }
    if (!display.empty())
        setenv("DISPLAY", display.c_str(), 1);
}

} // namespace
