// The Android build's parameter page, from its page sources: one device parameter for keyboards,
// broadcast intents, serial ports and Bluetooth devices by address; the broadcast group.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <list>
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

// Only the given keys are set. The third device therefore has no "name" at all, while the fourth
// has one that is set but empty.
PBluetoothDeviceInfo bluetoothDevice(std::initializer_list<std::pair<const char*, const char*>> entries)
{
    PBluetoothDeviceInfo device;
    for (const auto& e : entries)
        device.setValue(PString(e.first), PVariant(e.second));
    return device;
}

class AndroidPage : public PageTest
{
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        // The page is built from two fixed ports and four devices, AA:01 to AA:04.
        setSettingsPortLister([] { return std::list<PString>{PString("ttyS1"), PString("ttyUSB0")}; });
        setSettingsBluetoothLister([] {
            return std::vector<PBluetoothDeviceInfo>{
                bluetoothDevice({{"name", "Scanner"}, {"info", "Info"}, {"address", "AA:01"}}),
                bluetoothDevice({{"info", "Info only"}, {"address", "AA:02"}}),
                bluetoothDevice({{"address", "AA:03"}}),
                bluetoothDevice({{"name", ""}, {"info", "Info"}, {"address", "AA:04"}}),
            };
        });
    }
    void TearDown() override
    {
        // Default-constructed listers are put back so later tests don't see these lists.
        setSettingsPortLister(PPortNameLister());
        setSettingsBluetoothLister(PBluetoothLister());
        PageTest::TearDown();
    }
};

TEST_F(AndroidPage, EnglishPageMatchesTheGoldenFile)
{
    const std::string golden = readGolden(KESTRUNE_TEST_DATA_DIR "/parameter-page-android-en.xml",
                                          pGetDefaultLogFilePath() + "kestrune.txt");
    ASSERT_FALSE(golden.empty());
    // The whole page XML must equal the golden file as one string.
    EXPECT_EQ(xml().toStdString(), golden);
}

TEST_F(AndroidPage, DeviceParameterTakesThePlaceOfPort)
{
    const Page page = parsePage(xml());
    EXPECT_EQ(page.parameters.count("Port"), 0u);
    ASSERT_FALSE(page.groupParameters.empty());
    EXPECT_EQ(page.groupParameters[0].front(), "BluetoothDevice");
    const Parameter& device = page.parameters.at("BluetoothDevice");
    EXPECT_EQ(device.caption, "Device");
    EXPECT_EQ(device.type, "String");
    EXPECT_EQ(device.defaultValue, "DEV_KEYBOARD");
    // Values list the keyboard choices, the broadcast entry, ports 1 and 2, then the devices by
    // address.
    EXPECT_THAT(values(device),
                ElementsAre("0", "DEV_KEYBOARD", "BROADCAST", "1", "2", "AA:01", "AA:02", "AA:03", "AA:04"));
    // A caption is the name, else the info, else the address. AA:04 shows "" because its name is
    // set, even though it is empty.
    EXPECT_THAT(captions(device), ElementsAre("Keyboard", "Keyboard 9.0", "Broadcast", "COM1", "COM2", "Scanner",
                                              "Info only", "AA:03", ""));

    // Ports are numbered from 1 in lister order, so ttyUSB0 gets index 2 and the description COM2.
    const std::vector<SerialPortInfo> ports = getAvailibleSerialPorts(PPortNameLister([] {
        return std::list<PString>{PString("ttyS1"), PString("ttyUSB0")};
    }));
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[1].index, 2);
    EXPECT_EQ(ports[1].name.toStdString(), "ttyUSB0");
    EXPECT_EQ(ports[1].description.toStdString(), "COM2");
}

TEST_F(AndroidPage, KeyboardGroupEndsWithAllKeyEventTypes)
{
    const Page page = parsePage(xml());
    ASSERT_EQ(page.groupParameters.size(), 5u);
    EXPECT_THAT(page.groupParameters[1], ElementsAre("GSSymbolKey", "Timeout", "ProcessKeyEventTypes"));
    // The Android keyboard timeout defaults to 75; ProcessKeyEventTypes is a plain Boolean with no
    // choice list.
    EXPECT_EQ(page.parameters.at("Timeout").defaultValue, "75");
    const Parameter& all = page.parameters.at("ProcessKeyEventTypes");
    EXPECT_EQ(all.type, "Boolean");
    EXPECT_EQ(all.defaultValue, "false");
    EXPECT_FALSE(all.hasChoiceList);
    EXPECT_EQ(page.parameters.count("KeyboardDevice"), 0u);
}

