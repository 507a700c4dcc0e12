// The frame and its X11 back end against a private X server: pixels are read back from the
// screen (and kept as PNG files under screenshots/), the pointer is driven through XTest.
#include <gtest/gtest.h>

#include "PError.h"
#include "PGuiFrame.h"
#include "PXErrorHandler_p_lin_x11.h"

#include "../support/DepthProbe.h"
#include "../support/ProcessCounts.h"
#include "../support/WindowManagers.h"
#include "../support/XvfbFixture.h"

#include <X11/Xatom.h>
#include <atomic>
#include <stb/stb_image_write.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Created by the environment before any test and deleted after the last one.
xvfb::Server* g_server = nullptr;

class XvfbEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // The back end takes the character type from the environment: under the C locale a
        // font set has no Cyrillic.
        unsetenv("LC_ALL");
        // LC_CTYPE is unset too, since it takes precedence over LANG for the character type.
        unsetenv("LC_CTYPE");
        setenv("LANG", "C.UTF-8", 1);
        // Started before any fixture opens its own connection in its constructor.
        g_server = new xvfb::Server;
        // The result is ignored, so a folder left by an earlier run is fine.
        mkdir("screenshots", 0755);
    }
    void TearDown() override
    {
        delete g_server;
        g_server = nullptr;
    }
};

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

// Under X11, the area outside the toolkit window shows 30,30,30.
const std::string kBackground = "30,30,30";
const std::string kWindow = "230,230,230";
const std::string kButton = "255,225,15";
const std::string kHover = "250,230,140";

// Besides counting setupUI calls, it lets a test run code in onFrame through frameHook; tick calls
// onFrame between endInput and render.
class TestFrame : public PGuiFrame
{
public:
    int setupUI() override
    {
        ++frames;
        if (ui)
            ui(context());
        return 1;
    }

    void onFrame() override
    {
        if (frameHook)
            frameHook();
    }

    std::function<void(nk_context*)> ui;
    std::function<void()> frameHook;
    int frames = 0;
};

// A 108 x 108 picture as PNG bytes: the colour given, alpha 255.
std::vector<unsigned char> png(unsigned char r, unsigned char g, unsigned char b, int side = 108)
{
    std::vector<unsigned char> pixels;
    for (int i = 0; i < side * side; ++i)
        pixels.insert(pixels.end(), {r, g, b, 255});
    std::vector<unsigned char> bytes;
    // The writer may call back more than once, and each chunk is appended to the vector; its
    // return value is ignored.
    stbi_write_png_to_func(
        [](void* out, void* data, int size) {
            auto* b = static_cast<unsigned char*>(data);
            static_cast<std::vector<unsigned char>*>(out)->insert(static_cast<std::vector<unsigned char>*>(out)->end(), b, b + size);
        },
        &bytes, side, side, 4, pixels.data(), side * 4);
    return bytes;
}

// Another client of the server: takes screenshots and drives the pointer.
class Frame : public ::testing::Test
{
protected:
    // A second connection, separate from the frame's own, so screenshots, faked input and destroy
    // requests come from another client.
    Frame() : display(XOpenDisplay(nullptr)) {}
    ~Frame() override { XCloseDisplay(display); }

    // What the modal loop does for one frame, then waits until the server has drawn it.
    void tick(PGuiFrame& frame)
    {
        // Events are read from the frame's own connection, the one its window was made on.
        Display* own = static_cast<Display*>(frame.nativeHandle().display);
        frame.beginInput();
        // XPending reports queued events without blocking, so the loop takes only what has already
        // arrived.
        while (XPending(own) > 0) {
            XEvent event;
            XNextEvent(own, &event);
            frame.handleEvent(&event);
        }
        frame.endInput();
        frame.onFrame();
        frame.render();
        // XSync waits until the server has handled every request of the frame, drawing included,
        // so a screenshot sees the finished frame.
        XSync(own, False);
    }

    // Lets injected input reach the frame: a few frames, a little apart.
    void settle(PGuiFrame& frame)
    {
        // Syncing the test's connection first makes the server process the faked input before the
        // frame reads its events.
        XSync(display, False);
        for (int i = 0; i < 5; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            tick(frame);
        }
    }

    void moveTo(int x, int y)
    {
        // Screen -1 asks XTest for the current screen.
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XSync(display, False);
    }

    void click(PGuiFrame& frame, int x, int y, unsigned button = 1)
    {
        moveTo(x, y);
        XTestFakeButtonEvent(display, button, True, CurrentTime);
        XTestFakeButtonEvent(display, button, False, CurrentTime);
        settle(frame);
    }

    xvfb::Screenshot shot(const std::string& name)
    {
        // Captures the 800 x 600 area at the origin, the default window size, and saves it as
        // suite.test.name.png.
        xvfb::Screenshot screen(display, 0, 0, 800, 600);
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        screen.savePng("screenshots/" + std::string(test->test_suite_name()) + "." + test->name() + "." + name + ".png");
        return screen;
    }

