// The frame and its GDI back end under wine: pixels are read back from the window, the pointer
// is driven with SendInput. The session's Xvfb screen is 1280 x 1024.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "PError.h"
#include "PGuiFrame.h"
#include "PGuiFrame_p_win_gdi.h"

#include "../support/WineDesktop.h"

#include <lodepng.h>

#include <windows.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// Runs once before any test, and asserts that the desktop helper switched the session to unmanaged
// windows.
class UnmanagedWindows : public ::testing::Environment
{
public:
    void SetUp() override { ASSERT_TRUE(winedesktop::unmanagedWindows()); }
};

// Registered during static initialisation; gtest takes ownership of the environment object.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new UnmanagedWindows);

// Colours in the "r,g,b" form that Shot::at answers: the default theme's window and button
// colours.
const std::string kWindow = "230,230,230";
const std::string kButton = "255,225,15";

// Same packing as the frame's style, with alpha always 255.
unsigned rgba(unsigned r, unsigned g, unsigned b)
{
    return r | g << 8 | b << 16 | 255u << 24;
}

// setupUI counts each call and lets a test describe the UI through ui with the frame's toolkit
// context; it always answers 1.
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

    // The native handle holds the window as a plain value; this casts it back to an HWND for Win32
    // calls.
    HWND window() const { return reinterpret_cast<HWND>(nativeHandle().window); }

    // Left empty, the frame draws nothing but still counts its frames.
    std::function<void(nk_context*)> ui;
    int frames = 0;
};

using winedesktop::Shot;

// What the modal loop does for one frame.
void tick(PGuiFrame& frame)
{
    // Input is collected between beginInput and endInput while every queued message of this thread
    // is dispatched to the window procedure.
    frame.beginInput();
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    frame.endInput();
    frame.onFrame();
    frame.render();
    // GdiFlush pushes any batched GDI drawing to the window before a test reads pixels back.
    GdiFlush();
}

// Lets injected input reach the frame: a few frames, a little apart.
void settle(PGuiFrame& frame)
{
    // Five ticks 10 ms apart give input posted by SendInput time to arrive as messages.
    for (int i = 0; i < 5; ++i) {
        Sleep(10);
        tick(frame);
    }
}

void pointerAway()
{
    // Parks the pointer near the bottom-right corner of the 1280 x 1024 screen, outside an 800 x
    // 600 frame at the origin, so no widget is hovered.
    SetCursorPos(1270, 1010);
}

