// The Linux keyboard capture against a private X server: a second master keyboard plays the
// scanner, its keys are injected through its XTEST slave.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "PEvent.h"
#include "PKeyMSG.h"
#include "PKeyboard.h"
#include "PTranslation.h"

#include "../support/XvfbFixture.h"

namespace {

const char kScanner[] = "Scanner XTEST keyboard";
const char kOtherKeyboard[] = "Xvfb keyboard";

xvfb::Server* g_server = nullptr;

class XvfbEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        g_server = new xvfb::Server;
        g_server->createMaster("Scanner");
        g_server->createMaster("Bob's Scanner");
    }
    void TearDown() override
    {
        delete g_server;
        g_server = nullptr;
    }
};

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

// Collects what the reader delivers, from its thread.
class Batches
{
public:
    void operator()(PEvent* event)
    {
        const PByteArray bytes = event->value(PString("keyboard_input")).toByteArray();
        std::lock_guard<std::mutex> lock(m_mutex);
        const size_t count = bytes.size() / sizeof(PKeyMSG);
        for (size_t i = 0; i < count; ++i) {
            PKeyMSG msg;
            std::memcpy(&msg, bytes.constData() + i * sizeof(PKeyMSG), sizeof(msg));
            m_keys.push_back(msg);
        }
        if (count == 0)
            ++m_empty;
        else
            ++m_filled;
        m_last = event->fieldsValues();
        m_changed.notify_all();
    }

    // The first n key messages, once they have come; fewer when time runs out.
    std::vector<PKeyMSG> waitForKeys(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, limit, [&] { return m_keys.size() >= n; });
        return m_keys;
    }

    int waitForEmptyBatches(int n, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const int target = m_empty + n;
        m_changed.wait_for(lock, limit, [&] { return m_empty >= target; });
        return m_empty;
    }

    std::vector<PKeyMSG> keys()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_keys;
    }

    int batchCount()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_empty + m_filled;
    }

    PEvent::Values lastEvent()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_last;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<PKeyMSG> m_keys;
    int m_empty = 0;
    int m_filled = 0;
    PEvent::Values m_last;
};

struct Capture
{
    explicit Capture(const char* hid = kScanner, int timeout = 10)
    {
        keyboard.setParameter(PString("HID"), PVariant(hid));
        keyboard.setParameter(PString("timeout"), PVariant(timeout));
        keyboard.setCallback([this](PEvent* e) { batches(e); });
    }

    Batches batches;
    PKeyboard keyboard;
};

struct Key
{
    std::uint32_t flags;
    int keycode;
    char ch;
};

bool operator==(const Key& a, const Key& b)
{
    return a.flags == b.flags && a.keycode == b.keycode && a.ch == b.ch;
}

std::ostream& operator<<(std::ostream& os, const Key& k)
{
    return os << "{flags " << k.flags << ", keycode " << k.keycode << ", ch " << int(k.ch) << "}";
}

std::vector<Key> simplify(const std::vector<PKeyMSG>& keys)
{
    std::vector<Key> out;
    for (const PKeyMSG& k : keys)
        out.push_back(Key{k.flags, k.keycode, k.ch});
    return out;
}

TEST(PKeyboardCapture, OpenedByNameDeliversThePressesAndReleasesOfTheInjectedKeys)
{
    Capture capture;
    ASSERT_TRUE(capture.keyboard.open(PIODevice::ReadOnly)) << capture.keyboard.getLastError().toString().toStdString();
    EXPECT_TRUE(capture.keyboard.isOpen());

    xvfb::Keyboard scanner(kScanner);
    scanner.type("a1");
    const std::vector<PKeyMSG> keys = capture.batches.waitForKeys(4);
    EXPECT_EQ(simplify(keys), (std::vector<Key>{{1, 65, 'a'}, {0, 65, 0}, {1, 49, '1'}, {0, 49, 0}}));
    for (const PKeyMSG& k : keys) {
        EXPECT_EQ(k.marker, 1);
        EXPECT_EQ(k.window, 0u);
        EXPECT_EQ(k.threadId, 0u);
        EXPECT_EQ(k.timestamp, 0u);
    }
    EXPECT_TRUE(capture.keyboard.close());
    EXPECT_FALSE(capture.keyboard.isOpen());
}