TEST_F(AndroidPage, BroadcastGroupSitsBetweenSerialPortAndLog)
{
    const Page page = parsePage(xml());
    EXPECT_THAT(page.groups, ElementsAre("General", "Keyboard", "COM port", "Broadcast", "Log"));
    EXPECT_THAT(page.groupParameters[3], ElementsAre("StandardAction", "StandardCategory", "StandardExtra", "Extra",
                                                     "ExtraType", "Action", "Category"));

    // A standard intent list's expected size, with its first entry after NONE and its last entry,
    // each as a (value, caption) pair.
    struct ListCase
    {
        const char* name;
        std::size_t count;
        std::pair<std::string, std::string> first; // after "NONE"
        std::pair<std::string, std::string> last;
    };
    // StandardAction, for instance, has 37 choices: NONE, then 36 actions from MAIN to SHUTDOWN.
    const ListCase lists[] = {
        {"StandardAction", 37, {"android.intent.action.MAIN", "ACTION_MAIN"},
         {"android.intent.action.SHUTDOWN", "ACTION_SHUTDOWN"}},
        {"StandardCategory", 18, {"android.intent.category.DEFAULT", "CATEGORY_DEFAULT"},
         {"android.intent.category.VR_HOME", "CATEGORY_VR_HOME"}},
        {"StandardExtra", 32, {"android.intent.extra.ALARM_COUNT", "EXTRA_ALARM_COUNT"},
         {"android.intent.extra.UID", "EXTRA_UID"}},
    };
    for (const ListCase& c : lists) {
        SCOPED_TRACE(c.name);
        const Parameter& p = page.parameters.at(c.name);
        EXPECT_EQ(p.type, "String");
        EXPECT_EQ(p.defaultValue, "NONE");
        ASSERT_EQ(p.choices.size(), c.count);
        EXPECT_EQ(p.choices[0], std::make_pair(std::string("NONE"), std::string("NONE")));
        EXPECT_EQ(p.choices[1], c.first);
        EXPECT_EQ(p.choices.back(), c.last);
    }

    const Parameter& type = page.parameters.at("ExtraType");
    EXPECT_EQ(type.defaultValue, "String");
    EXPECT_THAT(values(type), ElementsAre("ByteArray", "CharArray", "String"));
    // The free-text broadcast fields have empty defaults and no choice list.
    for (const char* name : {"Extra", "Action", "Category"}) {
        EXPECT_EQ(page.parameters.at(name).defaultValue, "") << name;
        EXPECT_FALSE(page.parameters.at(name).hasChoiceList) << name;
    }
    // Caption and description are looked up under one SID.
    EXPECT_EQ(page.parameters.at("Category").caption, "Custom user category id");
    EXPECT_EQ(page.parameters.at("Category").description, "Custom user category id");
}

TEST_F(AndroidPage, RussianCaptions)
{
    PLocale::setDefaultLocaleId(PLocale::Russian);
    const Page page = parsePage(xml());
    // Some captions stay English under the Russian locale, among them the Broadcast group and
    // Standard Intent Extra.
    EXPECT_THAT(page.groups, ElementsAre("Общие", "Клавиатура", "COM порт", "Broadcast", "Лог"));
    EXPECT_EQ(page.parameters.at("BluetoothDevice").caption, "Устройство");
    EXPECT_EQ(page.parameters.at("BluetoothDevice").choices.at(1).second, "Клавиатура 9.0");
    EXPECT_EQ(page.parameters.at("ProcessKeyEventTypes").caption, "Обрабатывать все типы сообщений");
    EXPECT_EQ(page.parameters.at("StandardExtra").caption, "Standard Intent Extra");
    EXPECT_EQ(page.parameters.at("Extra").caption, "Пользовательсктй Intent Extra");
    EXPECT_EQ(page.parameters.at("Category").description, "ID произвольной категории");
}

} // namespace