void click(PGuiFrame& frame, HWND window, int x, int y)
{
    // SetCursorPos takes screen coordinates, so the client point is converted first.
    POINT at{x, y};
    ClientToScreen(window, &at);
    SetCursorPos(at.x, at.y);
    // Settling after the move lets the toolkit see the pointer over the widget before the press
    // arrives.
    settle(frame);
    INPUT input[2]{};
    input[0].type = input[1].type = INPUT_MOUSE;
    input[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    input[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    // Press and release go in one SendInput call, so they are queued back to back.
    SendInput(2, input, sizeof(INPUT));
    settle(frame);
}

// Builds a solid square of side x side RGBA pixels and encodes it as PNG bytes.
std::vector<unsigned char> png(unsigned char r, unsigned char g, unsigned char b, unsigned side)
{
    std::vector<unsigned char> pixels;
    for (unsigned i = 0; i < side * side; ++i)
        pixels.insert(pixels.end(), {r, g, b, 255});
    unsigned char* out = nullptr;
    std::size_t size = 0;
    // The encoder allocates the output with malloc, so it is copied into the vector and freed with
    // std::free.
    lodepng_encode32(&out, &size, pixels.data(), side, side);
    std::vector<unsigned char> bytes(out, out + size);
    std::free(out);
    return bytes;
}

// No geometry was stored, so the frame falls back to an 800 x 600 client area with its outer
// corner at (0, 0), and createWindow leaves it hidden.
TEST(GdiFrame, WithoutStoredSizeTheClientAreaIs800By600AtTheOrigin)
{
    TestFrame frame;
    ASSERT_TRUE(frame.createWindow());
    RECT client{}, outer{};
    GetClientRect(frame.window(), &client);
    GetWindowRect(frame.window(), &outer);
    EXPECT_EQ(client.right, 800);
    EXPECT_EQ(client.bottom, 600);
    EXPECT_EQ(outer.left, 0);
    EXPECT_EQ(outer.top, 0);
    EXPECT_FALSE(IsWindowVisible(frame.window())) << "made hidden";

    wchar_t name[64] = {};
    GetClassNameW(frame.window(), name, 64);
    EXPECT_EQ(std::wstring(name), L"NuklearWindowClass");
    // The created window is registered, so its handle leads back to this frame.
    EXPECT_EQ(findWindowFrame(frame.nativeHandle().window), &frame);

    // The first frame registered the window class; this second one must reuse it and still get its
    // stored 320 x 240 client size.
    TestFrame sized; // a second frame finds the class registered
    sized.setGeometry(30, 40, 320, 240);
    ASSERT_TRUE(sized.createWindow());
    GetClientRect(sized.window(), &client);
    EXPECT_EQ(client.right, 320);
    EXPECT_EQ(client.bottom, 240);
}

// setPosition keeps the size and setSize keeps the position; the outer rectangle follows: 40 + 320
// = 360 and 50 + 240 = 290.
TEST(GdiFrame, PositionAndSizeEachKeepTheOtherHalf)
{
    TestFrame frame;
    ASSERT_TRUE(frame.createWindow());
    frame.setGeometry(10, 20, 300, 200);
    frame.setPosition(40, 50);
    int x, y, w, h;
    frame.geometry(x, y, w, h);
    EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{40, 50, 300, 200}));
    frame.setSize(320, 240);
    frame.geometry(x, y, w, h);
    EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{40, 50, 320, 240}));
    RECT outer{};
    GetWindowRect(frame.window(), &outer);
    EXPECT_EQ((std::vector<long>{outer.left, outer.top, outer.right, outer.bottom}),
              (std::vector<long>{40, 50, 360, 290}));
}

// Covers both paths: a title stored before the window exists and applied at creation, and a title
// set on a live window.
TEST(GdiFrame, RussianTitleReadsBackUnchanged)
{
    const std::u16string title = u"Тест оборудования №1";
    TestFrame before; // stored, then set when the window is made
    before.setTitle(PString(title));
    ASSERT_TRUE(before.createWindow());
    TestFrame after;
    ASSERT_TRUE(after.createWindow());
    after.setTitle(PString(title));
    for (HWND window : {before.window(), after.window()}) {
        wchar_t text[64] = {};
        GetWindowTextW(window, text, 64);
        // On Windows wchar_t is 16 bits, so the buffer reads as UTF-16 and compares directly with
        // the char16_t title.
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(text)), title);
    }
}

TEST(GdiFrame, CloseEndsShowModalAndHidesAFrameThatCanBeShownAgain)
{
    TestFrame frame;
    std::vector<bool> shownWhileRunning;
    int closeAt = 3;
    // Each frame wakes the next one as a device thread would; then the close button.
    frame.ui = [&](nk_context*) {
        // Records whether the window was visible during each frame, for the check that it stayed
        // shown for the whole run.
        shownWhileRunning.push_back(IsWindowVisible(frame.window()) != 0);
        // A PError of code 0 is the close request, so this safety stop ends a runaway loop as a
        // close.
        if (frame.frames > 500)
            throw PError(0, PString("test safety stop"));
        // Every frame posts a message, WM_CLOSE at frame closeAt and WM_NULL otherwise, so the
        // loop always has a message to wake it.
        PostMessageW(frame.window(), frame.frames == closeAt ? WM_CLOSE : WM_NULL, 0, 0);
    };
    // The pass that takes the close still draws.
    frame.showModal();
    // The close is posted in frame 3, and the pass that handles it still draws: 3 + 1 = 4.
    EXPECT_EQ(frame.frames, 4);
    EXPECT_FALSE(IsWindowVisible(frame.window()));
    EXPECT_TRUE(frame.isCreated()) << "closing keeps the window";

    // frames keeps counting across runs, so the second run closes at total frame 6 and ends at 7.
    closeAt = 6;
    frame.showModal();
    EXPECT_EQ(frame.frames, 7) << "an earlier close does not end the next run";
    EXPECT_FALSE(IsWindowVisible(frame.window()));
    EXPECT_THAT(shownWhileRunning, ::testing::Each(true));
}

