// The Windows build's parameter page, from its page sources: COM1 to COM64 without probing, the
// raw-input keyboards, no Bluetooth devices.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DeviceSettings.h"
#include "PLocale.h"
#include "PLogger.h"
#include "SerialPortInfo.h"

#include "support/PageTest.h"

namespace {

using namespace pagexml;
using ::testing::ElementsAre;

class WindowsPage : public PageTest
{
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        // Two keyboards are listed, so KeyboardDevice gets an empty first choice followed by these
        // two names.
        setSettingsKeyboardLister([] { return std::vector<PString>{PString("HID Keyboard Device"), PString("Scanner")}; });
        // Offered to a build that lists none: must not show.
        setSettingsBluetoothLister([] {
            PBluetoothDeviceInfo device;
            device.setValue("name", PVariant("Scanner"));
            device.setValue("address", PVariant("AA:BB"));
            return std::vector<PBluetoothDeviceInfo>{device};
        });
    }
    void TearDown() override
    {
        // Default-constructed listers are put back before the base teardown, the reverse of SetUp,
        // so later tests do not see these fixed names.
        setSettingsKeyboardLister(PKeyboardNameLister());
        setSettingsBluetoothLister(PBluetoothLister());
        PageTest::TearDown();
    }
};

TEST_F(WindowsPage, EnglishPageMatchesTheGoldenFile)
{
    // readGolden also receives this machine's default log file path. An empty result fails the
    // test before comparing, so a missing file is not reported as a mismatch.
    const std::string golden = readGolden(KESTRUNE_TEST_DATA_DIR "/parameter-page-windows-en.xml",
                                          pGetDefaultLogFilePath() + "kestrune.txt");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(xml().toStdString(), golden);
}

TEST_F(WindowsPage, SixtyFourPortsAndNoBluetooth)
{
    const Parameter port = parsePage(xml()).parameters.at("Port");
    // There are 65 choices: value "0" first, then COM1 to COM64 with value i at index i.
    ASSERT_EQ(port.choices.size(), 65u);
    EXPECT_EQ(port.choices[0].first, "0");
    for (int i = 1; i <= 64; ++i) {
        EXPECT_EQ(port.choices[i].first, std::to_string(i));
        EXPECT_EQ(port.choices[i].second, "COM" + std::to_string(i));
    }

    // The no-argument listing gives the same 64 ports, index i+1 at position i, so ports[63] is
    // COM64 in both name and description.
    const std::vector<SerialPortInfo> ports = getAvailibleSerialPorts();
    ASSERT_EQ(ports.size(), 64u);
    EXPECT_EQ(ports[63].index, 64);
    EXPECT_EQ(ports[63].name.toStdString(), "COM64");
    EXPECT_EQ(ports[63].description.toStdString(), "COM64");
}

TEST_F(WindowsPage, KeyboardDeviceLeadsTheKeyboardGroup)
{
    const Page page = parsePage(xml());
    // There are four groups. Group 1 holds the keyboard parameters, with KeyboardDevice first.
    ASSERT_EQ(page.groupParameters.size(), 4u);
    EXPECT_THAT(page.groupParameters[1], ElementsAre("KeyboardDevice", "GSSymbolKey", "Timeout"));
    const Parameter& keyboard = page.parameters.at("KeyboardDevice");
    EXPECT_EQ(keyboard.defaultValue, "");
    // The empty value leads both lists, followed by the lister's names in order, and each caption
    // equals its value.
    EXPECT_THAT(values(keyboard), ElementsAre("", "HID Keyboard Device", "Scanner"));
    EXPECT_THAT(captions(keyboard), ElementsAre("", "HID Keyboard Device", "Scanner"));
    EXPECT_EQ(page.parameters.at("Timeout").defaultValue, "35");

    // With a lister that finds nothing, only the empty choice remains.
    setSettingsKeyboardLister([] { return std::vector<PString>(); });
    EXPECT_THAT(values(parsePage(xml()).parameters.at("KeyboardDevice")), ElementsAre(""));
}

TEST_F(WindowsPage, RussianCaptions)
{
    // The default locale is switched before parsing, so the captions in the parsed page are the
    // Russian ones.
    PLocale::setDefaultLocaleId(PLocale::Russian);
    const Page page = parsePage(xml());
    EXPECT_EQ(page.parameters.at("KeyboardDevice").caption, "HID устройство");
    EXPECT_EQ(page.parameters.at("Parity").choices.at(1).second, "Нечетно");
}

} // namespace
