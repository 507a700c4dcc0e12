// The dialogs under wine as the platform meets them: DeviceTest and EquipmentAutoSetup run on a
// host thread through the loaded component, whose window and loop live on that thread, while the
// test finds the window by its class or title, plays a serial scanner on a null-modem cable of
// the wine session and types into the window with SendInput. Every line of the test window
// reaches the device log, where the test reads it. The windows open every COM port and capture
// the keyboard: the test holds the cables' lock and the desktop's.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cwchar>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "PKeyboard.h"
#include "PPropertyBag.h"
#include "PlatformNativeBaseKDQ.h"
#include "TestHost.h"

#include "../support/ComPairLine.h"
#include "../support/DriverCalls.h"
#include "../support/LogFiles.h"
#include "../support/Polling.h"
#include "../support/Watchdog.h"
#include "../support/WineDesktop.h"

namespace {

using namespace drivercalls;
using TestVariant::empty;

const wchar_t kWindowClass[] = L"NuklearWindowClass";
const wchar_t kAutoConfTitle[] = L"Kestrune Autoconfig 10.6.2.1";

// Asks every dialog window of this process to close, shown or hidden, as its Close button does.
BOOL CALLBACK closeIfOwnDialog(HWND window, LPARAM)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t name[32] = {};
    if (process == GetCurrentProcessId() && GetClassNameW(window, name, 32) && std::wcscmp(name, kWindowClass) == 0)
        PostMessageW(window, WM_CLOSE, 0, 0);
    return TRUE;
}

// How long a step of the dialogs may take in a loaded wine session.
const std::chrono::seconds kStepLimit(30);

// The verification code as a scanner types it, its group separators as F8 and CR after it: one
// batch of input, so that no pause of a loaded machine splits the scan.
void typeVerificationCode()
{
    std::vector<std::pair<WORD, bool>> keys;
    const auto tap = [&keys](WORD key) {
        keys.push_back({key, true});
        keys.push_back({key, false});
    };
    const auto text = [&tap](const char* letters) {
        for (const char* c = letters; *c; ++c)
            tap(WORD(*c));
    };
    tap(VK_F8);
    text("123456789");
    tap(VK_F8);
    text("HTTP");
    keys.push_back({VK_SHIFT, true});
    tap(VK_OEM_1); // ':'
    keys.push_back({VK_SHIFT, false});
    tap(VK_OEM_5); // '\'
    tap(VK_OEM_2); // '/'
    tap('K');
    tap(VK_OEM_PERIOD);
    text("TEST");
    tap(VK_F8);
    tap(VK_RETURN);
    std::vector<INPUT> inputs;
    for (const auto& k : keys) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = k.first;
        input.ki.wScan = WORD(MapVirtualKeyA(k.first, MAPVK_VK_TO_VSC));
        input.ki.dwFlags = k.second ? 0 : KEYEVENTF_KEYUP;
        inputs.push_back(input);
    }
    SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT));
}

class DialogWindowsWin : public ::testing::Test
{
protected:
    // Hiding a managed window makes wine wait for a window manager that Xvfb lacks.
    static void SetUpTestSuite() { ASSERT_TRUE(winedesktop::unmanagedWindows()); }

    void SetUp() override
    {
        ASSERT_TRUE(scanner.ready()) << "no null-modem cable: the test runs in the wine session";
        logPath = logDir.file("device.log");
        host.reset(new TestHost(KESTRUNE_COMPONENT_PATH));
        component.reset(new TestComponent(*host));
        component->get()->SetLocale(u"en_US");
        session.reset(new DriverSession(*host, *component));
    }

    void TearDown() override
    {
        // A failed check must not leave the window waiting for a user. The window shows only
        // once every COM port has been tried, which takes a while under wine.
        joinWithin(
            caller, [this] { return finished.load(); }, [] { EnumWindows(closeIfOwnDialog, 0); },
            std::chrono::seconds(180), "the dialog's call, its windows closed,");
        for (tVariant& p : params)
            TestVariant::release(host->memory(), p);
        session.reset();
        component.reset();
        host.reset();
    }