// ShowWindow puts a made window on screen at once, minimized or not, and only its own thread can
// destroy it: however its loop ends, showModal answers that it was made. A frame that throws
// anything but its close request (a PError of code 0) ends the loop too, and the exception goes
// on to the caller.
TEST(GdiFrame, ModalLoopEndsOnThrowAndOnQuitWhichItLeavesForTheCaller)
{
    // Each case ends the loop in frame 2 in its own way; quits says whether a WM_QUIT must be left
    // in the queue and throws whether showModal must throw.
    struct Case
    {
        const char* name;
        std::function<void(TestFrame&)> end;
        bool quits;
        bool throws;
    } cases[] = {
        {"close request", [](TestFrame&) { throw PError(0, PString("close request")); }, false, false},
        {"a component error", [](TestFrame&) { throw PError(2, PString("broken")); }, false, true},
        {"standard exception", [](TestFrame&) { throw std::runtime_error("broken"); }, false, true},
        {"anything else", [](TestFrame&) { throw 42; }, false, true},
        {"quit", [](TestFrame&) { PostQuitMessage(7); }, true, false},
        {"minimized, then closed by the user",
         [](TestFrame& frame) {
             ShowWindow(frame.window(), SW_MINIMIZE);
             PostMessageW(frame.window(), WM_CLOSE, 0, 0);
         },
         false, false},
        {"the frame destroys its window while it describes itself", [](TestFrame& frame) { frame.destroyWindow(); },
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestFrame frame;
        // Until the case ends the loop in frame 2, each frame posts WM_NULL to keep it running;
        // past 100 the posting stops.
        frame.ui = [&](nk_context*) {
            if (frame.frames == 2)
                c.end(frame);
            else if (frame.frames < 100)
                PostMessageW(frame.window(), WM_NULL, 0, 0);
        };
        // answer stays false when showModal throws, so the check below expects true exactly in the
        // cases that don't throw.
        bool answer = false;
        bool thrown = false;
        try {
            answer = frame.showModal();
        } catch (...) {
            thrown = true;
        }
        EXPECT_EQ(thrown, c.throws);
        EXPECT_EQ(answer, !c.throws);
        // Ending in frame 2 allows at most one more drawing pass.
        EXPECT_LE(frame.frames, 3);
        EXPECT_FALSE(IsWindowVisible(frame.window()));
        MSG msg{};
        // WM_QUIT must be left for the caller; removing it here also keeps it from leaking into
        // the next case, which shares this thread's queue.
        const bool quit = PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != 0;
        EXPECT_EQ(quit, c.quits);
        if (quit) {
            // PostQuitMessage puts its exit code in wParam, here 7.
            EXPECT_EQ(msg.wParam, 7u);
        }
    }
}

// A window class of the frame's name that refuses every window, in place of the frame's own.
LRESULT CALLBACK refuseCreation(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Win32 aborts window creation when WM_NCCREATE answers FALSE, so CreateWindow fails for this
    // class.
    return message == WM_NCCREATE ? FALSE : DefWindowProcW(window, message, wParam, lParam);
}

TEST(GdiFrame, AWindowThatCannotBeMadeAnswersFalse)
{
    const HINSTANCE module = GetModuleHandleW(nullptr);
    // Its result is ignored: the earlier class may already be gone, and unregistering fails while
    // any window of the class still exists.
    UnregisterClassW(L"NuklearWindowClass", module); // an earlier frame's, with no window left
    WNDCLASSW refusing{};
    refusing.lpfnWndProc = refuseCreation;
    refusing.hInstance = module;
    refusing.lpszClassName = L"NuklearWindowClass";
    ASSERT_TRUE(RegisterClassW(&refusing));
    {
        TestFrame frame;
        frame.ui = [&](nk_context*) { throw PError(0, PString("close request")); };
        // With no window made, showModal answers false without running setupUI, and the handle
        // stays null.
        EXPECT_FALSE(frame.showModal());
        EXPECT_EQ(frame.frames, 0);
        EXPECT_EQ(frame.window(), nullptr);
    }
    // Removes the refusing class, so a later frame can register its own under the same name.
    EXPECT_TRUE(UnregisterClassW(L"NuklearWindowClass", module));
}

TEST(GdiFrame, PicturesAreBottomUpBitmapsOfThreeBytesAPixel)
{
    TestFrame frame;
    // Two rows: red above blue, each pixel with an alpha byte to drop.
    const unsigned char pixels[] = {255, 0, 0, 255, 255, 0, 0, 0, 0, 0, 255, 255, 0, 0, 255, 128};
    struct nk_image picture{};
    ASSERT_TRUE(frame.addImage(picture, pixels, sizeof pixels, 2, 2, 4));
    EXPECT_EQ(picture.w, 2);
    EXPECT_EQ(picture.h, 2);
    EXPECT_EQ((std::vector<int>{picture.region[0], picture.region[1], picture.region[2], picture.region[3]}),
              (std::vector<int>{0, 0, 2, 2}));
    DIBSECTION dib{};
    // GetObjectW fills the whole DIBSECTION, and answers its size, only for a DIB section.
    ASSERT_EQ(GetObjectW(static_cast<HBITMAP>(picture.handle.ptr), sizeof dib, &dib), static_cast<int>(sizeof dib));
    EXPECT_EQ(dib.dsBmih.biBitCount, 24);
    EXPECT_GT(dib.dsBmih.biHeight, 0) << "bottom-up";
    const auto* bits = static_cast<const unsigned char*>(dib.dsBm.bmBits);
    const int stride = dib.dsBm.bmWidthBytes;
    // Bottom-up storage puts the bottom row first in memory, and GDI orders each pixel blue,
    // green, red, so a blue pixel reads 255, 0, 0.
    EXPECT_EQ((std::vector<int>{bits[0], bits[1], bits[2]}), (std::vector<int>{255, 0, 0})) << "bottom row blue";
    // The top row starts one stride in; its second pixel is bytes 3 to 5 of that row.
    EXPECT_EQ((std::vector<int>{bits[stride + 3], bits[stride + 4], bits[stride + 5]}), (std::vector<int>{0, 0, 255}))
        << "top row red, stored blue, green, red";
    frame.freeImage(picture);
    // freeImage clears both the handle and the size.
    EXPECT_EQ(picture.handle.ptr, nullptr);
    EXPECT_EQ(picture.w, 0);

    struct Row
    {
        int width;
        int bytes;
    } rows[] = {{1, 4}, {4, 12}, {10, 32}, {11, 36}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.width);
        const std::vector<unsigned char> grey(static_cast<std::size_t>(r.width) * 3, 9);
        ASSERT_TRUE(frame.addImage(picture, grey.data(), grey.size(), r.width, 1, 3));
        ASSERT_EQ(GetObjectW(static_cast<HBITMAP>(picture.handle.ptr), sizeof dib, &dib), static_cast<int>(sizeof dib));
        EXPECT_EQ(dib.dsBm.bmWidthBytes, r.bytes);
        frame.freeImage(picture);
    }
}

