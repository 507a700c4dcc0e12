/*
 * Tests the process-wide device registry: its identifiers, its refusals, destroy and close of open
 * devices, the keyboard suffix check, and the test and auto-configuration dialogs without a
 * display or with a failing window. Each test starts and ends with DeviceManager::close and sets
 * English, so messages compare as text. Window failures are injected through an XClearWindow
 * defined in the program. It runs g_drawingFails at most once, clearing it first, then calls the
 * real function, so one armed failure hits the next frame drawn. Serial ports are pseudo terminals
 * linked under a /dev of the program's own, and tests skip when that cannot be set up.
 */
#include "Device.h"
#include "DeviceManager.h"
#include "PLocale.h"
#include "PPropertyBag.h"
#include "PRandom.h"

#include <gtest/gtest.h>

#include "../support/EventCollector.h"
#include "../support/OwnDevEnvironment.h"
#include "../support/PseudoTerminal.h"
#include "../support/XvfbFixture.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <new>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace {

// While set, the next frame a window draws fails with it.
std::function<void()> g_drawingFails;

} // namespace

// The dialogs are linked into this program: their frames clear their windows here first.
extern "C" int XClearWindow(Display* display, Window window)
{
    using Clear = int (*)(Display*, Window);
    // Looked up once as the next definition after this one in symbol search order, so forwarding
    // reaches the real function, not this override.
    static const Clear real = reinterpret_cast<Clear>(dlsym(RTLD_NEXT, "XClearWindow"));
    if (g_drawingFails) {
        // Moved out and cleared before it runs, so the throw leaves the global empty; the tests
        // read an empty global as proof that a frame was drawn.
        const std::function<void()> fail = std::move(g_drawingFails);
        g_drawingFails = nullptr;
        fail();
    }
    return real(display, window);
}

namespace {

// The test and auto-configuration windows that get as far as their ports open every serial port
// the program lists: it lists those of a /dev of its own.
OwnDevEnvironment* const g_ownDev = addOwnDevEnvironment();

PPropertyBag bagOf(std::initializer_list<std::pair<const char*, PVariant>> values)
{
    PPropertyBag bag;
    for (const auto& v : values)
        bag.addValue(PString(v.first), v.second);
    return bag;
}

// The registry is process-wide: every test leaves it empty.
class DeviceManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PLocale::setDefaultLocaleId(PLocale::English);
        // Clears anything a previous test left in the registry.
        DeviceManager::close();
    }
    void TearDown() override { DeviceManager::close(); }

    static std::string lastMessage() { return DeviceManager::getLastError().message().toStdString(); }
};

TEST_F(DeviceManagerTest, IdentifiersAreTheExtensionNameAndTwelveDigits)
{
    PString first;
    PString second;
    Device* a = DeviceManager::create(PString("InputDevice"), &first);
    Device* b = DeviceManager::create(PString("InputDevice"), &second);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    // Twelve digits after the name and #: InputDevice#000000000042 matches, InputDevice#42 does
    // not.
    const std::regex form(R"(InputDevice#\d{12})");
    EXPECT_TRUE(std::regex_match(first.toStdString(), form)) << first.toStdString();
    EXPECT_TRUE(std::regex_match(second.toStdString(), form)) << second.toStdString();
    EXPECT_NE(first, second);
    EXPECT_FALSE(a->isOpened()) << "a new device is not open";

    // DevicesIds answers the identifiers sorted, so the expectation is sorted too.
    std::vector<PString> expected{first, second};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(DeviceManager::DevicesIds(), expected);
    EXPECT_EQ(DeviceManager::get(first), a);
    EXPECT_EQ(DeviceManager::get(second), b);

    PString test;
    ASSERT_NE(DeviceManager::create(PString("Test"), &test), nullptr);
    EXPECT_TRUE(std::regex_match(test.toStdString(), std::regex(R"(Test#\d{12})")));
}

TEST_F(DeviceManagerTest, AnIdentifierInUseIsDrawnAgain)
{
    // The same seed draws the same digits on this thread.
    getGenerator().seed(42);
    PString first;
    Device* a = DeviceManager::create(PString("InputDevice"), &first);
    // Reseeding repeats the first draw, so create must see the identifier is taken and draw again
    // instead of replacing the first device.
    getGenerator().seed(42);
    PString second;
    Device* b = DeviceManager::create(PString("InputDevice"), &second);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(DeviceManager::DevicesIds().size(), 2u);
    EXPECT_EQ(DeviceManager::get(first), a) << "the first device stays registered";
    EXPECT_EQ(DeviceManager::get(second), b);
}