TEST(PKeyboardCapture, TranslatesKeysThroughTheKeyboardLayout)
{
    struct Case
    {
        const char* name;
        std::vector<KeySym> held;
        KeySym key;
        std::vector<Key> expected; // every message of the sequence, presses and releases
    };
    const Case cases[] = {
        {"capital letter with Shift", {XK_Shift_L}, XK_a, {{1, 132, 0}, {3, 65, 'A'}, {2, 65, 0}, {2, 132, 0}}},
        {"Return", {}, XK_Return, {{1, 13, '\r'}, {0, 13, 0}}},
        {"Tab", {}, XK_Tab, {{1, 9, '\t'}, {0, 9, 0}}},
        {"F1 has a code but no character", {}, XK_F1, {{1, 241, 0}, {0, 241, 0}}},
        {"minus", {}, XK_minus, {{1, 45, '-'}, {0, 45, 0}}},
        {"space", {}, XK_space, {{1, 32, ' '}, {0, 32, 0}}},
        {"Control held", {XK_Control_L}, XK_b, {{1, 130, 0}, {9, 66, 2}, {8, 66, 0}, {8, 130, 0}}},
        {"Alt held", {XK_Alt_L}, XK_c, {{1, 128, 0}, {5, 67, 'c'}, {4, 67, 0}, {4, 128, 0}}},
    };

    Capture capture;
    ASSERT_TRUE(capture.keyboard.open(PIODevice::ReadOnly)) << capture.keyboard.getLastError().toString().toStdString();
    xvfb::Keyboard scanner(kScanner);
    size_t seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (KeySym k : c.held)
            scanner.press(k);
        scanner.tap(c.key);
        for (auto it = c.held.rbegin(); it != c.held.rend(); ++it)
            scanner.release(*it);
        scanner.sync();
        const std::vector<PKeyMSG> keys = capture.batches.waitForKeys(seen + c.expected.size());
        ASSERT_GE(keys.size(), seen + c.expected.size());
        EXPECT_EQ(simplify(std::vector<PKeyMSG>(keys.begin() + long(seen), keys.end())), c.expected);
        seen = keys.size();
    }
}

TEST(PKeyboardCapture, KeyWithoutCodeOrCharacterGivesNoMessage)
{
    Capture capture;
    ASSERT_TRUE(capture.keyboard.open(PIODevice::ReadOnly));
    xvfb::Keyboard scanner(kScanner);
    if (scanner.keycode(XK_Shift_L) == 0 || scanner.keycode(0x1008FF14 /* XF86AudioPlay */) == 0)
        GTEST_SKIP() << "no media key in this keymap";
    scanner.tap(0x1008FF14);
    scanner.type("x");
    EXPECT_EQ(simplify(capture.batches.waitForKeys(2)), (std::vector<Key>{{1, 88, 'x'}, {0, 88, 0}}));
}

TEST(PKeyboardCapture, DeliversAnEmptyBatchAfterEveryPauseWithoutKeys)
{
    Capture capture;
    capture.keyboard.setParameter(PString("alias"), PVariant("front desk"));
    ASSERT_TRUE(capture.keyboard.open(PIODevice::ReadOnly));
    capture.batches.waitForEmptyBatches(3);
    const PEvent::Values last = capture.batches.lastEvent();
    EXPECT_EQ(last.value(PString("keyboard_input")).toByteArray().size(), 0u);
    EXPECT_EQ(last.value(PString("input")).type(), PVariant::ByteArray);
    EXPECT_EQ(last.value(PString("input")).toByteArray().size(), 0u);
    EXPECT_EQ(last.value(PString("dev_id")).toStdString(), "keyboard");
    EXPECT_EQ(last.value(PString("dev_type")).toStdString(), "keyboard");
    EXPECT_EQ(last.value(PString("dev_state")).toInt(), 0);
    EXPECT_EQ(last.value(PString("dev_alias")).toStdString(), "front desk");
}

