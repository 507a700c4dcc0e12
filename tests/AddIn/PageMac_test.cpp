// The macOS build's parameter page: "cu" serial ports and recent Bluetooth devices by position,
// no keyboard choice, the shorter keyboard timeout.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "DeviceSettings.h"
#include "PLocale.h"
#include "SerialPortInfo.h"

#include "IOBluetoothStandIn.h"
#include "../support/OwnDevEnvironment.h"
#include "support/PageTest.h"

namespace {

using namespace pagexml;
using ::testing::ElementsAre;

// Any other prefix than "cu" gives a name the macOS page must never show.
std::vector<std::string> callOutDevices(const char* prefix)
{
    if (std::string(prefix) == "cu")
        return {"cu.a", "cu.b"};
    return {"tty.wrong"};
}

class MacPage : public PageTest
{
protected:
    void SetUp() override
    {
        // macos_standin is reset before the base SetUp and again after TearDown, so recent devices
        // never carry over between tests.
        macos_standin::reset();
        PageTest::SetUp();
        setSettingsDeviceNameLister(callOutDevices);
    }
    void TearDown() override
    {
        setSettingsDeviceNameLister(PDeviceNameLister());
        PageTest::TearDown();
        macos_standin::reset();
    }

    // Two recent devices, the second without a name.
    void twoRecentDevices()
    {
        macos_standin::DeviceSpec named;
        named.address = "AA-01";
        named.name = std::string("Scanner");
        macos_standin::DeviceSpec nameless;
        nameless.address = "AA-02";
        macos_standin::addDevice(named);
        macos_standin::addDevice(nameless);
        // The recent list sets the order the devices take on the page: AA-01, then AA-02.
        macos_standin::setRecentDevices(std::vector<std::string>{"AA-01", "AA-02"});
    }
};

TEST_F(MacPage, EnglishPageMatchesTheGoldenFile)
{
    twoRecentDevices();
    const std::string golden = readFile(KESTRUNE_TEST_DATA_DIR "/parameter-page-macos-en.xml");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(xml().toStdString(), golden);
}

TEST_F(MacPage, PortsThenBluetoothDevicesByPosition)
{
    twoRecentDevices();
    const Page page = parsePage(xml());
    const Parameter& port = page.parameters.at("Port");
    EXPECT_EQ(port.defaultValue, "0");
    // Ports take 1 and 2 after the keyboard's 0. Recent devices follow at 65535 and 65536 by their
    // position in the recent list, and the nameless one is captioned "".
    EXPECT_THAT(values(port), ElementsAre("0", "1", "2", "65535", "65536"));
    EXPECT_THAT(captions(port), ElementsAre("Keyboard", "COM1(cu.a)", "COM2(cu.b)", "Scanner", ""));

    // With macos_standin reset and a lister that finds nothing, only the keyboard choice remains.
    macos_standin::reset();
    setSettingsDeviceNameLister([](const char*) { return std::vector<std::string>(); });
    EXPECT_THAT(values(parsePage(xml()).parameters.at("Port")), ElementsAre("0"));
}

TEST_F(MacPage, KeyboardGroupHasNoDeviceChoiceAndTheShorterTimeout)
{
    const Page page = parsePage(xml());
    ASSERT_EQ(page.groupParameters.size(), 4u);
    EXPECT_THAT(page.groupParameters[1], ElementsAre("GSSymbolKey", "Timeout"));
    EXPECT_EQ(page.parameters.at("Timeout").defaultValue, "35");
    EXPECT_EQ(page.parameters.count("KeyboardDevice"), 0u);
    EXPECT_EQ(page.parameters.count("BluetoothDevice"), 0u);
    // Thirteen parameters on the page in all.
    EXPECT_EQ(page.order.size(), 13u);
}

TEST_F(MacPage, RussianCaptions)
{
    PLocale::setDefaultLocaleId(PLocale::Russian);
    const Page page = parsePage(xml());
    EXPECT_EQ(page.caption, "Параметры");
    EXPECT_THAT(page.groups, ElementsAre("Общие", "Клавиатура", "COM порт", "Лог"));
    EXPECT_EQ(page.parameters.at("Port").choices.front().second, "Клавиатура");
    EXPECT_EQ(page.parameters.at("Timeout").caption, "Таймаут клавиатуры (мс)");
}

TEST(MacSerialPorts, ListingNumbersTheCallOutDevicesFromOne)
{
    // The lister is called with "cu", so only cu.a and cu.b are listed, numbered from 1. A
    // default-constructed lister gives no ports.
    const std::vector<SerialPortInfo> ports = getAvailibleSerialPorts(callOutDevices);
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[1].index, 2);
    EXPECT_EQ(ports[1].name.toStdString(), "cu.b");
    EXPECT_EQ(ports[1].description.toStdString(), "COM2(cu.b)");
    EXPECT_TRUE(getAvailibleSerialPorts(PDeviceNameLister()).empty());
}

// The listing lists /dev/cu*: a /dev of the program's own holds only the device the test links.
const OwnDevEnvironment* const g_ownDev = addOwnDevEnvironment();

// The machine's own listing runs its fixed command over /dev.
TEST(MacSerialPorts, OwnListingFindsACallOutDeviceUnderDev)
{
    // shared() gives a non-empty reason when the test's own /dev is not in place. The listing
    // would then see the machine's devices, so the test is skipped.
    if (const std::string& notOwn = g_ownDev->ports->shared(); !notOwn.empty())
        GTEST_SKIP() << "no /dev of the test's own, and the listing would list the machine's call-out devices: "
                     << notOwn;
    // The pid in the name keeps concurrent runs from making the same link.
    const std::string name = "cu.kestrune-test-" + std::to_string(::getpid());
    const std::string path = "/dev/" + name;
    // A symlink to /dev/null gives the listing an entry to find; creating it needs write access to
    // /dev.
    if (::symlink("/dev/null", path.c_str()) != 0)
        GTEST_SKIP() << "needs root to link a device under /dev";
    bool found = false;
    // The link must appear with the description COM, its index, then its name in parentheses, e.g.
    // COM3(cu.kestrune-test-123).
    for (const SerialPortInfo& port : getAvailibleSerialPorts())
        found = found || (port.name.toStdString() == name &&
                          port.description.toStdString() == "COM" + std::to_string(port.index) + "(" + name + ")");
    ::unlink(path.c_str());
    EXPECT_TRUE(found);
}

} // namespace