TEST(GdiFrame, PngAndUnusableData)
{
    TestFrame frame;
    const std::vector<unsigned char> bytes = png(0, 128, 0, 108);
    struct nk_image picture{};
    // Width, height and channels of 0 make addImage decode the bytes as PNG and take the size from
    // the image, here 108.
    ASSERT_TRUE(frame.addImage(picture, bytes.data(), bytes.size(), 0, 0, 0));
    EXPECT_EQ(picture.w, 108);
    EXPECT_EQ(picture.h, 108);
    frame.freeImage(picture);

    const std::vector<unsigned char> junk(16, 0x42);
    struct Case
    {
        const char* name;
        std::size_t count;
        int width, height, channels;
        bool answer;
    } cases[] = {
        {"undecodable PNG", junk.size(), 0, 0, 0, false},
        {"truncated PNG", bytes.size() / 2, 0, 0, 0, false},
        {"no bytes", 0, 0, 0, 0, false},
        {"fewer bytes than the pixels need", junk.size(), 3, 2, 3, false},
        {"no channels", junk.size(), 2, 2, 0, false},
        {"five channels", junk.size(), 1, 1, 5, false},
        {"no width: an empty picture", junk.size(), 0, 4, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the truncated PNG case has zero dimensions and more bytes than the junk holds, so
        // it reads the real PNG cut in half; every other case reads the 16 junk bytes.
        const unsigned char* data = c.width == 0 && c.height == 0 && c.count > junk.size() ? bytes.data() : junk.data();
        // The preset 9 shows that addImage resets the size on every outcome, including the empty
        // picture that answers true.
        picture.w = 9;
        EXPECT_EQ(frame.addImage(picture, data, c.count, c.width, c.height, c.channels), c.answer);
        EXPECT_EQ(picture.handle.ptr, nullptr);
        EXPECT_EQ(picture.w, 0);
    }
}

TEST(GdiFrame, MonitorsOfTheScreenAndOfAnEnumeration)
{
    // The session's single Xvfb screen is reported as monitor 1, primary and valid.
    const std::vector<PMonitorInfo> screen = PGuiFrame::monitors();
    ASSERT_EQ(screen.size(), 1u);
    EXPECT_EQ(screen[0].index(), 1);
    EXPECT_TRUE(screen[0].isPrimary());
    EXPECT_TRUE(screen[0].isValid());
    EXPECT_EQ(screen[0].geometry().width, 1280);
    EXPECT_EQ(screen[0].geometry().height, 1024);
    const PMonitorRect size = PGuiFrame::screenSize();
    // screenSize lists top and left before width and height.
    EXPECT_EQ((std::vector<int>{size.top, size.left, size.width, size.height}), (std::vector<int>{0, 0, 1280, 1024}));

    // Two monitors side by side, the second one primary, each with a task bar.
    struct Fake
    {
        // Reports monitor handles 1 and 2 in that order, and stops early if the callback answers
        // false.
        static BOOL WINAPI enumerate(HDC, LPCRECT, MONITORENUMPROC add, LPARAM param)
        {
            for (std::uintptr_t m : {1, 2})
                if (!add(reinterpret_cast<HMONITOR>(m), nullptr, nullptr, param))
                    break;
            return TRUE;
        }
        static BOOL WINAPI read(HMONITOR monitor, LPMONITORINFO info)
        {
            const bool second = reinterpret_cast<std::uintptr_t>(monitor) == 2;
            // The first monitor is 1920 x 1080 at the origin; the second is to its right and is
            // the primary; each work area is 40 px shorter.
            info->rcMonitor = second ? RECT{1920, 0, 3200, 1024} : RECT{0, 0, 1920, 1080};
            info->rcWork = info->rcMonitor;
            info->rcWork.bottom -= 40;
            info->dwFlags = second ? MONITORINFOF_PRIMARY : 0;
            return TRUE;
        }
    };
    // listMonitors takes the enumeration and the query as parameters, so fakes stand in for the
    // system's; indexes follow the enumeration order, starting at 1.
    const std::vector<PMonitorInfo> two = listMonitors(Fake::enumerate, Fake::read);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].index(), 1);
    EXPECT_EQ(two[1].index(), 2);
    EXPECT_FALSE(two[0].isPrimary());
    EXPECT_TRUE(two[1].isPrimary());
    const PMonitorRect g = two[1].geometry();
    const PMonitorRect work = two[1].rect();
    // Geometry is the whole monitor: 3200 - 1920 = 1280 wide and 1024 high at left 1920.
    EXPECT_EQ((std::vector<int>{g.top, g.left, g.width, g.height}), (std::vector<int>{0, 1920, 1280, 1024}));
    // The work rectangle loses the 40 px bar: 1024 - 40 = 984.
    EXPECT_EQ((std::vector<int>{work.top, work.left, work.width, work.height}), (std::vector<int>{0, 1920, 1280, 984}));
}