    // Whether the frame's window is on screen, once the server has everything the frame sent.
    bool mapped(PGuiFrame& frame)
    {
        // Syncs the frame's connection so that any map or unmap it has sent reaches the server
        // before the query.
        XSync(static_cast<Display*>(frame.nativeHandle().display), False);
        return mapped(static_cast<Window>(frame.nativeHandle().window));
    }

    bool mapped(Window window)
    {
        XWindowAttributes attributes;
        // IsViewable needs the window and all its ancestors mapped; a window that is gone fails
        // the query and counts as not mapped.
        return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
    }

    // The frame's modal loop on a thread of its own, once its window is mapped (5 s at most).
    std::future<void> showModalMapped(PGuiFrame& frame)
    {
        // The handle is read on the test thread before the loop starts.
        const Window window = static_cast<Window>(frame.nativeHandle().window);
        // The future's destructor waits for the loop, so a test that stops early still blocks
        // until showModal returns.
        auto loop = std::async(std::launch::async, [&frame] { frame.showModal(); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Polls every 5 ms and gives up after 5 s either way; the caller checks whether the window
        // was mapped.
        while (!mapped(window) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return loop;
    }

    Display* display;
};

// The toolkit window of the checks below: 600 x 400 at (0, 0) with a border of 2, so rows
// start at (6, 6) and are 4 apart.
//   label (6, 6, 200, 30)             button (210, 6, 200, 30)
//   selectable (6, 40, 200, 25)       combo (210, 40, 200, 25)
//   group of 100 lines (6, 69, 300, 200)   picture cell (310, 69, 300, 200)
//   Russian label (6, 273, 300, 30)
struct Demo
{
    void draw(nk_context* ctx)
    {
        if (nk_begin(ctx, "demo", nk_rect(0, 0, 600, 400), NK_WINDOW_BORDER | NK_WINDOW_NO_SCROLLBAR)) {
            nk_layout_row_static(ctx, 30, 200, 2);
            nk_label(ctx, "Label", NK_TEXT_LEFT);
            if (nk_button_label(ctx, "Button"))
                ++buttonFires;
            nk_layout_row_static(ctx, 25, 200, 2);
            nk_selectable_label(ctx, "Selectable", NK_TEXT_LEFT, &selectableFlag);
            static const char* items[] = {"first", "second", "third"};
            combo = nk_combo(ctx, items, 3, combo, 25, nk_vec2(200, 200));
            nk_layout_row_static(ctx, 200, 300, 2);
            // The group scrolls its 100 rows of 18 px, with a scrollbar that hides itself when not
            // needed.
            if (nk_group_begin(ctx, "lines", NK_WINDOW_BORDER | NK_WINDOW_SCROLL_AUTO_HIDE)) {
                for (std::size_t i = 0; i < lines.size(); ++i) {
                    nk_layout_row_static(ctx, 18, 250, 1);
                    const std::string text = "line " + std::to_string(i);
                    nk_selectable_label(ctx, text.c_str(), NK_TEXT_LEFT, &lines[i]);
                }
                nk_group_end(ctx);
            }
            // The picture fills the second cell of the 200-high row.
            nk_image(ctx, picture);
            nk_layout_row_static(ctx, 30, 300, 1);
            nk_label(ctx, "Проверочный код", NK_TEXT_LEFT);
        }
        nk_end(ctx);
    }

    int buttonFires = 0;
    int selectableFlag = 0;
    int combo = 0;
    // One selected flag per line; the scroll test reads them to see which line a click reached.
    std::vector<int> lines = std::vector<int>(100, 0);
    struct nk_image picture{};
};

class DemoFrame : public Frame
{
protected:
    void SetUp() override
    {
        frame.ui = [this](nk_context* ctx) { demo.draw(ctx); };
        const std::vector<unsigned char> red = png(255, 0, 0);
        // Zero dimensions make addImage decode the PNG and take its 108 x 108 size.
        ASSERT_TRUE(frame.addImage(demo.picture, red.data(), red.size(), 0, 0, 0));
        // Moves the pointer into the 800 x 600 area but outside the toolkit window before showing,
        // so nothing is hovered.
        moveTo(790, 590);
        frame.show();
        settle(frame);
    }
    // Runs before the members are destroyed, so the frame that made the picture still exists.
    void TearDown() override { frame.freeImage(demo.picture); }

    TestFrame frame;
    Demo demo;
};

TEST_F(DemoFrame, DrawsTheThemeAroundAndInsideTheToolkitWindow)
{
    const auto screen = shot("drawn");
    EXPECT_EQ(screen.at(700, 500), kBackground) << "outside the toolkit window";
    EXPECT_EQ(screen.at(500, 350), kWindow) << "inside it";
    EXPECT_EQ(screen.at(213, 9), kButton) << "the button";
    EXPECT_EQ(screen.at(320, 80), "255,0,0") << "the picture";
    // More than 20 text-coloured pixels in the Russian label's row need a font set with Cyrillic,
    // which the UTF-8 locale above provides.
    EXPECT_GT(screen.count("30,30,30", 6, 273, 300, 30), 20) << "the Russian label's text";

    // With the pointer over the button, the button changes to the theme's hover colour.
    moveTo(300, 20);
    settle(frame);
    EXPECT_EQ(shot("hover").at(213, 9), kHover) << "the button under the pointer";
}

TEST_F(DemoFrame, StyleWithOnlyTheButtonSlotChangedGivesABlueButton)
{
    PGuiStyle style;
    // Blue with full alpha, in the same packing as rgba: red in the low byte.
    style.setValue(NK_COLOR_BUTTON, 0u | 0u << 8 | 255u << 16 | 255u << 24);
    frame.setStyle(style);
    // Settling redraws the window in the new style before the shot.
    settle(frame);
    const auto screen = shot("blue");
    EXPECT_EQ(screen.at(213, 9), "0,0,255");
    EXPECT_EQ(screen.at(500, 350), kWindow);
    EXPECT_EQ(screen.at(700, 500), kBackground);
}

TEST_F(DemoFrame, ClicksReachButtonSelectableAndCombo)
{
    // The second settle checks that the press and release count as a single fire.
    click(frame, 300, 21);
    settle(frame);
    EXPECT_EQ(demo.buttonFires, 1);

    // The selectable spans (6, 40, 200, 25), so (100, 52) toggles its flag to 1.
    click(frame, 100, 52);
    EXPECT_EQ(demo.selectableFlag, 1);

    // The list opens below the combo: its items start at y = 66 + 4, 29 apart.
    click(frame, 300, 52);
    shot("combo open");
    // Item 1 spans y = 99 to 128, so y = 110 chooses the second item, index 1.
    click(frame, 250, 110);
    EXPECT_EQ(demo.combo, 1);
    // Where the open list was, the window colour shows again.
    EXPECT_EQ(shot("combo chosen").at(260, 110), kWindow) << "the list has closed";
}

TEST_F(DemoFrame, WheelScrollsTheGroupSoItsTopShowsALaterLine)
{
    // The pointer rests over the group, which spans (6, 69) to (306, 269), so the wheel scrolls
    // it.
    moveTo(150, 150);
    for (int i = 0; i < 5; ++i) {
        // Button 5 is the X wheel's downward notch: five presses and releases scroll by 5 x 19.8 =
        // 99 px.
        XTestFakeButtonEvent(display, 5, True, CurrentTime);
        XTestFakeButtonEvent(display, 5, False, CurrentTime);
    }
    settle(frame);
    // The click at y = 77 lands near the top of the group's view and selects whatever line is now
    // there.
    click(frame, 150, 77);
    shot("scrolled");
    // Five notches of a tenth of 198 px: the line at the top is line 4.
    EXPECT_EQ(demo.lines[0], 0);
    EXPECT_EQ(demo.lines[4], 1);
}

TEST_F(DemoFrame, PictureMovesWithItsFirstRegionValue)
{
    // The first red pixel on row 100, scanning x from 300 to 499; -1 if none.
    auto leftEdge = [](const xvfb::Screenshot& screen) {
        for (int x = 300; x < 500; ++x)
            if (screen.at(x, 100) == "255,0,0")
                return x;
        return -1;
    };
    const int before = leftEdge(shot("region 0"));
    // The region is changed after the picture was added; the next frames draw with it.
    demo.picture.region[0] = 20;
    settle(frame);
    const int after = leftEdge(shot("region 20"));
    // The picture cell starts at x = 310, so the image starts there, and 20 px further right after
    // the change.
    EXPECT_EQ(before, 310);
    EXPECT_EQ(after, before + 20);
}

// A closable popup at (100, 100, 300, 200) whose title bar is the font's height plus 16.
TEST_F(Frame, PopupCloseMarkMakesPopupBeginAnswerFalse)
{
    TestFrame frame;
    bool open = true;
    std::vector<bool> answers;
    frame.ui = [&](nk_context* ctx) {
        if (nk_begin(ctx, "w", nk_rect(0, 0, 600, 400), NK_WINDOW_NO_SCROLLBAR)) {
            // Set on every frame inside the window, so the popup's header puts its close mark on
            // the right.
            ctx->style.window.header.align = NK_HEADER_RIGHT;
            if (open) {
                const bool shown =
                    nk_popup_begin(ctx, NK_POPUP_STATIC, "Help", NK_WINDOW_CLOSABLE, nk_rect(100, 100, 300, 200));
                // Records each frame's answer; once the popup is closed, open is false and no more
                // answers are added, so the last one stays false.
                answers.push_back(shown);
                if (shown)
                    nk_popup_end(ctx);
                else
                    open = false;
            }
        }
        nk_end(ctx);
    };
    moveTo(790, 590);
    frame.show();
    settle(frame);
    ASSERT_FALSE(answers.empty());
    EXPECT_TRUE(answers.back());
    // The title bar is the font height plus 16 and the mark is 8 px less; for a font 13 px high,
    // bar = 29 and mark = 21, so the click lands at (386, 114).
    const int bar = static_cast<int>(frame.context()->style.font->height) + 16;
    const int mark = bar - 8;
    shot("open");
    click(frame, 100 + 300 - 4 - mark / 2, 104 + mark / 2);
    shot("closed");
    EXPECT_FALSE(open);
    EXPECT_FALSE(answers.back());
}

TEST_F(Frame, WindowWithoutStoredSizeIs800By600AtTheOrigin)
{
    struct Case
    {
        int x, y, width, height;
        int ex, ey, ew, eh;
    } cases[] = {{50, 60, 0, 300, 0, 0, 800, 600}, {50, 60, 300, 0, 0, 0, 800, 600}, {10, 20, 300, 200, 10, 20, 300, 200}};
    for (const Case& c : cases) {
        TestFrame frame;
        frame.setGeometry(c.x, c.y, c.width, c.height);
        ASSERT_TRUE(frame.createWindow());
        int x, y, w, h;
        frame.geometry(x, y, w, h);
        EXPECT_EQ(x, c.ex);
        EXPECT_EQ(y, c.ey);
        EXPECT_EQ(w, c.ew);
        EXPECT_EQ(h, c.eh);
    }
}

TEST_F(Frame, PositionAndSizeEachKeepTheOtherHalf)
{
    TestFrame frame;
    // Before the window exists, setPosition and setSize only change the stored halves.
    frame.setGeometry(10, 20, 300, 200);
    frame.setPosition(40, 50);
    frame.setSize(320, 240);
    int x, y, w, h;
    frame.geometry(x, y, w, h);
    EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{40, 50, 320, 240}));
    ASSERT_TRUE(frame.createWindow());
    // On the live window, setPosition keeps the size.
    frame.setPosition(5, 6);
    frame.size(w, h);
    frame.position(x, y);
    EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{5, 6, 320, 240}));
    frame.setSize(0, 0); // no size: X would refuse it, so only the place may change
    frame.geometry(x, y, w, h);
    EXPECT_EQ((std::vector<int>{w, h}), (std::vector<int>{320, 240}));
}

