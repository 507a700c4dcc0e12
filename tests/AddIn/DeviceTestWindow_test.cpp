// The device test window as the platform meets it: EquipmentTest and DeviceTest run on a host
// thread through the loaded component while the test plays the user (XTest clicks found in
// screenshots), the scanner keyboard of a private X server and a serial scanner on a pty
// linked as /dev/ttyUSB... in the test's own /dev. Every line of the window reaches the device
// log, where the test reads it.
#include <gtest/gtest.h>

#include <X11/Xatom.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PlatformNativeBaseKDQ.h"
#include "PPropertyBag.h"
#include "ProcessWindows_p_lin_x11.h"
#include "TestHost.h"

#include "../support/AtScopeEnd.h"
#include "../support/Polling.h"
#include "../support/PrivateDev.h"
#include "../support/PseudoTerminal.h"
#include "../support/Watchdog.h"
#include "../support/WindowManagers.h"
#include "../support/XvfbFixture.h"

namespace {

using TestVariant::empty;
using Clock = std::chrono::steady_clock;

const std::string kCode = std::string("\x1d" "123456789\x1dhttp:\\/k.test\x1d");
const std::string kButton = "255,225,15"; // also while it is held
const std::string kHover = "250,230,140"; // a button under the pointer, a selected row
const std::string kText = "30,30,30";

std::u16string utf16(const std::string& ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

struct Point
{
    int x = 0, y = 0;
};

// One X server, its scanner keyboard and one serial scanner for all tests, in a /dev of the
// test's own: the window opens every listed port. Without one the window tests skip.
class Environment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // Before the server and any thread, which would keep the machine's /dev.
        ports.reset(new OwnSerialListing);
        unsetenv("LC_ALL");
        unsetenv("LC_CTYPE");
        setenv("LANG", "C.UTF-8", 1);
        // The component stays loaded once it has watched a connection, and the clipboard's
        // thread with it until the program ends: the server must outlive that thread, and a
        // static made before the first copy is destroyed after it.
        static const bool started = [] {
            static xvfb::Server server;
            server.createMaster("Scanner");
            return true;
        }();
        (void)started;
        serial.reset(new PseudoTerminal("ttyUSB"));
    }
    void TearDown() override
    {
        serial.reset();
        ports.reset();
    }

    // Sends as the serial scanner once no other process has the line open: it would take the
    // bytes.
    ::testing::AssertionResult send(const std::string& bytes) const
    {
        const std::vector<std::string> others = serial->otherHolders();
        if (!others.empty()) {
            ::testing::AssertionResult failure = ::testing::AssertionFailure();
            failure << serial->slavePath() << " is open in another process:";
            for (const std::string& other : others)
                failure << " " << other;
            return failure;
        }
        if (!serial->send(bytes))
            return ::testing::AssertionFailure() << "cannot write to " << serial->slavePath();
        return ::testing::AssertionSuccess();
    }

    std::unique_ptr<OwnSerialListing> ports;
    std::unique_ptr<PseudoTerminal> serial;
};

Environment* g_env = static_cast<Environment*>(::testing::AddGlobalTestEnvironment(new Environment));

class DeviceTestWindow : public ::testing::Test
{
protected:
    DeviceTestWindow() : display(XOpenDisplay(nullptr)) {}

    void SetUp() override
    {
        // The window opens every port the test lists, its serial scanner among them.
        if (const std::string why = g_env->ports->whySkip(); !why.empty())
            GTEST_SKIP() << why;
        ASSERT_TRUE(g_env->serial->ready()) << "no pty linked in the test's own /dev";
        ASSERT_NE(display, nullptr);
        char folder[] = "/tmp/kestrune-window-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        logFolder = folder;
        logPath = logFolder + "/device.log";
        host.reset(new TestHost(KESTRUNE_COMPONENT_PATH));
        component.reset(new TestComponent(*host));
        component->get()->SetLocale(u"en_US");
        slaveOpenBefore = g_env->serial->openHere();
    }

    void TearDown() override
    {
        // A failed check must not leave the window waiting for a user; its manager goes after.
        endTheCall(display);
        manager.reset();
        for (tVariant& p : params)
            TestVariant::release(host->memory(), p);
        component.reset();
        host.reset();
        if (display)
            XCloseDisplay(display);
        ::unlink(logPath.c_str());
        ::rmdir(logFolder.c_str());
    }

    // The page defaults, with the scanner keyboard and a log of every line; a value of `changed`
    // replaces the default of its name, and the `omitted` one is left out.
    std::string parameters(const std::string& keyboard, const std::map<std::string, std::string>& changed = {},
                           const std::string& omitted = std::string())
    {
        const std::pair<const char*, std::string> values[] = {
            {"Port", "0"},         {"Prefix", "-1"},     {"Suffix", "3338"},      {"OutputDataType", "0"},
            {"KeyboardDevice", keyboard}, {"Timeout", "75"}, {"DataBits", "8"}, {"StopBits", "0"},
            {"Parity", "0"},       {"Speed", "9600"},    {"COMEncoding", "UTF-8"}, {"LogType", "0"},
            {"LogFilePath", logPath},
        };
        std::string xml = "<Parameters>";
        for (const auto& v : values) {
            if (v.first == omitted)
                continue;
            const auto other = changed.find(v.first);
            xml += std::string("<Parameter Name=\"") + v.first + "\" Value=\"" +
                   (other == changed.end() ? v.second : other->second) + "\"/>";
        }
        return xml + "</Parameters>";
    }

    void startEquipmentTest(const std::string& keyboard, const std::map<std::string, std::string>& changed = {},
                            const std::string& omitted = std::string())
    {
        params = {empty(), TestVariant::text(host->memory(), utf16(parameters(keyboard, changed, omitted))), empty(),
                  empty()};
        caller = std::thread([this] {
            called = component->call(u"EquipmentTest", &result, params);
            finished = true;
        });
    }