    // Calls the method on a thread of its own, as the platform would on its own thread.
    void start(const char16_t* method)
    {
        finished = false;
        caller = std::thread([this, method] {
            called = component->call(method, &result, params);
            finished = true;
        });
    }

    bool waitUntilFinished()
    {
        if (!eventually([this] { return finished.load(); }, std::chrono::seconds(60)))
            return false;
        caller.join();
        return true;
    }

    // The window shows once every COM port has been tried, which under wine takes a few tenths
    // of a second per missing port.
    HWND waitForWindow(const wchar_t* title)
    {
        HWND window = nullptr;
        eventually([&] {
            window = FindWindowW(kWindowClass, title);
            return (window && IsWindowVisible(window)) || finished;
        }, std::chrono::seconds(180));
        return window && IsWindowVisible(window) ? window : nullptr;
    }

    // Whether the window listed the line (its log carries ": <line>\n").
    bool listed(const std::string& line) const { return readFile(logPath).find(": " + line + "\n") != std::string::npos; }

    bool waitForLine(const std::string& line) const
    {
        return eventually([&] { return listed(line); }, kStepLimit);
    }

    ComPairLine scanner;
    TempDir logDir;
    std::string logPath;
    std::unique_ptr<TestHost> host;
    std::unique_ptr<TestComponent> component;
    std::unique_ptr<DriverSession> session;
    std::vector<tVariant> params;
    tVariant result = empty();
    std::atomic<bool> called{false};
    std::atomic<bool> finished{false};
    std::thread caller;
};

// Wine lists one keyboard: asked for a named keyboard, the window opens it by that name and
// learns the scanner's set-up from the keys typed into it.
TEST_F(DialogWindowsWin, AutoSetupLearnsAKeyboardScannerAndClosesByItself)
{
    const std::vector<PString> keyboards = PKeyboard::availibleDevices();
    ASSERT_EQ(keyboards.size(), 1u);
    const std::string keyboard = keyboards[0].toStdString();
    params = {empty(),
              TestVariant::text(host->memory(),
                                u16(parametersXml({{"KeyboardDevice", keyboard},
                                                   {"Timeout", "20"},
                                                   {"LogType", "0"},
                                                   {"LogFilePath", logPath}}))),
              empty(), empty(), empty()};
    start(u"EquipmentAutoSetup");

    const HWND window = waitForWindow(kAutoConfTitle);
    ASSERT_TRUE(window) << readFile(logPath);
    EXPECT_TRUE(waitForLine("Keyboard:" + keyboard + ":ok")) << readFile(logPath);
    // Keys reach the capture through the window that has the keyboard focus of its thread.
    SetForegroundWindow(window);
    ASSERT_TRUE(eventually([&] {
        GUITHREADINFO focus{};
        focus.cbSize = sizeof focus;
        return GetForegroundWindow() == window &&
               GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &focus) && focus.hwndFocus == window;
    }, kStepLimit));
    typeVerificationCode();

    ASSERT_TRUE(waitUntilFinished()) << "the window did not close by itself\n" << readFile(logPath);
    EXPECT_TRUE(result.vt == VTYPE_BOOL && result.bVal) << session->lastError().second << "\n" << readFile(logPath);
    ASSERT_EQ(params[2].vt, VTYPE_PWSTR);
    const PPropertyBag found = PlatformNativeBaseKDQ::readParametersXML(PString(TestVariant::toText(params[2]).c_str()));
    const std::map<std::string, std::string> expected{
        {"Port", "0"},   {"KeyboardDevice", keyboard}, {"GSSymbolKey", "7"}, {"Prefix", "-1"},
        {"Suffix", "3338"}, {"Error", ""},              {"ErrorCode", "0"},
    };
    for (const auto& e : expected)
        EXPECT_EQ(found.value(PString(e.first), PVariant("<absent>")).toPString().toStdString(), e.second) << e.first;
    EXPECT_FALSE(IsWindow(window));
}

// Empty messages taken out of the queue of the window's thread for the window.
std::atomic<int> g_wakeups{0};
HWND g_watched = nullptr;