TEST_F(DeviceManagerTest, CreateRefusals)
{
    PString id("untouched");
    // An empty extension name fails with code 2 and leaves the output identifier as it was.
    EXPECT_EQ(DeviceManager::create(PString(), &id), nullptr);
    EXPECT_EQ(DeviceManager::getLastError().code(), 2);
    EXPECT_EQ(lastMessage(), "Bad extention name");
    EXPECT_EQ(id, PString("untouched"));

    // A null output pointer is refused too, and neither refusal registers a device.
    EXPECT_EQ(DeviceManager::create(PString("InputDevice"), nullptr), nullptr);
    EXPECT_EQ(lastMessage(), "Cant create device Id");
    EXPECT_TRUE(DeviceManager::DevicesIds().empty());
}

TEST_F(DeviceManagerTest, UnknownIdentifiers)
{
    // Empty, well-formed but unregistered, and malformed identifiers are refused alike, and the
    // error names the method that failed.
    for (const char* id : {"", "InputDevice#000000000000", "nothing"}) {
        EXPECT_EQ(DeviceManager::get(PString(id)), nullptr) << id;
        EXPECT_EQ(lastMessage(), "Bad device id");
        EXPECT_EQ(DeviceManager::getLastError().method().toStdString(), "get");
        EXPECT_FALSE(DeviceManager::destroy(PString(id))) << id;
        EXPECT_EQ(DeviceManager::getLastError().code(), 2);
        EXPECT_EQ(DeviceManager::getLastError().method().toStdString(), "destroy");
    }
    PString id;
    DeviceManager::create(PString("InputDevice"), &id);
    EXPECT_TRUE(DeviceManager::destroy(id));
    // Once destroyed, an identifier is refused like an unknown one.
    EXPECT_FALSE(DeviceManager::destroy(id)) << "a second destroy";
    EXPECT_EQ(lastMessage(), "Bad device id");

    // Messages follow the default locale at the time of the error.
    PLocale::setDefaultLocaleId(PLocale::Russian);
    EXPECT_EQ(DeviceManager::get(PString("x")), nullptr);
    EXPECT_EQ(DeviceManager::getLastError().message(), PString(u"Неверный Id"));
}

TEST_F(DeviceManagerTest, DestroyAndCloseStopOpenDevices)
{
    PseudoTerminal first;
    PseudoTerminal second;
    if (!first.ready() || !second.ready())
        GTEST_SKIP() << "needs root to link a pty under /dev";
    EventCollector events;
    std::vector<PString> ids;
    for (const PseudoTerminal* pty : {&first, &second}) {
        PString id;
        Device* device = DeviceManager::create(PString("InputDevice"), &id);
        ASSERT_NE(device, nullptr);
        // Each device reads its own pty at 9600 baud and 8 data bits, with its registry identifier
        // passed as DevId.
        ASSERT_TRUE(device->open(bagOf({{"Port", PVariant(pty->portId())}, {"Speed", PVariant(9600)},
                                        {"DataBits", PVariant(8)}, {"DevId", PVariant(id)},
                                        {"EventName", PVariant("Barcode")}}),
                                 [&](PEvent* e) { events.onEvent(e); }, [&](const PError& e) { events.onError(e); }));
        ids.push_back(id);
    }
    first.send("1\r");
    ASSERT_TRUE(events.waitForEvents(1));
    // Destroying the first device stops its reading: the "2" sent afterwards never arrives, so
    // only "1" and "3" are collected.
    EXPECT_TRUE(DeviceManager::destroy(ids[0]));
    EXPECT_EQ(DeviceManager::DevicesIds(), std::vector<PString>{ids[1]});
    first.send("2\r");
    second.send("3\r");
    ASSERT_TRUE(events.waitForEvents(2));
    EXPECT_EQ(events.bytes(), (std::vector<std::string>{"1", "3"}));

    DeviceManager::close();
    EXPECT_TRUE(DeviceManager::DevicesIds().empty());
    second.send("4\r");
    // Nothing arrives within 100 ms after close; the second close then runs on an empty registry.
    EXPECT_FALSE(events.waitForEvents(3, 100));
    DeviceManager::close();
}