    // DeviceTest with the page's parameters set as given.
    void startDeviceTest(const std::string& keyboard)
    {
        for (const auto& value : std::vector<std::pair<std::string, std::string>>{
                 {"KeyboardDevice", keyboard}, {"LogType", "0"}, {"LogFilePath", logPath}}) {
            std::vector<tVariant> set{TestVariant::text(host->memory(), utf16(value.first)),
                                      TestVariant::text(host->memory(), utf16(value.second))};
            tVariant answer = empty();
            ASSERT_TRUE(component->call(u"SetParameter", &answer, set));
            for (tVariant& p : set)
                TestVariant::release(host->memory(), p);
        }
        params = {empty(), empty()};
        caller = std::thread([this] {
            called = component->call(u"DeviceTest", &result, params);
            finished = true;
        });
    }

    // Ends a call that is still running, as after a failed check: every window of the component
    // on the server gets the user's close, mapped or not, until the call has answered.
    void endTheCall(Display* server)
    {
        joinWithin(
            caller, [this] { return finished.load(); }, [server] { xwindows::closeProcessWindows(server); },
            std::chrono::seconds(60), "the dialog's call, its windows closed,");
    }

    std::pair<long, std::u16string> lastError()
    {
        std::vector<tVariant> out{empty()};
        tVariant code = empty();
        component->call(u"GetLastError", &code, out);
        const std::pair<long, std::u16string> error{static_cast<long>(code.lVal), TestVariant::toText(out[0])};
        TestVariant::release(host->memory(), out[0]);
        return error;
    }

    bool waitUntilFinished(std::chrono::seconds limit = std::chrono::seconds(60))
    {
        if (!eventually([this] { return finished.load(); }, limit))
            return false;
        caller.join();
        return true;
    }

    std::string log() const
    {
        std::ifstream in(logPath, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }

    // Whether the window listed the line (its log carries ": <line>\n").
    bool listed(const std::string& line) const { return log().find(": " + line + "\n") != std::string::npos; }

    bool waitForLine(const std::string& line, std::chrono::milliseconds limit = std::chrono::seconds(60)) const
    {
        return eventually([&] { return listed(line); }, limit);
    }

    // The buttons, top to bottom Help, Close, Clear, Copy: the middles of the rows of the
    // button colour, once all four are drawn. The pointer must not rest on one.
    std::vector<Point> findButtons()
    {
        std::vector<Point> buttons;
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (buttons.size() != 4 && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const xvfb::Screenshot shot(display, 0, 0, 800, 600);
            buttons.clear();
            int bandStart = -1;
            Point sum;
            int pixels = 0;
            for (int y = 0; y <= 600; ++y) {
                int inRow = 0;
                for (int x = 400; y < 600 && x < 800; ++x) {
                    if (shot.at(x, y) == kButton) {
                        ++inRow;
                        sum.x += x;
                        ++pixels;
                    }
                }
                if (inRow > 0 && bandStart < 0)
                    bandStart = y;
                if (inRow == 0 && bandStart >= 0) {
                    buttons.push_back({sum.x / pixels, (bandStart + y - 1) / 2});
                    bandStart = -1;
                    sum = Point();
                    pixels = 0;
                }
            }
        }
        return buttons;
    }

    std::string pixel(int x, int y) { return xvfb::Screenshot(display, x, y, 1, 1).at(0, 0); }

    void click(const Point& p)
    {
        XTestFakeMotionEvent(display, -1, p.x, p.y, CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
    }

    // A button click the window has taken: each step waits until the button, read left of its
    // centred text, shows that the window read it (under the pointer, held, under the pointer
    // again), so the frame that ran the button's action has been drawn.
    bool clickButton(const Point& button)
    {
        const auto shows = [&](const std::string& colour) {
            return eventually([&] { return pixel(button.x - 90, button.y) == colour; });
        };
        XTestFakeMotionEvent(display, -1, button.x, button.y, CurrentTime);
        XSync(display, False);
        if (!shows(kHover))
            return false;
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XSync(display, False);
        if (!shows(kButton))
            return false;
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
        return shows(kHover);
    }

    // The list's rows: 18 pixels high and 4 apart, inside the window's and the group's borders.
    static Point row(int index) { return {100, 11 + 22 * index + 9}; }

    // Whether the window draws a line in the row.
    bool rowShown(int index)
    {
        const xvfb::Screenshot shot(display, 8, row(index).y - 8, 300, 16);
        return shot.count(kText, 0, 0, shot.width(), shot.height()) > 0;
    }

    // Clear, and the list drawn empty: the frame that takes the click still draws the lines.
    bool clearList(const Point& clear)
    {
        return clickButton(clear) && eventually([&] { return !rowShown(0); });
    }

    // Clicks a drawn row; true once the window draws it selected, or no longer selected.
    bool clickRow(int index, bool selected)
    {
        if (!eventually([&] { return rowShown(index); }))
            return false;
        click(row(index));
        return eventually([&] { return (pixel(450, row(index).y) == kHover) == selected; });
    }

    // The mode combo below Copy and its list below it, 25-pixel items 4 apart: true once the list
    // has opened and closed again on the item (the window sets the view in the frame that
    // closes it).
    bool chooseView(const Point& copy, int view)
    {
        const Point item{copy.x - 40, copy.y + 66 + 29 * view};
        const auto look = [&] {
            const xvfb::Screenshot shot(display, item.x - 10, item.y - 5, 20, 10);
            std::string pixels;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x)
                    pixels += shot.at(x, y) + ";";
            return pixels;
        };
        const std::string closed = look();
        click({copy.x, copy.y + 34});
        if (!eventually([&] { return look() != closed; }))
            return false;
        click(item);
        return eventually([&] { return look() == closed; });
    }

    // The window under test: the mapped window of the server of its size.
    Window findWindow()
    {
        Window root, parent, found = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
            return 0;
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes a;
            if (XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable &&
                a.width == windowWidth && a.height == windowHeight)
                found = children[i];
        }
        if (children)
            XFree(children);
        return found;
    }