LRESULT CALLBACK countWakeups(int code, WPARAM removed, LPARAM message)
{
    const MSG* msg = reinterpret_cast<const MSG*>(message);
    if (code == HC_ACTION && removed == PM_REMOVE && msg->message == WM_NULL && msg->hwnd == g_watched)
        ++g_wakeups;
    return CallNextHookEx(nullptr, code, removed, message);
}

// A serial line shows without any input to the window, whose loop sleeps until a message comes;
// under a browser host (application type 2) the window is also woken every 25 ms.
TEST_F(DialogWindowsWin, DeviceTestDrawsSerialScansAndEndsWhenTheWindowIsClosed)
{
    for (const int appType : {0, 2}) {
        SCOPED_TRACE("application type " + std::to_string(appType));
        // Under a browser host the file log keeps to the user's log folder, under its own name.
        const std::string name = "device" + std::to_string(appType) + ".log";
        const char* local = std::getenv("LOCALAPPDATA");
        logPath = appType == 2 && local ? std::string(local) + "\\Kestrune\\" + name : logDir.file(name);
        host->connection().setApplicationType(appType);
        ASSERT_EQ(session->setParameters({{u"Port", scanner.portId()},
                                          {u"Suffix", "13"},
                                          {u"Speed", "9600"},
                                          {u"DataBits", "8"},
                                          {u"LogType", "0"},
                                          {u"LogFilePath", logDir.file(name)}}),
                  "");
        params = {empty(), empty()};
        start(u"DeviceTest");

        const HWND window = waitForWindow(nullptr);
        ASSERT_TRUE(window) << readFile(logPath);
        EXPECT_TRUE(waitForLine("Keyboard:ok")) << readFile(logPath);
        EXPECT_TRUE(waitForLine(scanner.portName() + ": ok")) << readFile(logPath);

        if (appType == 2) {
            g_watched = window;
            g_wakeups = 0;
            HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, countWakeups, nullptr,
                                           GetWindowThreadProcessId(window, nullptr));
            ASSERT_TRUE(hook);
            EXPECT_TRUE(eventually([] { return g_wakeups >= 10; }, std::chrono::seconds(10)))
                << g_wakeups << " empty messages";
            UnhookWindowsHookEx(hook);
        }

        // The picture of the window once it no longer changes.
        std::vector<unsigned> before;
        ASSERT_TRUE(eventually([&] {
            const std::vector<unsigned> now = winedesktop::Shot(window).pixels;
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            before = winedesktop::Shot(window).pixels;
            return !before.empty() && now == before;
        }, kStepLimit));
        ASSERT_TRUE(scanner.send("123\r"));
        EXPECT_TRUE(waitForLine(scanner.portName() + ":123'CR'")) << readFile(logPath);
        EXPECT_TRUE(eventually([&] { return winedesktop::Shot(window).pixels != before; }, std::chrono::seconds(10)))
            << "the new line was not drawn";

        PostMessageW(window, WM_CLOSE, 0, 0);
        ASSERT_TRUE(waitUntilFinished());
        EXPECT_TRUE(called);
        EXPECT_TRUE(result.vt == VTYPE_BOOL && result.bVal);
        EXPECT_EQ(TestVariant::toText(params[0]), u"Successfull connect");
        EXPECT_FALSE(IsWindow(window)) << "the window goes with the dialog";
        if (appType == 2)
            DeleteFileA(logPath.c_str());
        for (tVariant& p : params)
            TestVariant::release(host->memory(), p);
        params.clear();
    }
}

// Not run among the others: a check that fails while the window is hidden. Run on its own
// (ctest's AddIn.DeviceTestWindowWin.AFailedCheckEndsTheCallItLeftWaiting), it fails with its
// message, and the program ends by itself once the window is closed.
TEST_F(DialogWindowsWin, DISABLED_FailsWhileTheWindowIsHidden)
{
    params = {empty(), empty()};
    start(u"DeviceTest");
    const HWND window = waitForWindow(nullptr);
    ASSERT_TRUE(window) << "the dialog showed no window";
    ShowWindow(window, SW_HIDE);
    ASSERT_FALSE(IsWindowVisible(window)) << "the window stays shown";
    FAIL() << "failed on purpose while the window is hidden";
}

} // namespace
