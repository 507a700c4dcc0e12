// A keyboard-wedge scanner end to end under wine, as the platform drives the component: the
// thread that calls Open owns the capture and pumps its messages while it waits; keys are typed
// with SendInput into a focused window of that thread, or of a second process for the
// system-wide capture of the browser hosts. Holds the desktop's lock.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "PKeyboard.h"
#include "TestHost.h"

#include "../support/DriverCalls.h"
#include "../support/WineDesktop.h"

namespace {

using namespace drivercalls;
using namespace winedesktop;

const char kScan[] = "4601234567894";
const int kTimeout = 25; // the driver's default interval between the capture's ticks

class KeyboardCaptureWin : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_window = createWindow(); }
    static void TearDownTestSuite()
    {
        if (s_window)
            DestroyWindow(s_window);
        s_window = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_window);
        ASSERT_TRUE(focus(s_window));
        host.reset(new TestHost(KESTRUNE_COMPONENT_PATH));
        component.reset(new TestComponent(*host));
        session.reset(new DriverSession(*host, *component));
    }
    void TearDown() override
    {
        session.reset();
        component.reset();
        host.reset();
    }

    std::u16string open(const std::string& keyboardDevice = std::string())
    {
        EXPECT_EQ(session->setParameters({{u"Port", "0"}, {u"Suffix", "13"}, {u"KeyboardDevice", keyboardDevice}}),
                  "");
        std::u16string id;
        EXPECT_TRUE(session->open(&id)) << session->lastError().second;
        return id;
    }

    std::vector<std::string> barcodes() const
    {
        std::vector<std::string> out;
        for (const TestConnection::Event& e : host->connection().events()) {
            EXPECT_EQ(e.message, u"Barcode");
            out.push_back(u8(e.data));
        }
        return out;
    }

    // Types a scan and answers the ticks from its last key to the event (-1: none came).
    double scanAndMeasure()
    {
        typeText(kScan);
        tap(VK_RETURN);
        const DWORD typed = GetTickCount();
        if (!pumpUntil([this] { return !host->connection().events().empty(); }))
            return -1;
        return double(GetTickCount() - typed) / kTimeout;
    }

    // Lets what would still come arrive.
    static void settle() { pumpUntil([] { return false; }, 400); }

    static HWND s_window;
    std::unique_ptr<TestHost> host;
    std::unique_ptr<TestComponent> component;
    std::unique_ptr<DriverSession> session;
};

HWND KeyboardCaptureWin::s_window = nullptr;

std::string keysText(const std::vector<WindowKey>& keys)
{
    std::string text;
    for (const WindowKey& key : keys) {
        char item[16];
        std::snprintf(item, sizeof item, "%s%02X ", key.message == WM_KEYDOWN ? "D" : "U", unsigned(key.wParam));
        text += item;
    }
    return text;
}

TEST_F(KeyboardCaptureWin, ScanBecomesAnEventAndTypingReachesTheWindowUntilClose)
{
    const std::u16string id = open();
    ASSERT_FALSE(id.empty());

    const double ticks = scanAndMeasure();
    ASSERT_GE(ticks, 0) << "no event";
    settle();
    EXPECT_EQ(barcodes(), std::vector<std::string>{kScan});
    EXPECT_EQ(host->connection().events().at(0).source, id);
    EXPECT_EQ(keysText(windowKeys()), "");
    std::printf("delay from the last key to the event: %.1f ticks of %d ms\n", ticks, kTimeout);

    // Ordinary typing comes back once, in order.
    typeText("AB");
    EXPECT_TRUE(pumpUntil([] { return windowKeys().size() >= 4; }));
    settle();
    EXPECT_EQ(keysText(windowKeys()), "D41 U41 D42 U42 ");
    EXPECT_EQ(barcodes().size(), 1u);

    EXPECT_TRUE(session->close(id));
    windowKeys().clear();
    tap('C');
    EXPECT_TRUE(pumpUntil([] { return windowKeys().size() >= 2; }));
    EXPECT_EQ(keysText(windowKeys()), "D43 U43 ");
}

// Wine's one keyboard is the scanner: its keys are told apart by raw input, and the scan ends
// at the key that typed the suffix (a keyboard chosen by name gets no batch without keys, so
// nothing else could end it).
TEST_F(KeyboardCaptureWin, ScanOfTheKeyboardChosenByNameEndsAtItsSuffix)
{
    const std::vector<PString> keyboards = PKeyboard::availibleDevices();
    ASSERT_EQ(keyboards.size(), 1u);
    const std::u16string id = open(keyboards[0].toStdString());
    ASSERT_FALSE(id.empty());

    const double ticks = scanAndMeasure();
    ASSERT_GE(ticks, 0) << "no event";
    settle();
    EXPECT_EQ(barcodes(), std::vector<std::string>{kScan});
    EXPECT_EQ(keysText(windowKeys()), "");
    std::printf("delay from the last key to the event, keyboard chosen by name: %.1f ticks of %d ms\n", ticks,
                kTimeout);
    EXPECT_TRUE(session->close(id));
}

// Reads what the key target printed so far, without blocking.
std::string readAvailable(HANDLE pipe)
{
    std::string out;
    DWORD available = 0;
    while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
        char buffer[256];
        DWORD read = 0;
        if (!ReadFile(pipe, buffer, available < sizeof buffer ? available : sizeof buffer, &read, nullptr) || !read)
            break;
        out.append(buffer, read);
    }
    return out;
}

// The browser hosts capture system-wide: the hook enters another process's window, withholds
// its keys into the shared area, and the ones no scan takes come back to that window in order.
TEST_F(KeyboardCaptureWin, SystemWideCaptureGivesAnotherProcessItsKeysBackInOrder)
{
    host->connection().setApplicationType(2);
    const std::u16string id = open();
    ASSERT_FALSE(id.empty());

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherit, 0));
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    std::string component = KESTRUNE_COMPONENT_PATH;
    component = component.substr(component.find_last_of("/\\") + 1);
    std::string command = std::string("\"") + KESTRUNE_KEY_TARGET + "\" 4 " + component;
    PROCESS_INFORMATION child{};
    ASSERT_TRUE(CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child));
    CloseHandle(writeEnd);

    std::string output;
    const auto printed = [&](const char* text) {
        return pumpUntil([&] {
            output += readAvailable(readEnd);
            return output.find(text) != std::string::npos;
        });
    };
    EXPECT_TRUE(printed("ready"));
    typeText("XY");
    EXPECT_TRUE(printed("hooked="));
    EXPECT_NE(output.find("D58 U58 D59 U59 \r\nhooked=1"), std::string::npos) << output;
    EXPECT_TRUE(keysText(windowKeys()).empty());

    WaitForSingleObject(child.hProcess, 10000);
    CloseHandle(child.hProcess);
    CloseHandle(child.hThread);
    CloseHandle(readEnd);
    EXPECT_TRUE(session->close(id));
}

} // namespace