    // The window once it is shown; 0 when the call ends first or a minute passes.
    Window waitForWindow(std::chrono::seconds limit = std::chrono::seconds(60))
    {
        Window window = 0;
        eventually([&] { return (window = findWindow()) != 0 || finished; }, limit);
        return window;
    }

    // The window once the manager has it, mapped or not; 0 when the call ends first or a minute
    // passes.
    Window waitForManaged(xvfb::WindowManager& manager)
    {
        std::vector<Window> windows;
        eventually([&] { return !(windows = manager.windows()).empty() || finished; });
        return windows.empty() ? 0 : windows.front();
    }

    // Another client destroys the window, as any client may.
    bool destroyWindow()
    {
        const Window window = waitForWindow();
        if (window) {
            XDestroyWindow(display, window);
            XSync(display, False);
        }
        return window != 0;
    }

    // What a window manager sends when the user closes the window.
    void deleteWindow()
    {
        const Window window = waitForWindow(std::chrono::seconds(5));
        if (!window)
            return;
        xvfb::sendClientMessage(display, window, "WM_PROTOCOLS", "WM_DELETE_WINDOW");
        XSync(display, False);
    }

    std::string clipboard() { return xvfb::commandOutput("timeout 20 xclip -o -selection clipboard 2>/dev/null"); }

    bool waitForClipboard(const std::string& text)
    {
        return eventually([&] { return clipboard() == text; }, std::chrono::seconds(10));
    }

    // Clear, a serial line, select it and Copy, in the window that is up: whether the line
    // reached the clipboard.
    bool copyALine()
    {
        XTestFakeMotionEvent(display, -1, 10, 590, CurrentTime);
        const std::vector<Point> buttons = findButtons();
        const std::string line = "USB COM1:70'CR''LF'";
        return buttons.size() == 4 && clearList(buttons[2]) && g_env->send("70\r\n") &&
               clickRow(0, true) && clickButton(buttons[3]) && waitForClipboard(line);
    }

    Display* display;
    std::string logFolder;
    std::string logPath;
    std::unique_ptr<TestHost> host;
    std::unique_ptr<TestComponent> component;
    std::vector<tVariant> params;
    tVariant result = empty();
    std::atomic<bool> called{false};
    std::atomic<bool> finished{false};
    std::thread caller;
    std::unique_ptr<xvfb::WindowManager> manager; // of the case that runs
    int slaveOpenBefore = 0;
    int windowWidth = 800;
    int windowHeight = 600;
};

enum class Key { Nothing, F8, F9, F10, CtrlBracket, ShiftA, CtrlB, Return };

void pressKey(xvfb::Keyboard& scanner, Key key)
{
    auto chord = [&scanner](KeySym modifier, KeySym sym) {
        scanner.press(modifier);
        scanner.tap(sym);
        scanner.release(modifier);
    };
    switch (key) {
    case Key::Nothing:
        break;
    case Key::F8:
        scanner.tap(XK_F8);
        break;
    case Key::F9:
        scanner.tap(XK_F9);
        break;
    case Key::F10:
        scanner.tap(XK_F10);
        break;
    case Key::CtrlBracket:
        chord(XK_Control_L, XK_bracketright);
        break;
    case Key::ShiftA:
        chord(XK_Shift_L, XK_a);
        break;
    case Key::CtrlB:
        chord(XK_Control_L, XK_b);
        break;
    case Key::Return:
        scanner.tap(XK_Return);
        break;
    }
}

// The verification code from a keyboard scanner: the three separators, the prefix and the
// suffix as the given keys.
void scanCode(xvfb::Keyboard& scanner, Key prefix, Key gs1, Key gs2, Key gs3, Key suffix = Key::Return)
{
    pressKey(scanner, prefix);
    pressKey(scanner, gs1);
    scanner.type("123456789", false);
    pressKey(scanner, gs2);
    scanner.type("http", false);
    scanner.press(XK_Shift_L);
    scanner.tap(XK_semicolon);
    scanner.release(XK_Shift_L);
    scanner.type("\\/k.test", false);
    pressKey(scanner, gs3);
    pressKey(scanner, suffix);
    scanner.sync();
}

// Another process that lists the machine's /dev (a window of another test, a demo, a platform)
// finds neither the scanner's link nor the pty behind it, and so never reads the scanner's
// bytes. ctest, which started the test, sees the machine's /dev.
TEST(SerialScannerOfTheTest, NoProcessOutsideTheTestFindsIt)
{
    if (!g_env->ports->shared().empty())
        GTEST_SKIP() << "the machine's /dev is listed (" << g_env->ports->shared() << ")";
    ASSERT_TRUE(g_env->serial->ready());
    const std::string machine = "/proc/" + std::to_string(::getppid()) + "/root";
    struct stat st;
    EXPECT_NE(::lstat((machine + "/dev/" + g_env->serial->portId()).c_str(), &st), 0) << "the link";
    struct stat ours;
    ASSERT_EQ(::stat(g_env->serial->slavePath().c_str(), &ours), 0);
    EXPECT_FALSE(::stat((machine + g_env->serial->slavePath()).c_str(), &st) == 0 && st.st_dev == ours.st_dev &&
                 st.st_ino == ours.st_ino)
        << "the pty";
}