// The toolkit window of the drawing checks: 600 x 400 at (0, 0) with a border of 2, so rows
// start at (6, 6) and are 4 apart.
//   label (6, 6, 200, 30)          button (210, 6, 200, 30)
//   combo (6, 40, 200, 25)
//   picture (6, 69, 100, 100)
struct Demo
{
    void draw(nk_context* ctx)
    {
        // nk_end follows whether or not nk_begin answers true, as Nuklear requires.
        if (nk_begin(ctx, "demo", nk_rect(0, 0, 600, 400), NK_WINDOW_BORDER | NK_WINDOW_NO_SCROLLBAR)) {
            nk_layout_row_static(ctx, 30, 200, 2);
            nk_label(ctx, "Label", NK_TEXT_LEFT);
            if (nk_button_label(ctx, "Button"))
                ++buttonFires;
            nk_layout_row_static(ctx, 25, 200, 1);
            static const char* items[] = {"first", "second", "third"};
            // nk_combo answers the selected index; items are 25 high in a drop-down of at most 200
            // x 200.
            combo = nk_combo(ctx, items, 3, combo, 25, nk_vec2(200, 200));
            nk_layout_row_static(ctx, 100, 100, 1);
            nk_image(ctx, picture);
        }
        nk_end(ctx);
    }