TEST_F(Frame, CloseRequestFromAnotherClientEndsShowModalAndUnmaps)
{
    TestFrame frame;
    frame.ui = [&](nk_context*) {
        // A close request at frame 500 stops a runaway loop, so the frames < 500 check shows that
        // the client message ended it.
        if (frame.frames > 500)
            throw PError(0, PString("test safety stop"));
    };
    ASSERT_TRUE(frame.createWindow());
    const Window window = static_cast<Window>(frame.nativeHandle().window);
    auto loop = showModalMapped(frame);
    ASSERT_TRUE(mapped(window));

    // WM_DELETE_WINDOW is sent from the test's connection, as a window manager's close would come.
    xvfb::sendClientMessage(display, window, "WM_PROTOCOLS", "WM_DELETE_WINDOW");
    XSync(display, False);
    // If the loop doesn't end within 5 s, the assertion returns and the future's destructor still
    // waits for the safety stop.
    ASSERT_EQ(loop.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // get rethrows anything showModal threw.
    loop.get();
    EXPECT_LT(frame.frames, 500);
    EXPECT_FALSE(mapped(frame));
    EXPECT_TRUE(frame.isCreated()) << "the window stays for a later showModal";
}

// A handler the host installs while another connection of ours is open (the clipboard's after a
// copy) and that keeps every error for itself: the requests that name the destroyed window fail
// on the frame's connection alone.
TEST_F(Frame, DestroyedByAnotherClientUnderAHandlerThatKeepsErrorsEndsShowModal)
{
    Display* clipboard = XOpenDisplay(nullptr);
    ASSERT_NE(clipboard, nullptr);
    // The second connection's errors are watched the way the host's would be; forgetXErrors undoes
    // this after the connection closes.
    watchXErrors(clipboard);
    {
        // Records every X error that reaches the host's handler; take hands over what it recorded.
        xvfb::HostErrorHandler keeping;
        TestFrame frame;
        frame.ui = [&](nk_context*) {
            if (frame.frames > 200)
                throw PError(0, PString("test safety stop"));
        };
        ASSERT_TRUE(frame.createWindow());
        const Window window = static_cast<Window>(frame.nativeHandle().window);
        auto loop = showModalMapped(frame);
        EXPECT_TRUE(mapped(window));
        // Destroyed from the test's connection, so only the frame's connection meets the failing
        // requests.
        XDestroyWindow(display, window);
        XSync(display, False);
        EXPECT_EQ(loop.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        loop.get();
        EXPECT_LT(frame.frames, 200) << "the loop went on until its safety stop";
        // Tearing down a window already destroyed must still keep its errors away from the host's
        // handler.
        frame.destroyWindow();
        EXPECT_TRUE(keeping.take().empty()) << "the frame's errors reached the host's handler";
    }
    XCloseDisplay(clipboard);
    forgetXErrors(clipboard);
}

// What the modal loop meets while it runs: in its third frame on its own thread (its own work,
// or a library's on its connection), or from another client once that frame has run. Neither the
// host's handler nor a library's trap meets any of the frame's errors.
TEST_F(Frame, OnlyTheWindowGoingEndsTheModalLoop)
{
    const struct
    {
        const char* name;
        std::function<void(Display* own, Window window)> inFrame;
        std::function<void(Display* other, Window window)> fromOther;
        bool ends;
    } cases[] = {
        {"the window manager's close request", nullptr,
         [&](Display* other, Window window) { xvfb::sendClientMessage(other, window, "WM_PROTOCOLS", "WM_DELETE_WINDOW"); },
         true},
        {"another client destroys the window", nullptr, [](Display* other, Window window) { XDestroyWindow(other, window); },
         true},
        {"destroyed while the frame no longer hears of its structure: the requests that name it fail",
         [](Display* own, Window window) {
             XSelectInput(own, window, 0xFD4F);
             XSync(own, False);
         },
         [](Display* other, Window window) { XDestroyWindow(other, window); }, true},
        {"a request of the frame's connection that names something else fails",
         [](Display* own, Window) {
             XDestroyWindow(own, 0x7ffffff0); // no such window
             XSync(own, False);
         },
         nullptr, false},
        {"a library probes missing depths under its own trap", [](Display* own, Window) { xvfb::DepthProbe::run(own); },
         nullptr, false},
        {"another client's message of another kind", nullptr,
         [&](Display* other, Window window) { xvfb::sendClientMessage(other, window, "KESTRUNE_TEST_MESSAGE", "WM_DELETE_WINDOW"); },
         false},
    };
    // One host handler spans every case; each case checks and empties it with take.
    xvfb::HostErrorHandler host;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset per case, so each case counts only the errors that reached the library's trap
        // during it.
        xvfb::DepthProbe::counted = 0;
        // Cases that should end get a far stop of 500; the others stop at 12, so frames equal to
        // 12 shows that nothing ended them earlier.
        const int stop = c.ends ? 500 : 12; // the frame's own safety stop
        // Atomic because the loop thread increments it while the test thread polls it.
        std::atomic<int> frames{0};
        TestFrame frame;
        ASSERT_TRUE(frame.createWindow());
        Display* own = static_cast<Display*>(frame.nativeHandle().display);
        const Window window = static_cast<Window>(frame.nativeHandle().window);
        frame.ui = [&](nk_context*) {
            const int n = ++frames;
            if (n == 3 && c.inFrame)
                c.inFrame(own, window);
            if (n >= stop)
                throw PError(0, PString("test safety stop"));
        };
        // Answers showModal's result, which every case expects to be true.
        auto loop = std::async(std::launch::async, [&frame] { return frame.showModal(); });
        if (c.fromOther) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            // Waits up to 10 s for the frame's third frame before the other client acts.
            while (frames < 3 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            c.fromOther(display, window);
            XSync(display, False);
        }
        ASSERT_EQ(loop.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_TRUE(loop.get()) << "the window was on screen";
        if (c.ends)
            EXPECT_LT(frames, stop) << "the loop went on until its safety stop";
        else
            EXPECT_EQ(frames, stop) << "the loop ended before its safety stop";
        // Errors of the frame's connection must never reach the trap the DepthProbe installs.
        EXPECT_EQ(xvfb::DepthProbe::counted, 0) << "errors that reached the library's trap";
        frame.destroyWindow();
        EXPECT_TRUE(host.take().empty()) << "the frame's errors reached the host's handler";
    }
}

// showModal answers by what became of the window, not by whether a manager mapped it: closed,
// by the user through the manager or by the frame itself, it answers true, mapped or not; gone
// without a close, only if it had been on screen; not made, false.
TEST_F(Frame, ShowModalAnswersWhetherTheWindowWasClosedOrOnScreen)
{
    // restore() runs after every case, including those that unset DISPLAY or set LC_ALL.
    const xvfb::WindowlessCase restore;
    const struct
    {
        const char* name;
        bool held; // a window manager keeps the window unmapped
        std::function<void(TestFrame&)> before; // the frame made, its window not yet shown
        std::function<void(TestFrame&)> inFrame; // in the frame's third frame
        std::function<void(xvfb::WindowManager&, Window)> fromOther; // once that frame has run
        int closeAt; // the frame that closes the window
        bool answer;
        bool inSetupUI = false; // inFrame runs while the frame describes itself, not before
    } cases[] = {
        {"shown, then closed", false, nullptr, nullptr, nullptr, 3, true},
        {"closed in its first frame", false, nullptr, nullptr, nullptr, 1, true},
        {"destroyed by another client before it was shown", false,
         [this](TestFrame& frame) {
             ASSERT_TRUE(frame.createWindow());
             XDestroyWindow(display, static_cast<Window>(frame.nativeHandle().window));
             XSync(display, False);
         },
         nullptr, nullptr, 500, false},
        {"no display", false, [](TestFrame&) { unsetenv("DISPLAY"); }, nullptr, nullptr, 3, false},
        {"a locale the toolkit refuses", false, [](TestFrame&) { setenv("LC_ALL", "xx_XX.UTF-8", 1); }, nullptr,
         nullptr, 3, false},
        {"never mapped, closed by the user through the manager", true, nullptr, nullptr,
         [](xvfb::WindowManager& manager, Window window) { EXPECT_TRUE(manager.close(window)); }, 500, true},
        {"never mapped, closed by the frame", true, nullptr, nullptr, nullptr, 3, true},
        {"never mapped, the frame destroys its window", true, nullptr,
         [](TestFrame& frame) { frame.destroyWindow(); }, nullptr, 500, true},
        {"shown, the frame destroys its window while it describes itself", false, nullptr,
         [](TestFrame& frame) { frame.destroyWindow(); }, nullptr, 500, true, true},
        {"never mapped, the frame destroys its window while it describes itself", true, nullptr,
         [](TestFrame& frame) { frame.destroyWindow(); }, nullptr, 500, true, true},
        {"never mapped, destroyed by another client", true, nullptr, nullptr,
         [this](xvfb::WindowManager&, Window window) {
             XDestroyWindow(display, window);
             XSync(display, False);
         },
         500, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<xvfb::WindowManager> manager;
        if (c.held) {
            // The mapper holds the window unmapped for an hour, far longer than the case; it is
            // wrapped in ASSERT_NO_THROW because its setup can throw.
            ASSERT_NO_THROW(manager.reset(new xvfb::LateMapper(std::chrono::hours(1))));
        }
        TestFrame frame;
        std::atomic<int> frames{0};
        frame.ui = [&](nk_context*) {
            // inSetupUI chooses where inFrame runs on the third frame: inside setupUI while the
            // frame describes itself, or in the frame hook.
            if (frame.frames == 3 && c.inSetupUI)
                c.inFrame(frame);
            // closeAt of 500 serves as the safety stop for cases that end some other way.
            if (frame.frames >= c.closeAt)
                throw PError(0, PString("close request"));
        };
        frame.frameHook = [&] {
            if (++frames == 3 && c.inFrame && !c.inSetupUI)
                c.inFrame(frame);
        };
        // before replaces createWindow; when it makes no window, showModal must try to make one
        // and fail.
        if (c.before)
            c.before(frame);
        else
            ASSERT_TRUE(frame.createWindow());
        const Window window = static_cast<Window>(frame.nativeHandle().window);
        auto loop = std::async(std::launch::async, [&frame] { return frame.showModal(); });
        if (c.fromOther) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (frames < 3 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // Only the held cases have fromOther, so manager is set whenever it is dereferenced
            // here.
            c.fromOther(*manager, window);
        }
        ASSERT_EQ(loop.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_EQ(loop.get(), c.answer);
        if (c.held) {
            // The manager saw exactly this one window and was not asked to map it.
            EXPECT_EQ(manager->windows(), std::vector<Window>{window}) << "the manager was not asked to map it";
        }
        // The manager goes before restore() so it doesn't see the next case's window.
        manager.reset();
        restore.restore();
    }
}

// A frame that throws ends the loop with the window hidden and kept for a later run: its close
// request (a PError of code 0) as a close, anything else going on to the caller.
TEST_F(Frame, SetupUiThrowingEndsShowModalAndOnlyTheCloseRequestIsAClose)
{
    struct Case
    {
        const char* name;
        std::function<void()> fail;
        bool closes;
    } cases[] = {
        {"close request", [] { throw PError(0, PString("close request")); }, true},
        {"a component error", [] { throw PError(2, PString("broken")); }, false},
        {"standard exception", [] { throw std::runtime_error("broken"); }, false},
        {"anything else", [] { throw 42; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestFrame frame;
        // The same frame runs twice; frames keeps counting, so the second run fails at total frame
        // 5, its second frame.
        for (const int failAt : {3, 5}) { // shown again and failing again
            frame.ui = [&](nk_context*) {
                if (frame.frames == failAt)
                    c.fail();
            };
            bool thrown = false;
            try {
                // Checked only when showModal returns, which is the close request's case.
                EXPECT_TRUE(frame.showModal());
            } catch (...) {
                thrown = true;
            }
            EXPECT_EQ(thrown, !c.closes);
            // The throwing setupUI is the last frame: no further pass draws.
            EXPECT_EQ(frame.frames, failAt);
            EXPECT_FALSE(mapped(frame));
            EXPECT_TRUE(frame.isCreated());
        }
    }
}

TEST_F(Frame, ShowingTwiceMapsOnce)
{
    TestFrame frame;
    ASSERT_TRUE(frame.createWindow());
    const Window window = static_cast<Window>(frame.nativeHandle().window);
    // The test's connection listens for the frame window's map and unmap notifications.
    XSelectInput(display, window, StructureNotifyMask);
    XSync(display, False);
    frame.setVisible(true);
    frame.setVisible(true);
    frame.hide();
    frame.show();
    // Both connections are synced so every notification has arrived before counting.
    XSync(static_cast<Display*>(frame.nativeHandle().display), False);
    XSync(display, False);
    int maps = 0, unmaps = 0;
    while (XPending(display) > 0) {
        XEvent e;
        XNextEvent(display, &e);
        maps += e.type == MapNotify;
        unmaps += e.type == UnmapNotify;
    }
    // Two setVisible(true) calls map once, hide unmaps, and show maps again: 2 maps and 1 unmap.
    EXPECT_EQ(maps, 2);
    EXPECT_EQ(unmaps, 1);
}

TEST_F(Frame, StyleIsAppliedOnlyOnceTheWindowExists)
{
    TestFrame frame;
    // With no window, applyStyle answers false, but the style is still stored and handed back.
    EXPECT_FALSE(frame.applyStyle());
    PGuiStyle style;
    style.setValue(NK_COLOR_WINDOW, 10u | 20u << 8 | 30u << 16 | 255u << 24);
    frame.setStyle(style);
    EXPECT_EQ(frame.style().value(NK_COLOR_WINDOW), 10u | 20u << 8 | 30u << 16 | 255u << 24);
    ASSERT_TRUE(frame.createWindow());
    // createWindow puts the stored slots into the toolkit context.
    const nk_color window = frame.context()->style.colors[NK_COLOR_WINDOW];
    EXPECT_EQ((std::vector<int>{window.r, window.g, window.b}), (std::vector<int>{10, 20, 30}));
    const nk_color button = frame.context()->style.colors[NK_COLOR_BUTTON];
    EXPECT_EQ((std::vector<int>{button.r, button.g, button.b}), (std::vector<int>{255, 225, 15}))
        << "slots the style lacks keep the default theme";
    EXPECT_TRUE(frame.applyStyle());
}

TEST_F(Frame, FontThatDoesNotLoadFallsBackToFixed)
{
    TestFrame frame;
    // The font pattern matches nothing, yet the window must still be made with the fixed font.
    frame.setFont(PString("-no-such-font-*"), 12);
    frame.ui = [](nk_context* ctx) {
        if (nk_begin(ctx, "w", nk_rect(0, 0, 300, 100), NK_WINDOW_NO_SCROLLBAR)) {
            nk_layout_row_static(ctx, 30, 200, 1);
            nk_label(ctx, "still drawn", NK_TEXT_LEFT);
        }
        nk_end(ctx);
    };
    moveTo(790, 590);
    frame.show();
    ASSERT_TRUE(frame.isCreated());
    // Changes the font on the live window; the label must still show more than 20 text-coloured
    // pixels.
    frame.setFont(PString("-*-*-*-*-*-*-12-*-*-*-*-*-koi8-*"), 12);
    settle(frame);
    EXPECT_GT(shot("fixed").count("30,30,30", 4, 4, 200, 30), 20);
}

// The display opens but the toolkit cannot start on it: the window is not made, and nothing
// opened for it stays behind, so that every later show would not leave one more connection.
TEST_F(Frame, WindowWithoutTheToolkitLeavesNoConnectionBehind)
{
    int count = 0;
    // The server's font path is saved so the first case can restore it.
    char** serverFonts = XGetFontPath(display, &count);
    char folder[] = "/tmp/no-fonts-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string index = std::string(folder) + "/fonts.dir";
    std::FILE* file = std::fopen(index.c_str(), "w");
    ASSERT_NE(file, nullptr);
    // A fonts.dir whose count line is 0 makes the folder an empty font directory.
    std::fputs("0\n", file);
    std::fclose(file);
    char* noFonts[] = {folder};

    const struct
    {
        const char* name;
        std::function<void()> refuse;
        std::function<void()> allow;
    } cases[] = {
        {"no font loads, not even fixed",
         [&] {
             // Points the whole server at the empty folder, so no font loads, not even fixed,
             // until allow restores the path.
             XSetFontPath(display, noFonts, 1);
             XSync(display, False);
         },
         [&] {
             XSetFontPath(display, serverFonts, count);
             XSync(display, False);
         }},
        {"locale refused", [] { setenv("LC_ALL", "xx_XX.UTF-8", 1); }, [] { unsetenv("LC_ALL"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestFrame frame;
        // Descriptors are counted before the refusal; the same count afterwards shows that the
        // failed attempt closed the connection it opened.
        const int before = proc::openDescriptors();
        c.refuse();
        EXPECT_FALSE(frame.createWindow());
        c.allow();
        EXPECT_FALSE(frame.isCreated());
        EXPECT_EQ(frame.nativeHandle().display, nullptr);
        EXPECT_EQ(proc::openDescriptors(), before);
        // Once the obstacle is removed, the same frame must create its window.
        EXPECT_TRUE(frame.createWindow()) << "the refusal was the only obstacle";
    }
    // The list from XGetFontPath is freed and the temporary folder removed.
    XFreeFontPath(serverFonts);
    std::remove(index.c_str());
    rmdir(folder);
}

class Image : public Frame
{
protected:
    void SetUp() override { ASSERT_TRUE(frame.createWindow()); }

    // Draws one picture at (4, 4) in a window of the theme's colour and reads it back.
    xvfb::Screenshot drawn(struct nk_image picture, const std::string& name)
    {
        // The picture is captured by value, so the lambda doesn't depend on the caller's copy.
        frame.ui = [picture](nk_context* ctx) {
            if (nk_begin(ctx, "w", nk_rect(0, 0, 300, 200), NK_WINDOW_NO_SCROLLBAR)) {
                nk_layout_row_static(ctx, 100, 100, 1);
                nk_image(ctx, picture);
            }
            nk_end(ctx);
        };
        // The pointer is moved away before showing, and the frame settles before the shot.
        moveTo(790, 590);
        frame.show();
        settle(frame);
        return shot(name);
    }

    TestFrame frame;
};

TEST_F(Image, PngGivesAPictureOfItsOwnSize)
{
    const std::vector<unsigned char> bytes = png(0, 128, 0);
    struct nk_image picture{};
    ASSERT_TRUE(frame.addImage(picture, bytes.data(), bytes.size(), 0, 0, 0));
    EXPECT_EQ(picture.w, 108);
    EXPECT_EQ(picture.h, 108);
    EXPECT_NE(picture.handle.ptr, nullptr);
    frame.freeImage(picture);
    EXPECT_EQ(picture.handle.ptr, nullptr);
    EXPECT_EQ(picture.w, 0);
}

TEST_F(Image, UnusableDataGivesNoPicture)
{
    const std::vector<unsigned char> bytes(16, 0x42);
    struct Case
    {
        const char* name;
        std::size_t count;
        int width, height, channels;
        bool answer;
    } cases[] = {
        {"undecodable PNG", bytes.size(), 0, 0, 0, false},
        {"no bytes", 0, 0, 0, 0, false},
        {"fewer bytes than the pixels need", bytes.size(), 3, 2, 3, false},
        {"no channels", bytes.size(), 2, 2, 0, false},
        {"five channels", bytes.size(), 1, 1, 5, false},
        {"no width: an empty picture", bytes.size(), 0, 4, 4, true},
        {"no height: an empty picture", bytes.size(), 4, 0, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        struct nk_image picture{};
        picture.w = 9;
        EXPECT_EQ(frame.addImage(picture, bytes.data(), c.count, c.width, c.height, c.channels), c.answer);
        EXPECT_EQ(picture.handle.ptr, nullptr);
        EXPECT_EQ(picture.w, 0);
        // Every case frees its picture, including those that answered with no handle.
        frame.freeImage(picture);
    }
}

TEST_F(Image, RawPixelsShowTheirColourWhateverTheChannelCount)
{
    struct Case
    {
        int channels;
        std::vector<unsigned char> pixel;
        std::string shown;
    } cases[] = {
        {1, {200}, "200,200,200"},
        {2, {90, 255}, "90,90,90"},
        {3, {255, 0, 0}, "255,0,0"},
        {4, {0, 0, 255, 255}, "0,0,255"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        std::vector<unsigned char> pixels;
        for (int i = 0; i < 50 * 50; ++i)
            pixels.insert(pixels.end(), c.pixel.begin(), c.pixel.end());
        struct nk_image picture{};
        ASSERT_TRUE(frame.addImage(picture, pixels.data(), pixels.size(), 50, 50, c.channels));
        // (20, 20) lies inside the 50 x 50 picture drawn at (4, 4).
        EXPECT_EQ(drawn(picture, std::to_string(c.channels) + " channels").at(20, 20), c.shown);
        frame.freeImage(picture);
    }
}

TEST_F(Image, AlphaBelow128ShowsTheBackground)
{
    // Left half alpha 127, right half alpha 128.
    std::vector<unsigned char> pixels;
    // Pixels are red; only alpha differs between the halves, so the threshold alone decides what
    // shows.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            pixels.insert(pixels.end(), {255, 0, 0, static_cast<unsigned char>(x < 20 ? 127 : 128)});
    struct nk_image picture{};
    ASSERT_TRUE(frame.addImage(picture, pixels.data(), pixels.size(), 40, 40, 4));
    const auto screen = drawn(picture, "alpha");
    // (14, 14) is in the left half, alpha 127, where the window colour must show through.
    EXPECT_EQ(screen.at(4 + 10, 4 + 10), kWindow);
    // (34, 14) is in the right half, alpha 128, which is drawn.
    EXPECT_EQ(screen.at(4 + 30, 4 + 10), "255,0,0");
    // x = 64 is past the 40 px picture, where nothing of it may be drawn.
    EXPECT_EQ(screen.at(4 + 60, 4 + 10), kWindow) << "nothing beyond the picture";
    frame.freeImage(picture);
}

} // namespace
