// Devices of the macOS build end to end, over the stand-in for its frameworks: a Bluetooth
// scanner chosen by its position among the recent devices, a keyboard-wedge scanner read
// through the event tap with the keyboard processor, and the device test that opens one.

#include "Device.h"
#include "DeviceManager.h"
#include "PPropertyBag.h"

#include "IOBluetoothStandIn.h"
#include "QuartzStandIn.h"

#include "../support/MacSystem.h"

#include "../support/EventCollector.h"

#include <gtest/gtest.h>

#include <ApplicationServices/ApplicationServices.h>

#include <chrono>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace macos_standin;

// Builds a settings bag by adding each name and value pair in order.
PPropertyBag bagOf(std::initializer_list<std::pair<const char*, PVariant>> values)
{
    PPropertyBag bag;
    for (const auto& v : values)
        bag.addValue(PString(v.first), v.second);
    return bag;
}

using macsystem::scanner;
using macsystem::type;

class MacDevice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        reset();
        resetQuartz();
    }
    void TearDown() override
    {
        // The device is closed before the checks below, which expect no run loop source and no
        // event still held after it.
        device.close();
        reset();
        EXPECT_EQ(0, runLoopSources());
        EXPECT_EQ(0, liveEvents());
        resetQuartz();
    }

    bool open(const PPropertyBag& bag)
    {
        // Events and errors go to the collector, which the tests then wait on.
        return device.open(
            bag, [this](PEvent* e) { events.onEvent(e); }, [this](const PError& e) { events.onError(e); });
    }

    Device device;
    EventCollector events;
};

TEST_F(MacDevice, BluetoothPortOpensTheRecentDeviceAtItsPosition)
{
    addDevice(scanner("AA-01"));
    addDevice(scanner("AA-02"));
    setRecentDevices(std::vector<std::string>{"AA-01", "AA-02"});

    // As these ports show, 65535 picks the first recent device, 65536 the second and 65537 the
    // third. With two recent devices, 65536 opens AA-02 and leaves AA-01 untouched, and 65537
    // finds nothing.
    ASSERT_TRUE(open(bagOf({{"Port", PVariant("65536")}, {"Suffix", PVariant(13)}})))
        << device.getLastError().toString().toStdString();
    EXPECT_TRUE(actions("AA-01").empty());
    ASSERT_TRUE(deliver("AA-02", Channel::RFCOMM, Notification::data("123\r")));
    // Suffix 13 ends the scan, so "123\r" arrives as one event "123" without the suffix.
    ASSERT_TRUE(events.waitForEvents(1));
    EXPECT_EQ(events.bytes(), std::vector<std::string>{"123"});
    device.close();

    Device beyond;
    // A fresh device is used; it fails because the port lies one past the last recent device.
    EXPECT_FALSE(beyond.open(bagOf({{"Port", PVariant("65537")}}), [](PEvent*) {}, [](const PError&) {}));
    EXPECT_EQ("Failed to create device", beyond.getLastError().message().toStdString());
}

// The test device lives only for the test: opened or not, it leaves the registry, closed.
TEST_F(MacDevice, DeviceTestOpensADeviceOfItsOwnAndRemovesIt)
{
    addDevice(scanner("AA-01"));
    setRecentDevices(std::vector<std::string>{"AA-01"});

    // The port lies past the single recent device, so the test fails. Like the successful run
    // below, it leaves no registered device behind.
    EXPECT_FALSE(DeviceManager::test(bagOf({{"Port", PVariant("65537")}})));
    EXPECT_EQ("Failed to create device", DeviceManager::getLastError().message().toStdString());
    EXPECT_TRUE(DeviceManager::DevicesIds().empty());

    EXPECT_TRUE(DeviceManager::test(bagOf({{"Port", PVariant("65535")}, {"Suffix", PVariant(13)}})))
        << DeviceManager::getLastError().toString().toStdString();
    EXPECT_TRUE(DeviceManager::DevicesIds().empty());
    const std::vector<std::string> done = actions("AA-01");
    ASSERT_FALSE(done.empty());
    EXPECT_EQ("connection closed", done.back());
}

TEST_F(MacDevice, KeyboardScanBecomesOneEventAndNeverReachesTheApplication)
{
    ASSERT_TRUE(open(bagOf({{"Port", PVariant("0")}, {"Suffix", PVariant(13)}})))
        << device.getLastError().toString().toStdString();
    // Each keystroke pairs a key code with its text; the carriage return closes the scan as suffix
    // 13.
    type(18, u'1');
    type(19, u'2');
    type(20, u'3');
    type(36, u'\r');
    ASSERT_TRUE(events.waitForEvents(1));
    EXPECT_EQ(events.bytes(), std::vector<std::string>{"123"});
    device.close();
    // Both the application's events and the reposted events stay empty, so the completed scan is
    // held back whole.
    EXPECT_TRUE(applicationEvents().empty());
    EXPECT_TRUE(postedEvents().empty());
}

// Typing that is no scan goes back to the application after the quiet tick that ends it.
TEST_F(MacDevice, TypingWithoutSuffixIsPostedBackInCaptureOrder)
{
    ASSERT_TRUE(open(bagOf({{"Port", PVariant("0")}, {"Suffix", PVariant(13)}})));
    type(0, u'a');
    type(11, u'b');
    std::vector<PostedEvent> posted;
    // Polls every 10 ms for up to 500 rounds, about five seconds, until the two keystrokes come
    // back as four events: a down and an up for each.
    for (int i = 0; i < 500 && posted.size() < 4; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        posted = postedEvents();
    }
    device.close();
    // Counted again after close, so closing must not post anything more.
    ASSERT_EQ(4u, postedEvents().size());
    std::string order;
    for (const PostedEvent& p : posted) {
        // Each event becomes its text plus v for a key down or ^ otherwise, so "ava^bvb^" is a
        // down then up, then b down then up, in typing order.
        order += static_cast<char>(p.event.text[0]);
        order += p.event.type == kCGEventKeyDown ? 'v' : '^';
        // Every reposted event must carry this same flags value.
        EXPECT_EQ(0x4000000u, p.event.flags);
    }
    EXPECT_EQ("ava^bvb^", order);
    EXPECT_EQ(0u, events.eventCount());
}

} // namespace