TEST(PKeyboardCapture, TimeoutOfZeroOrLessPausesOneMillisecondInsteadOfSpinning)
{
    for (int timeout : {0, -5}) {
        SCOPED_TRACE(timeout);
        Capture capture(kScanner, timeout);
        ASSERT_TRUE(capture.keyboard.open(PIODevice::ReadOnly));
        capture.batches.waitForEmptyBatches(1);
        const auto start = std::chrono::steady_clock::now();
        const int before = capture.batches.batchCount();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const int delivered = capture.batches.batchCount() - before;
        // One batch per millisecond at most (a spinning reader delivers thousands). The window is
        // what the clock says, not the 50 ms asked: a loaded machine wakes this thread late.
        const auto windowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - start)
                                  .count();
        EXPECT_LE(delivered, windowMs + 10);
    }
}

TEST(PKeyboardCapture, CloseWakesTheReaderFromItsPause)
{
    const int pauseMs = 10000;
    Capture capture(kScanner, pauseMs);
    ASSERT_TRUE(capture.keyboard.open(PIODevice::ReadOnly));
    capture.batches.waitForEmptyBatches(1); // the reader has begun its pause
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(capture.keyboard.close());
    const auto tookMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(tookMs, pauseMs / 2);
    EXPECT_FALSE(capture.keyboard.isOpen());
}

TEST(PKeyboardCapture, GrabWithholdsTheScannersKeysFromOtherClientsUntilClose)
{
    xvfb::Observer observer({"Virtual core keyboard", "Scanner keyboard"});
    xvfb::Keyboard scanner(kScanner);
    xvfb::Keyboard other(kOtherKeyboard);

    // Without capture both keyboards reach the focused window.
    scanner.type("s");
    other.type("k");
    ASSERT_EQ(observer.waitFor("sk"), "sk");
    observer.clear();

    Capture capture;
    ASSERT_TRUE(capture.keyboard.open(PIODevice::ReadOnly));
    scanner.type("scan");
    other.type("k");
    EXPECT_EQ(observer.waitFor("k"), "k");
    EXPECT_EQ(capture.batches.waitForKeys(8).size(), 8u);
    observer.clear();

    ASSERT_TRUE(capture.keyboard.close());
    scanner.type("s");
    other.type("k");
    EXPECT_EQ(observer.waitFor("sk"), "sk");
    EXPECT_EQ(capture.batches.keys().size(), 8u);
}

TEST(PKeyboardCapture, ReaderEndedByAFailingCallbackStillGivesBackTheGrabOnClose)
{
    xvfb::Observer observer({"Virtual core keyboard", "Scanner keyboard"});
    xvfb::Keyboard scanner(kScanner);
    xvfb::Keyboard other(kOtherKeyboard);

    PKeyboard keyboard;
    keyboard.setParameter(PString("HID"), PVariant(kScanner));
    keyboard.setParameter(PString("timeout"), PVariant(5));
    std::mutex mutex;
    std::condition_variable called;
    bool failed = false;
    keyboard.setCallback([&](PEvent*) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            failed = true;
        }
        called.notify_all();
        throw std::runtime_error("receiver failed");
    });
    ASSERT_TRUE(keyboard.open(PIODevice::ReadOnly));
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(called.wait_for(lock, std::chrono::seconds(10), [&] { return failed; }));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (keyboard.isOpen() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(keyboard.isOpen());

    // The device reads as closed, but until close the scanner is still grabbed.
    scanner.type("s");
    other.type("k");
    EXPECT_EQ(observer.waitFor("k"), "k");
    observer.clear();

    EXPECT_TRUE(keyboard.close());
    scanner.type("s");
    other.type("k");
    EXPECT_EQ(observer.waitFor("sk"), "sk");
}