TEST_F(DeviceTestWindow, ScannersViewsCopyAndClose)
{
    startEquipmentTest("Scanner XTEST keyboard");
    ASSERT_TRUE(waitForLine("Keyboard:ok"));
    ASSERT_TRUE(waitForLine("USB COM1: ok"));
    XTestFakeMotionEvent(display, -1, 10, 590, CurrentTime);
    const std::vector<Point> buttons = findButtons();
    ASSERT_EQ(buttons.size(), 4u);
    const Point clear = buttons[2], copy = buttons[3];

    // Copy without a selected line leaves the clipboard alone.
    // xclip serves the clipboard in the background, its output going nowhere.
    ASSERT_EQ(std::system("printf before | xclip -i -selection clipboard >/dev/null 2>&1"), 0);
    ASSERT_TRUE(waitForClipboard("before"));
    ASSERT_TRUE(clickButton(copy));
    EXPECT_EQ(clipboard(), "before");

    xvfb::Keyboard scanner("Scanner XTEST keyboard");
    scanCode(scanner, Key::Nothing, Key::F8, Key::F8, Key::F8);
    EXPECT_TRUE(waitForLine("Keyboard:'GS'123456789'GS'http:\\/k.test'GS''CR'"));
    EXPECT_TRUE(waitForLine("Keyboard:Your scaner configured correctly"));

    const std::string serialLine = "USB COM1:'GS'123456789'GS'http:\\/k.test'GS''CR''LF'";
    ASSERT_TRUE(g_env->send(kCode + "\r\n"));
    EXPECT_TRUE(waitForLine(serialLine));
    EXPECT_TRUE(waitForLine("USB COM1:Your scaner configured correctly"));
    ASSERT_TRUE(g_env->send(kCode));
    EXPECT_TRUE(waitForLine("USB COM1:Suffix configured wrong")) << log();

    // After Clear the serial line is the first row; copied, it has no zero byte.
    ASSERT_TRUE(clearList(clear));
    ASSERT_TRUE(g_env->send(kCode + "\r\n"));
    ASSERT_TRUE(clickRow(0, true));
    ASSERT_TRUE(clickButton(copy));
    EXPECT_TRUE(waitForClipboard(serialLine)) << clipboard();

    // Keyboard debug names every key event; the view is set back for the tests after this.
    ASSERT_TRUE(chooseView(copy, 2));
    scanner.type("a");
    EXPECT_TRUE(waitForLine("Keyboard:'A_''_A'"));
    ASSERT_TRUE(chooseView(copy, 0));
    scanner.type("1");
    EXPECT_TRUE(waitForLine("Keyboard:1"));

    xvfb::Observer observer({"Scanner keyboard"});
    click(buttons[1]);
    ASSERT_TRUE(waitUntilFinished());
    EXPECT_TRUE(called);
    EXPECT_TRUE(result.vt == VTYPE_BOOL && result.bVal);
    EXPECT_EQ(TestVariant::toText(params[2]), u"Successfull connect");
    EXPECT_EQ(params[3].vt, VTYPE_PWSTR);
    EXPECT_EQ(TestVariant::toText(params[3]), u"");
    EXPECT_EQ(g_env->serial->openHere(), slaveOpenBefore) << "the port stays open";

    // The keyboard is released: its keys reach other windows again.
    scanner.type("42");
    EXPECT_EQ(observer.waitFor("42", std::chrono::seconds(30)), "42");
}

TEST_F(DeviceTestWindow, MissingKeyboardIsListedAndClosingTheWindowEndsTheTest)
{
    startEquipmentTest("No such keyboard");
    ASSERT_TRUE(waitForLine("USB COM1: ok"));
    EXPECT_TRUE(listed("Keyboard:HID утсройство не найдено"));
    EXPECT_FALSE(listed("Keyboard:ok"));
    ASSERT_TRUE(g_env->send("12\r\n"));
    EXPECT_TRUE(waitForLine("USB COM1:12'CR''LF'"));

    deleteWindow();
    ASSERT_TRUE(waitUntilFinished());
    EXPECT_TRUE(result.vt == VTYPE_BOOL && result.bVal);
    EXPECT_EQ(TestVariant::toText(params[2]), u"Successfull connect");
    EXPECT_EQ(g_env->serial->openHere(), slaveOpenBefore);
}

TEST_F(DeviceTestWindow, DeviceTestUsesTheSetParameters)
{
    startDeviceTest("Scanner XTEST keyboard");
    ASSERT_TRUE(waitForLine("Keyboard:ok"));
    deleteWindow();
    ASSERT_TRUE(waitUntilFinished());
    EXPECT_TRUE(result.vt == VTYPE_BOOL && result.bVal);
    EXPECT_EQ(TestVariant::toText(params[0]), u"Successfull connect");
}

// The requests that name the window then fail on the window's own connection.
TEST_F(DeviceTestWindow, DestroyedByAnotherClientEndsTheTestAsIfClosed)
{
    startEquipmentTest("Scanner XTEST keyboard");
    ASSERT_TRUE(waitForLine("Keyboard:ok"));
    ASSERT_TRUE(destroyWindow());
    ASSERT_TRUE(waitUntilFinished());
    EXPECT_TRUE(result.vt == VTYPE_BOOL && result.bVal);
    EXPECT_EQ(TestVariant::toText(params[2]), u"Successfull connect");
    EXPECT_EQ(g_env->serial->openHere(), slaveOpenBefore);
}

using Manager = std::function<std::unique_ptr<xvfb::WindowManager>()>;

const Manager kStartsIconic = [] {
    return std::make_unique<xvfb::Openbox>("<iconic>yes</iconic>");
};
const Manager kOnAnotherDesktop = [] {
    return std::make_unique<xvfb::Openbox>("<desktop>2</desktop>");
};
const Manager kMapsLate = [] {
    return std::make_unique<xvfb::LateMapper>(std::chrono::seconds(3));
};
// Maps no window while the test runs, however slow the machine.
const Manager kHoldsTheMap = [] {
    return std::make_unique<xvfb::LateMapper>(std::chrono::hours(1));
};