TEST_F(DeviceManagerTest, KeyboardNeedsASuffix)
{
    // Leaves a known error in the registry, so the final check shows that isSettingsAllowed
    // answers only through its return value.
    DeviceManager::get(PString("unknown"));
    const PError before = DeviceManager::getLastError();
    const struct {
        const char* what;
        PPropertyBag bag;
        int code;
    } cases[] = {
        {"texts", bagOf({{"Port", PVariant("0")}, {"Suffix", PVariant("-1")}}), 100},
        {"integers", bagOf({{"Port", PVariant(0)}, {"Suffix", PVariant(-1)}}), 100},
        {"suffix 13", bagOf({{"Port", PVariant("0")}, {"Suffix", PVariant("13")}}), 0},
        {"no suffix key", bagOf({{"Port", PVariant("0")}}), 0},
        {"serial port", bagOf({{"Port", PVariant("1")}, {"Suffix", PVariant("-1")}}), 0},
        {"named keyboard", bagOf({{"Port", PVariant("DEV_KEYBOARD")}, {"Suffix", PVariant("-1")}}), 0},
        {"empty bag", PPropertyBag(), 0},
    };
    for (const auto& c : cases) {
        const PError error = DeviceManager::isSettingsAllowed(c.bag);
        EXPECT_EQ(error.code(), c.code) << c.what;
        if (c.code) {
            EXPECT_EQ(error.message().toStdString(),
                      "Keyboard mode without suffix is not allowed. Set suffix in settings.");
        }
    }
    EXPECT_EQ(DeviceManager::getLastError().toString(), before.toString()) << "the registry's error is not touched";
}

// The dialogs cannot open without a display: the test fails with the error of a test device
// that does not open, the auto-configuration finds nothing.
TEST_F(DeviceManagerTest, WithoutDisplayTheTestFailsAndAutoConfFindsNothing)
{
    // With no DISPLAY no window opens: test reports a device that failed to open, autoConf answers
    // an empty bag, and neither leaves a device registered.
    unsetenv("DISPLAY");
    const PPropertyBag bag = bagOf({{"Port", PVariant("0")}});
    EXPECT_FALSE(DeviceManager::isAlreadyOpened(bag));
    EXPECT_FALSE(DeviceManager::test(bag));
    EXPECT_EQ(DeviceManager::getLastError().code(), 2);
    EXPECT_EQ(lastMessage(), "Failed to open device. Check connection");
    EXPECT_EQ(DeviceManager::autoConf(bag).size(), 0u);
    EXPECT_TRUE(DeviceManager::DevicesIds().empty());
}

// A window whose frame fails with anything but the dialogs' close request fails the test, and
// the auto-configuration, with that error.
TEST_F(DeviceManagerTest, AWindowThatFailsFailsTheTestAndTheAutoConfWithItsError)
{
    if (const std::string why = g_ownDev->whySkip(); !why.empty())
        GTEST_SKIP() << why;
    // DISPLAY is saved here and restored once the server's block ends, or unset again if it was
    // unset before.
    const char* const before = std::getenv("DISPLAY");
    const std::string display = before ? before : "";
    {
        const xvfb::Server server;
        const struct
        {
            const char* name;
            std::function<void()> fail;
            int code;
            std::string message;
        } cases[] = {
            {"a component error", [] { throw PError(7, PString("frame failed")); }, 7, "frame failed"},
            {"a standard exception", [] { throw std::bad_alloc(); }, 2, "std::bad_alloc"},
            {"anything else", [] { throw 42; }, 2, "Unexpected error"},
        };
        const PPropertyBag bag = bagOf({{"Port", PVariant("0")}});
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // Armed once for the test window and again for the auto-configuration window; each
            // must draw a frame and so use it up.
            g_drawingFails = c.fail;
            EXPECT_FALSE(DeviceManager::test(bag));
            EXPECT_FALSE(g_drawingFails) << "the test window drew nothing";
            EXPECT_EQ(DeviceManager::getLastError().code(), c.code);
            EXPECT_EQ(lastMessage(), c.message);
            g_drawingFails = c.fail;
            const PPropertyBag found = DeviceManager::autoConf(bag);
            EXPECT_FALSE(g_drawingFails) << "the auto-configuration window drew nothing";
            // autoConf reports the failure inside the bag it returns, as Error and ErrorCode.
            EXPECT_EQ(found.value(PString("Error")).toPString().toStdString(), c.message);
            EXPECT_EQ(found.value(PString("ErrorCode")).toInt(), c.code);
        }
        // Disarmed before the server goes, in case a case failed without drawing.
        g_drawingFails = nullptr;
    }
    if (before)
        setenv("DISPLAY", display.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

} // namespace