    // Counts the frames in which the button reported a click, so a click counted twice would show.
    int buttonFires = 0;
    int combo = 0;
    struct nk_image picture{};
};

TEST(GdiDrawing, WindowShowsTheStyleAndAClickFiresTheButtonOnce)
{
    TestFrame frame;
    Demo demo;
    frame.ui = [&](nk_context* ctx) { demo.draw(ctx); };
    PGuiStyle style;
    // The style sets only the combo slot; the button and window keep the default theme, which the
    // checks below rely on.
    style.setValue(NK_COLOR_COMBO, rgba(0, 0, 255));
    frame.setStyle(style);
    std::vector<unsigned char> red;
    for (int i = 0; i < 100 * 100; ++i)
        red.insert(red.end(), {255, 0, 0, 255});
    ASSERT_TRUE(frame.addImage(demo.picture, red.data(), red.size(), 100, 100, 4));
    // The pointer is moved away before showing, so the button is drawn in its normal colour, not
    // its hover colour.
    pointerAway();
    frame.show();
    settle(frame);

    const Shot drawn(frame.window());
    // (700, 500) is inside the 800 x 600 client area but outside the 600 x 400 toolkit window,
    // where the GDI back end leaves its clear colour.
    EXPECT_EQ(drawn.at(700, 500), "255,255,255") << "outside the toolkit window: the clear colour";
    EXPECT_EQ(drawn.at(500, 350), kWindow) << "inside it";
    // (213, 9) lies just inside the button at (210, 6), past its border.
    EXPECT_EQ(drawn.at(213, 9), kButton) << "the button";
    EXPECT_EQ(drawn.at(10, 43), "0,0,255") << "the combo, in the frame's style";
    // The picture cell starts at (6, 69), so (50, 110) falls on the red image.
    EXPECT_EQ(drawn.at(50, 110), "255,0,0") << "the picture";
    // More than 10 pixels of the default text colour inside the label's rectangle show that text
    // was drawn.
    EXPECT_GT(drawn.count("30,30,30", 6, 6, 200, 30), 10) << "the label's text";

    // (300, 21) is near the middle of the button, which spans 210 to 410 and 6 to 36; the extra
    // settle checks that one click fires it only once.
    click(frame, frame.window(), 300, 21);
    settle(frame);
    EXPECT_EQ(demo.buttonFires, 1);
    // The bitmap is freed while the frame that made it still exists.
    frame.freeImage(demo.picture);
}

} // namespace