// A window manager may keep the window unmapped while the user still has it at hand (its taskbar
// entry, an iconic start, another desktop, a late map): closed by the user through the manager,
// the test has passed all the same. A window another client destroyed before it was ever on
// screen tested nothing.
TEST_F(DeviceTestWindow, ClosedByTheUserItPassesMappedOrNotGoneUnseenItFails)
{
    const struct
    {
        const char* name;
        const Manager& manager;
        bool deviceTest; // else EquipmentTest
        bool closedByUser; // else another client destroys the window
    } cases[] = {
        {"started iconic", kStartsIconic, false, true},
        {"started iconic", kStartsIconic, true, true},
        {"on another desktop", kOnAnotherDesktop, false, true},
        {"mapped 3 s late", kMapsLate, false, true},
        {"not yet mapped, destroyed by another client", kHoldsTheMap, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.deviceTest ? ", DeviceTest" : ", EquipmentTest"));
        manager.reset(); // the case before's
        ASSERT_NO_THROW(manager = c.manager());
        if (c.deviceTest)
            startDeviceTest("Scanner XTEST keyboard");
        else
            startEquipmentTest("Scanner XTEST keyboard");
        const Window window = waitForManaged(*manager);
        ASSERT_NE(window, 0u) << "the manager got no window";
        if (c.closedByUser) {
            EXPECT_TRUE(manager->close(window));
        } else {
            XDestroyWindow(display, window);
            XSync(display, False);
        }
        ASSERT_TRUE(waitUntilFinished());
        if (c.closedByUser) {
            EXPECT_TRUE(result.vt == VTYPE_BOOL && result.bVal);
            EXPECT_EQ(TestVariant::toText(params[c.deviceTest ? 0 : 2]), u"Successfull connect");
        } else {
            EXPECT_TRUE(result.vt == VTYPE_BOOL && !result.bVal);
            EXPECT_EQ(lastError(), (std::pair<long, std::u16string>{2, u"Failed to open device. Check connection"}));
        }
        EXPECT_EQ(g_env->serial->openHere(), slaveOpenBefore);
        for (tVariant& p : params)
            TestVariant::release(host->memory(), p);
        params.clear();
        finished = false;
    }
}

// Not run among the others: checks that fail while the window waits unmapped for its user,
// under a manager that never maps it and in openbox's unmapped frame of an iconic start. Run on
// their own (ctest's AddIn.DeviceTestWindow.AFailedCheckEndsTheCallItLeftWaiting), both fail
// with their message, and the program ends by itself once their windows are closed.
TEST_F(DeviceTestWindow, DISABLED_FailsWhileNoManagerMapsTheWindow)
{
    ASSERT_NO_THROW(manager = kHoldsTheMap());
    startEquipmentTest("Scanner XTEST keyboard");
    ASSERT_NE(waitForManaged(*manager), 0u) << "the manager got no window";
    FAIL() << "failed on purpose while the window waits unmapped";
}

TEST_F(DeviceTestWindow, DISABLED_FailsWhileTheWindowStartsIconic)
{
    ASSERT_NO_THROW(manager = kStartsIconic());
    startDeviceTest("Scanner XTEST keyboard");
    ASSERT_NE(waitForManaged(*manager), 0u) << "the manager got no window";
    FAIL() << "failed on purpose while the window waits unmapped";
}

// The clipboard's connection stays open after a copy. A host's handler that passes errors on to
// the one it replaced, installed then, must still meet each of its own errors once when the next
// window opens the keyboard and the window's connection, and none of the window's.
TEST_F(DeviceTestWindow, AHostHandlerInstalledAfterACopyMeetsItsOwnErrorsOnce)
{
    xvfb::HostErrorHandler base; // the host's, before the component's first connection
    startEquipmentTest("Scanner XTEST keyboard");
    ASSERT_TRUE(waitForLine("Keyboard:ok"));
    ASSERT_TRUE(copyALine());
    deleteWindow();
    ASSERT_TRUE(waitUntilFinished());

    xvfb::ChainingErrorHandler chaining;
    for (tVariant& p : params)
        TestVariant::release(host->memory(), p);
    finished = false;
    startEquipmentTest("Scanner XTEST keyboard");
    const Window window = waitForWindow();
    ASSERT_NE(window, 0u);
    // What looking for the window drew, among other clients' windows that come and go.
    base.take();
    chaining.take(display);
    XDestroyWindow(display, 0x7ffffff0); // no such window
    XSync(display, False);
    EXPECT_EQ(chaining.take(display), 1);
    EXPECT_EQ(base.take(), std::vector<int>{BadWindow});

    // The window's own errors go no further than the component.
    XDestroyWindow(display, window);
    XSync(display, False);
    ASSERT_TRUE(waitUntilFinished());
    EXPECT_TRUE(result.vt == VTYPE_BOOL && result.bVal);
    EXPECT_TRUE(base.take().empty());
}

// After a copy, a host's handler installed that keeps every error for itself: the window
// destroyed by another client ends the test as if it had been closed.
TEST_F(DeviceTestWindow, DestroyedUnderAHostHandlerThatKeepsErrorsEndsTheTestAsIfClosed)
{
    startEquipmentTest("Scanner XTEST keyboard");
    ASSERT_TRUE(waitForLine("Keyboard:ok"));
    ASSERT_TRUE(copyALine());
    deleteWindow();
    ASSERT_TRUE(waitUntilFinished());

    std::unique_ptr<xvfb::HostErrorHandler> keeping(new xvfb::HostErrorHandler);
    for (tVariant& p : params)
        TestVariant::release(host->memory(), p);
    finished = false;
    startEquipmentTest("Scanner XTEST keyboard");
    ASSERT_TRUE(destroyWindow());
    const bool answered = waitUntilFinished(std::chrono::seconds(20));
    // Should the window's errors have gone to the host's handler, one more once it is gone ends
    // a test that did not answer.
    keeping.reset();
    ASSERT_TRUE(answered || waitUntilFinished());
    EXPECT_TRUE(answered) << "the test did not answer while the host's handler kept the errors";
    EXPECT_TRUE(result.vt == VTYPE_BOOL && result.bVal);
    EXPECT_EQ(TestVariant::toText(params[2]), u"Successfull connect");
    EXPECT_EQ(g_env->serial->openHere(), slaveOpenBefore);
}