TEST(PKeyboardCapture, ReopensAfterTheReaderEndedOnItsOwn)
{
    PKeyboard keyboard;
    keyboard.setParameter(PString("HID"), PVariant(kScanner));
    keyboard.setParameter(PString("timeout"), PVariant(5));
    std::atomic<bool> fail{true};
    std::atomic<int> delivered{0};
    keyboard.setCallback([&](PEvent*) {
        if (fail)
            throw std::runtime_error("receiver failed");
        ++delivered;
    });
    ASSERT_TRUE(keyboard.open(PIODevice::ReadOnly));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (keyboard.isOpen() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_FALSE(keyboard.isOpen());

    fail = false;
    ASSERT_TRUE(keyboard.open(PIODevice::ReadOnly)) << keyboard.getLastError().toString().toStdString();
    while (delivered == 0 && std::chrono::steady_clock::now() < deadline + std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GT(delivered.load(), 0);
}

TEST(PKeyboardCapture, NameWithAnApostropheIsMatchedWithASpaceInItsPlace)
{
    Capture capture("Bob s Scanner XTEST keyboard");
    ASSERT_TRUE(capture.keyboard.open(PIODevice::ReadOnly)) << capture.keyboard.getLastError().toString().toStdString();
    xvfb::Keyboard scanner("Bob's Scanner XTEST keyboard");
    scanner.type("b");
    EXPECT_EQ(simplify(capture.batches.waitForKeys(2)), (std::vector<Key>{{1, 66, 'b'}, {0, 66, 0}}));

    Capture exact("Bob's Scanner XTEST keyboard");
    EXPECT_FALSE(exact.keyboard.open(PIODevice::ReadOnly));
}

TEST(PKeyboardCapture, OpenTwiceKeepsOneGrabAndCloseIsRepeatable)
{
    Capture capture;
    ASSERT_TRUE(capture.keyboard.open(PIODevice::ReadOnly));
    EXPECT_TRUE(capture.keyboard.open(PIODevice::ReadOnly));
    EXPECT_TRUE(capture.keyboard.close());
    EXPECT_TRUE(capture.keyboard.close());
    EXPECT_FALSE(capture.keyboard.isOpen());

    PKeyboard neverOpened;
    EXPECT_TRUE(neverOpened.close());
}

TEST(PKeyboardCapture, SecondCaptureOfAGrabbedKeyboardFailsToGrab)
{
    Capture first;
    ASSERT_TRUE(first.keyboard.open(PIODevice::ReadOnly));
    Capture second;
    EXPECT_FALSE(second.keyboard.open(PIODevice::ReadOnly));
    EXPECT_FALSE(second.keyboard.isOpen());
    const PError error = second.keyboard.getLastError();
    EXPECT_EQ(error.code(), 200);
    EXPECT_EQ(error.message().toStdString(),
              tr(PString("VK_SID_KEYBOARD_OPEN_STATUS_GRAB_DEV_FAILED"), PString("Не удалось захватить устройство"))
                  .toStdString());

    // The first keeps its keys; once it lets go, the second gets them.
    xvfb::Keyboard scanner(kScanner);
    scanner.type("q");
    EXPECT_EQ(first.batches.waitForKeys(2).size(), 2u);
    first.keyboard.close();
    ASSERT_TRUE(second.keyboard.open(PIODevice::ReadOnly));
    scanner.type("w");
    EXPECT_EQ(simplify(second.batches.waitForKeys(2)), (std::vector<Key>{{1, 87, 'w'}, {0, 87, 0}}));
}

TEST(PKeyboardCapture, DestroyedWhileOpenStopsTheReader)
{
    for (int i = 0; i < 5; ++i) {
        Capture capture;
        ASSERT_TRUE(capture.keyboard.open(PIODevice::ReadOnly));
    }
    // The grab has gone with the devices: another capture gets the scanner.
    Capture capture;
    EXPECT_TRUE(capture.keyboard.open(PIODevice::ReadOnly));
}

TEST(PKeyboardCapture, NothingCanBeReadOrWrittenThroughTheDevice)
{
    Capture capture;
    ASSERT_TRUE(capture.keyboard.open(PIODevice::ReadOnly));
    char buffer[8];
    EXPECT_EQ(capture.keyboard.availibleBytes(), 0u);
    EXPECT_EQ(capture.keyboard.read(buffer, sizeof(buffer)), 0u);
    EXPECT_EQ(capture.keyboard.peek(buffer, sizeof(buffer)), 0u);
    EXPECT_EQ(capture.keyboard.write("x", 1), 0u);
    EXPECT_EQ(capture.keyboard.capabilities(), 0);
}

struct OpenFailure
{
    const char* name;
    const char* hid;
    const char* display; // null: the test server
    int code;
    const char* sid;
    const char* russian;
};

class PKeyboardOpenFailure : public ::testing::TestWithParam<OpenFailure>
{
};

TEST_P(PKeyboardOpenFailure, AnswersFalseWithItsErrorAndCanOpenLater)
{
    const OpenFailure& c = GetParam();
    PKeyboard keyboard;
    keyboard.setCallback([](PEvent*) {});
    if (c.hid)
        keyboard.setParameter(PString("HID"), PVariant(c.hid));
    if (c.display)
        setenv("DISPLAY", c.display, 1);
    const bool opened = keyboard.open(PIODevice::ReadOnly);
    setenv("DISPLAY", g_server->display().c_str(), 1);

    EXPECT_FALSE(opened);
    EXPECT_FALSE(keyboard.isOpen());
    const PError error = keyboard.getLastError();
    EXPECT_EQ(error.code(), c.code);
    EXPECT_EQ(error.message().toStdString(), tr(PString(c.sid), PString(c.russian)).toStdString());
    EXPECT_EQ(error.module().toStdString(), "NativeAPI/piodevice/PKeyboard_p_lin");
    EXPECT_EQ(error.method().toStdString(), "open");

    keyboard.setParameter(PString("HID"), PVariant(kScanner));
    EXPECT_TRUE(keyboard.open(PIODevice::ReadOnly)) << keyboard.getLastError().toString().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PKeyboardOpenFailure,
    ::testing::Values(
        OpenFailure{"NoHid", nullptr, nullptr, 2, "VK_SID_KEYBOARD_OPEN_STATUS_NO_HID", "Устройство (HID) не выбрано"},
        OpenFailure{"EmptyHid", "", nullptr, 2, "VK_SID_KEYBOARD_OPEN_STATUS_NO_HID", "Устройство (HID) не выбрано"},
        OpenFailure{"UnknownDevice", "No Such Scanner", nullptr, 2, "VK_SID_KEYBOARD_OPEN_STATUS_HID_NOT_FOUND",
                    "HID утсройство не найдено"},
        OpenFailure{"NameDiffersInCase", "scanner xtest keyboard", nullptr, 2,
                    "VK_SID_KEYBOARD_OPEN_STATUS_HID_NOT_FOUND", "HID утсройство не найдено"},
        OpenFailure{"NoXServer", kScanner, ":4095", 2, "VK_SID_KEYBOARD_OPEN_STATUS_FAIL_GET_XDISPLAY",
                    "Не удалось получить доступ к XDisplay"}),
    [](const ::testing::TestParamInfo<OpenFailure>& info) { return std::string(info.param.name); });

TEST(PKeyboardDevices, ListsTheKeyboardsTheServerReportsWithAType)
{
    const std::vector<PString> names = PKeyboard::availibleDevices();
    std::vector<std::string> texts;
    for (const PString& n : names)
        texts.push_back(n.toStdString());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Xvfb keyboard"), texts.end()) << ::testing::PrintToString(texts);
    for (const std::string& t : texts) {
        EXPECT_EQ(t.find_first_of("&<>\"'"), std::string::npos) << t;
        EXPECT_EQ(t.find("pointer"), std::string::npos) << t;
    }
}

TEST(PKeyboardDevices, NoXServerGivesAnEmptyList)
{
    setenv("DISPLAY", ":4095", 1);
    const std::vector<PString> names = PKeyboard::availibleDevices();
    setenv("DISPLAY", g_server->display().c_str(), 1);
    EXPECT_TRUE(names.empty());
}

} // namespace