// A window that never appeared tested nothing: the test fails as a test device that does not
// open does, and every port it opened is closed again.
TEST_F(DeviceTestWindow, AWindowThatNeverAppearsFailsTheTest)
{
    const xvfb::WindowlessCase restore;
    const struct
    {
        const char* name;
        std::function<void()> prevent;
    } cases[] = {
        {"no display", [] { unsetenv("DISPLAY"); }},
        {"a locale the toolkit refuses", [] { setenv("LC_ALL", "xx_XX.UTF-8", 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.prevent();
        startEquipmentTest("Scanner XTEST keyboard");
        const bool done = waitUntilFinished();
        restore.restore();
        ASSERT_TRUE(done);
        EXPECT_TRUE(result.vt == VTYPE_BOOL && !result.bVal);
        EXPECT_EQ(TestVariant::toText(params[2]), u"Failed to open device. Check connection");
        EXPECT_EQ(g_env->serial->openHere(), slaveOpenBefore);
        for (tVariant& p : params)
            TestVariant::release(host->memory(), p);
        params.clear();
        finished = false;
    }
}

// Xnest lists pixmap depths 1 and 24 only: the window's first 1-bit pixmap makes libXrender probe
// the others under a trap of its own, on the window's connection. The connection keeps those
// errors too: the window stays, is drawn and answers once closed.
TEST_F(DeviceTestWindow, OnAServerWithoutSomePixmapDepthsTheWindowStaysUntilClosed)
{
    const xvfb::NestedServer nested;
    Display* inside = XOpenDisplay(nested.display().c_str());
    ASSERT_NE(inside, nullptr);
    // Whatever check fails, the call ends before the nested server does.
    const AtScopeEnd ending{[&] {
        endTheCall(inside);
        XCloseDisplay(inside);
    }};
    const xvfb::WindowlessCase restore; // DISPLAY as it was
    setenv("DISPLAY", nested.display().c_str(), 1);
    startEquipmentTest("Scanner XTEST keyboard");
    // The window of the nested server, once it is drawn: its buttons are on screen.
    Window window = 0;
    int buttonPixels = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!finished && buttonPixels == 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Window root, parent;
        Window* children = nullptr;
        unsigned count = 0;
        window = 0;
        if (XQueryTree(inside, DefaultRootWindow(inside), &root, &parent, &children, &count)) {
            for (unsigned i = 0; i < count && !window; ++i) {
                XWindowAttributes a;
                if (XGetWindowAttributes(inside, children[i], &a) && a.map_state == IsViewable && a.width == 800 &&
                    a.height == 600)
                    window = children[i];
            }
            if (children)
                XFree(children);
        }
        if (window)
            buttonPixels = xvfb::Screenshot(inside, 0, 0, 800, 600).count(kButton, 400, 0, 400, 600);
    }
    EXPECT_FALSE(finished) << "the test answered without its window";
    ASSERT_GT(buttonPixels, 0) << "no window drawn on the nested server";
    EXPECT_TRUE(listed("USB COM1: ok"));

    xvfb::sendClientMessage(inside, window, "WM_PROTOCOLS", "WM_DELETE_WINDOW");
    XSync(inside, False);
    ASSERT_TRUE(waitUntilFinished());
    EXPECT_TRUE(result.vt == VTYPE_BOOL && result.bVal);
    EXPECT_EQ(TestVariant::toText(params[2]), u"Successfull connect");
    EXPECT_EQ(g_env->serial->openHere(), slaveOpenBefore);
}

// Stop bits, a parity or data bits that name no setting of a port (or no whole number: "abc"
// would read no parity whatever was asked), or that the line takes
// without carrying them (a pty runs 8 data bits without parity), a speed that is no rate it runs
// at, a value beyond int (whose low 32 bits would name one): the window opens no serial port with
// them, nor one that another process holds, and leaves the line exactly as it was, here cooked at
// 50 bits per second (without a display it opens and closes its devices at once).
TEST_F(DeviceTestWindow, SerialSettingsOutsideTheirValuesOpenNoPort)
{
    const xvfb::WindowlessCase restore; // DISPLAY as it was
    unsetenv("DISPLAY");
    const struct {
        const char* name;
        const char* value; // null: absent
        int runsAt;        // 0: refused
        bool heldElsewhere = false; // another process holds the line under the serial tools' lock
    } cases[] = {
        {"Parity", "0", 9600},          {"Parity", "2", 0},             {"Parity", "8", 0},
        {"Parity", "abc", 0},           {"StopBits", "0x2", 0},         {"StopBits", "2.0", 9600},
        {"Parity", "4294967297", 0},    {"StopBits", "2", 9600},        {"StopBits", "-1", 0},
        {"StopBits", "1", 0},           {"StopBits", "4294967296", 0},  {"DataBits", nullptr, 0},
        {"DataBits", "264", 0},         {"DataBits", "5", 0},           {"Speed", "115200", 115200},
        {"Speed", "0", 0},              {"Speed", "abc", 0},            {"Speed", "", 0},
        {"Speed", "-5", 0},             {"Speed", "12345", 0},          {"Speed", "4294976896", 0},
        {"Speed", "-4294957696", 0},    {"Held by another process", nullptr, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + (c.value ? c.value : "absent"));
        ::unlink(logPath.c_str());
        ASSERT_TRUE(g_env->serial->leaveLine(50));
        const TermiosState found = g_env->serial->line();
        std::unique_ptr<PseudoTerminal::Holder> other(c.heldElsewhere ? new PseudoTerminal::Holder(*g_env->serial)
                                                                      : nullptr);
        ASSERT_TRUE(!other || other->held());
        if (c.value)
            startEquipmentTest("Scanner XTEST keyboard", {{c.name, c.value}});
        else
            startEquipmentTest("Scanner XTEST keyboard", {}, c.heldElsewhere ? "" : c.name);
        ASSERT_TRUE(waitUntilFinished());
        EXPECT_EQ(listed("USB COM1: ok"), c.runsAt != 0) << log();
        EXPECT_EQ(g_env->serial->openHere(), slaveOpenBefore);
        if (c.runsAt != 0)
            EXPECT_EQ(g_env->serial->rate(), c.runsAt);
        else
            EXPECT_EQ(g_env->serial->line(), found);
        for (tVariant& p : params)
            TestVariant::release(host->memory(), p);
        params.clear();
    }
}

// The auto-configuration window, EquipmentAutoSetup on a host thread: a 100 ms keyboard pause.
class AutoConfWindow : public DeviceTestWindow
{
protected:
    AutoConfWindow()
    {
        windowWidth = 400;
        windowHeight = 300;
    }

    struct Answer
    {
        bool finished = false;
        bool value = false;
        std::map<std::string, std::string> found; // parameter 2, read back
        bool written = false;                     // parameter 2 written at all
        std::pair<long, std::u16string> error;
    };

    // Runs EquipmentAutoSetup; act plays the user once the window is up, or once the manager
    // given has it.
    Answer autoSetup(const std::string& keyboard, const std::function<void()>& act,
                     xvfb::WindowManager* manager = nullptr)
    {
        const std::string xml = "<Parameters><Parameter Name=\"KeyboardDevice\" Value=\"" + keyboard +
                                "\"/><Parameter Name=\"Timeout\" Value=\"2\"/><Parameter Name=\"Speed\" Value=\"9600\"/>"
                                "<Parameter Name=\"DataBits\" Value=\"8\"/><Parameter Name=\"LogType\" "
                                "Value=\"0\"/><Parameter Name=\"LogFilePath\" Value=\"" + logPath +
                                "\"/></Parameters>";
        params = {empty(), TestVariant::text(host->memory(), utf16(xml)), empty(), empty(), empty()};
        finished = false;
        caller = std::thread([this] {
            called = component->call(u"EquipmentAutoSetup", &result, params);
            finished = true;
        });
        Answer answer;
        const Window window = manager ? waitForManaged(*manager) : waitForWindow();
        if (window != 0)
            act();
        answer.finished = waitUntilFinished();
        if (!answer.finished)
            endTheCall(display); // the window must not stay waiting for a user
        answer.value = result.vt == VTYPE_BOOL && result.bVal;
        answer.written = params[2].vt == VTYPE_PWSTR;
        if (answer.written) {
            const std::u16string text = TestVariant::toText(params[2]);
            const PPropertyBag bag = PlatformNativeBaseKDQ::readParametersXML(PString(text.c_str()));
            for (const PString& key : bag.keys())
                answer.found[key.toStdString()] = bag.value(key).toPString().toStdString();
        }
        for (tVariant& p : params)
            TestVariant::release(host->memory(), p);
        params.clear();
        answer.error = lastError();
        return answer;
    }

    // The OK button: the middle of the button colour in the window, which is centred on the
    // 1280 x 1024 screen.
    void clickOk()
    {
        Point sum;
        int pixels = 0;
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (pixels == 0 && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const xvfb::Screenshot shot(display, 440, 362, 400, 300);
            for (int y = 0; y < 300; ++y)
                for (int x = 0; x < 400; ++x)
                    if (shot.at(x, y) == kButton) {
                        sum.x += x;
                        sum.y += y;
                        ++pixels;
                    }
        }
        ASSERT_GT(pixels, 0);
        click({440 + sum.x / pixels, 362 + sum.y / pixels});
    }
};

const char kScannerKeyboard[] = "Scanner XTEST keyboard";

struct ScanCase
{
    const char* name;
    Key prefix, gs1, gs2, gs3, suffix;
    std::map<std::string, std::string> found; // some of the parameters written
};

const ScanCase kFittingScans[] = {
    {"F8", Key::Nothing, Key::F8, Key::F8, Key::F8, Key::Return,
     {{"Port", "0"}, {"GSSymbolKey", "7"}, {"Prefix", "-1"}, {"Suffix", "3338"}, {"Error", ""}, {"ErrorCode", "0"},
      {"KeyboardDevice", kScannerKeyboard}, {"Timeout", "2"}}},
    {"CtrlBracket", Key::Nothing, Key::CtrlBracket, Key::CtrlBracket, Key::CtrlBracket, Key::Return,
     {{"GSSymbolKey", "-1"}, {"Prefix", "-1"}, {"Suffix", "3338"}}},
    {"ShiftA", Key::ShiftA, Key::F8, Key::F8, Key::F8, Key::Return, {{"Prefix", "65"}, {"GSSymbolKey", "7"}}},
    {"CtrlB", Key::CtrlB, Key::F8, Key::F8, Key::F8, Key::Return, {{"Prefix", "2"}, {"Suffix", "3338"}}},
};

TEST_F(AutoConfWindow, KeyboardScansBecomeParameters)
{
    for (const ScanCase& c : kFittingScans) {
        SCOPED_TRACE(c.name);
        xvfb::Keyboard scanner(kScannerKeyboard);
        const Answer answer =
            autoSetup(kScannerKeyboard, [&] { scanCode(scanner, c.prefix, c.gs1, c.gs2, c.gs3, c.suffix); });
        ASSERT_TRUE(answer.finished);
        EXPECT_TRUE(answer.value);
        for (const auto& expected : c.found)
            EXPECT_EQ(answer.found.count(expected.first) ? answer.found.at(expected.first) : "<absent>",
                      expected.second)
                << expected.first;
    }
}

TEST_F(AutoConfWindow, KeyboardScansThatDoNotFitAreReported)
{
    struct Case
    {
        const char* name;
        std::function<void(xvfb::Keyboard&)> scan;
        std::pair<long, std::u16string> error;
    } cases[] = {
        {"Differ", [](xvfb::Keyboard& k) { scanCode(k, Key::Nothing, Key::F8, Key::F9, Key::F10); },
         {100, u"Wrong barcode data. GS sybbols differ"}},
        {"NoNames",
         [](xvfb::Keyboard& k) {
             scanCode(k, Key::Nothing, Key::Nothing, Key::Nothing, Key::Nothing, Key::Nothing);
         },
         {2, u"Unknown key for GS symbol"}},
        {"OtherBarcode",
         [](xvfb::Keyboard& k) {
             k.type("4601234567894", false);
             k.tap(XK_Return);
             k.sync();
         },
         {100, u"Read wrong barcode"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xvfb::Keyboard scanner(kScannerKeyboard);
        const Answer answer = autoSetup(kScannerKeyboard, [&] { c.scan(scanner); });
        ASSERT_TRUE(answer.finished);
        EXPECT_FALSE(answer.value);
        EXPECT_FALSE(answer.written);
        EXPECT_EQ(answer.error, c.error);
    }
}

TEST_F(AutoConfWindow, SerialScanWithoutKeyboard)
{
    const Answer answer = autoSetup("", [] { ASSERT_TRUE(g_env->send("\x02" + kCode + "\n")); });
    ASSERT_TRUE(answer.finished);
    EXPECT_TRUE(listed("Keyboard::Устройство (HID) не выбрано")) << log();
    EXPECT_TRUE(answer.value);
    EXPECT_EQ(answer.found.at("Port"), "129") << "the only ttyUSB port";
    EXPECT_EQ(answer.found.at("Prefix"), "2");
    EXPECT_EQ(answer.found.at("Suffix"), "3338");
    EXPECT_EQ(answer.found.count("Warning"), 0u);

    const Answer bare = autoSetup("", [] { ASSERT_TRUE(g_env->send(kCode)); });
    ASSERT_TRUE(bare.finished);
    EXPECT_TRUE(bare.value);
    EXPECT_EQ(bare.found.at("Suffix"), "-1");
    EXPECT_EQ(bare.found.at("Warning"), "Suffix not specified on scaner");
    EXPECT_EQ(g_env->serial->openHere(), slaveOpenBefore) << "the port stays open";
}

TEST_F(AutoConfWindow, ClosedWithoutAScanFindsNothing)
{
    const std::pair<long, std::u16string> nothing{2, u"Fail autoconf "};
    const Answer ok = autoSetup(kScannerKeyboard, [this] { clickOk(); });
    ASSERT_TRUE(ok.finished);
    EXPECT_FALSE(ok.value);
    EXPECT_FALSE(ok.written);
    EXPECT_EQ(ok.error, nothing);

    const Answer closed = autoSetup(kScannerKeyboard, [this] { deleteWindow(); });
    ASSERT_TRUE(closed.finished);
    EXPECT_FALSE(closed.value);
    EXPECT_FALSE(closed.written);
    EXPECT_EQ(closed.error, nothing);

    const std::string saved = getenv("DISPLAY");
    unsetenv("DISPLAY");
    const Answer headless = autoSetup(kScannerKeyboard, [] {});
    setenv("DISPLAY", saved.c_str(), 1);
    ASSERT_TRUE(headless.finished);
    EXPECT_FALSE(headless.value);
    EXPECT_FALSE(headless.written);
    EXPECT_EQ(headless.error, nothing);
    EXPECT_EQ(g_env->serial->openHere(), slaveOpenBefore);
}

// The capture runs whatever a window manager does with the window: a scan while the window is
// unmapped (mapped late, started iconic or on another desktop) is evaluated, closes the window
// and is answered.
TEST_F(AutoConfWindow, AScanIsAnsweredWhateverTheWindowsState)
{
    const std::map<std::string, std::string> keyboardScan{
        {"Port", "0"}, {"GSSymbolKey", "7"}, {"Prefix", "-1"}, {"Suffix", "3338"}, {"ErrorCode", "0"}};
    const std::map<std::string, std::string> serialScan{
        {"Port", "129"}, {"Prefix", "2"}, {"Suffix", "3338"}, {"ErrorCode", "0"}};
    xvfb::Keyboard scanner(kScannerKeyboard);
    const auto scanKeys = [&] { scanCode(scanner, Key::Nothing, Key::F8, Key::F8, Key::F8); };
    const auto scanSerial = [] { ASSERT_TRUE(g_env->send("\x02" + kCode + "\n")); };
    const struct
    {
        const char* name;
        const Manager& manager;
        std::function<void()> scan;
        const std::map<std::string, std::string>& found;
    } cases[] = {
        {"mapped 3 s late", kMapsLate, scanKeys, keyboardScan},
        {"started iconic", kStartsIconic, scanSerial, serialScan},
        {"on another desktop", kOnAnotherDesktop, scanKeys, keyboardScan},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        manager.reset(); // the case before's
        ASSERT_NO_THROW(manager = c.manager());
        const Answer answer = autoSetup(kScannerKeyboard, c.scan, manager.get());
        ASSERT_TRUE(answer.finished);
        EXPECT_TRUE(answer.value) << answer.error.first << " " << PString(answer.error.second.c_str()).toStdString();
        for (const auto& expected : c.found)
            EXPECT_EQ(answer.found.count(expected.first) ? answer.found.at(expected.first) : "<absent>",
                      expected.second)
                << expected.first;
    }
    EXPECT_EQ(g_env->serial->openHere(), slaveOpenBefore);
}

TEST_F(AutoConfWindow, DestroyedByAnotherClientFindsNothing)
{
    const Answer destroyed = autoSetup(kScannerKeyboard, [this] { ASSERT_TRUE(destroyWindow()); });
    ASSERT_TRUE(destroyed.finished);
    EXPECT_FALSE(destroyed.value);
    EXPECT_FALSE(destroyed.written);
    EXPECT_EQ(destroyed.error, (std::pair<long, std::u16string>{2, u"Fail autoconf "}));
    EXPECT_EQ(g_env->serial->openHere(), slaveOpenBefore);
}

} // namespace
