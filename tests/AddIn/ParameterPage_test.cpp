/*
 * Tests the parameter page that the component returns from its GetParameters method, with the
 * serial device listing replaced by a fixed one. The fixture initialises a component in this
 * process against a test connection and memory manager and sets the English locale. Each test then
 * parses the returned XML with parsePage and checks the ports, the character lists, the keyboard
 * group and the translations. The last test builds settings directly through
 * DeviceManager::fillSettings and checks that filling twice gives the same page.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "AddInNative.h"
#include "DeviceManager.h"
#include "DeviceSettings.h"
#include "PLocale.h"
#include "PVKSettings.h"
#include "TestConnection.h"
#include "TestHost.h"
#include "TestMemoryManager.h"
#include "support/PageXml.h"

namespace {

using namespace pagexml;

// Three ttyS devices, one ttyACM and one ttyUSB, whatever this machine has.
std::vector<std::string> fixedListing(const char* prefix)
{
    // Answers per device prefix. Any other prefix finds nothing, so the page lists exactly these
    // five device-file ports.
    const std::string p(prefix);
    if (p == "ttyS")
        return {"ttyS0", "ttyS1", "ttyS2"};
    if (p == "ttyACM")
        return {"ttyACM0"};
    if (p == "ttyUSB")
        return {"ttyUSB0"};
    return {};
}

// The component in this process, so that the page can be given a fixed port listing.
class ParameterPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Keyboards are listed from the X display; the page must not depend on one.
        ::unsetenv("DISPLAY");
        // Installed for every test. TearDown puts a default-constructed lister back, so later
        // tests in the process see the real listing again.
        setSettingsDeviceNameLister(fixedListing);
        // The memory manager given here is the one getParameters releases the returned text
        // through, so both must be the same object.
        component.Init(static_cast<IAddInDefBaseEx*>(&connection));
        component.setMemManager(static_cast<IMemoryManager*>(&memory));
        component.SetLocale(u"en_US");
    }
    void TearDown() override
    {
        // Back to English, so a test that switched to Russian leaves later tests unaffected.
        component.SetLocale(u"en_US");
        setSettingsDeviceNameLister(PDeviceNameLister());
    }

    PString getParameters()
    {
        // GetParameters must be method index 1. The XML arrives in the out parameter, and the
        // call's own result must be a true boolean.
        const long index = component.FindMethod(u"GetParameters");
        EXPECT_EQ(index, 1);
        tVariant result = TestVariant::empty();
        tVariant param = TestVariant::empty();
        EXPECT_TRUE(component.CallAsFunc(index, &result, &param, 1));
        EXPECT_TRUE(result.vt == VTYPE_BOOL && result.bVal);
        const PString xml(TestVariant::toText(param));
        // The text is copied into a PString before the variant is released, because the variant's
        // memory belongs to the test manager.
        TestVariant::release(memory, param);
        return xml;
    }

    TestConnection connection;
    TestMemoryManager memory;
    KestruneNative component;
};

TEST_F(ParameterPageTest, EnglishPageMatchesTheGoldenFile)
{
    // An empty read means the golden file is missing, and the test stops before comparing.
    const std::string golden = readFile(KESTRUNE_TEST_DATA_DIR "/parameter-page-en.xml");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(getParameters().toStdString(), golden);
}

TEST_F(ParameterPageTest, PortsAreOfferedByNumberAndByName)
{
    // Values are 0 (caption Keyboard), then each port's number, then the same ports by device
    // name. Each kind starts its own range, so ttyS0 to ttyS2 take 1 to 3, ttyACM0 takes 65 and
    // ttyUSB0 takes 129.
    const Page page = parsePage(getParameters());
    const Parameter& port = page.parameters.at("Port");
    EXPECT_EQ(port.defaultValue, "0");
    EXPECT_THAT(values(port), ::testing::ElementsAre("0", "1", "2", "3", "65", "129", "ttyS0", "ttyS1", "ttyS2",
                                                     "ttyACM0", "ttyUSB0"));
    std::vector<std::string> captions;
    for (const auto& choice : port.choices)
        captions.push_back(choice.second);
    EXPECT_THAT(captions, ::testing::ElementsAre("Keyboard", "COM1", "COM2", "COM3", "Virtual COM1", "USB COM1",
                                                 "ttyS0", "ttyS1", "ttyS2", "ttyACM0", "ttyUSB0"));

    // With nothing found, only the keyboard choice "0" is left, and it is still the default.
    setSettingsDeviceNameLister([](const char*) { return std::vector<std::string>(); });
    EXPECT_THAT(values(parsePage(getParameters()).parameters.at("Port")), ::testing::ElementsAre("0"));
}

TEST_F(ParameterPageTest, CharacterListsEndWithNoneAndAutoCrlf)
{
    const Page page = parsePage(getParameters());
    const Parameter& prefix = page.parameters.at("Prefix");
    const Parameter& suffix = page.parameters.at("Suffix");
    // Prefix holds the 128 codes 0 to 127 plus <NONE>. Suffix holds the same 129 plus auto CRLF,
    // so <NONE> is at index 128 in both lists.
    ASSERT_EQ(prefix.choices.size(), 129u);
    ASSERT_EQ(suffix.choices.size(), 130u);
    EXPECT_EQ(prefix.choices.back(), std::make_pair(std::string("-1"), std::string("<NONE>")));
    EXPECT_EQ(suffix.choices[128], std::make_pair(std::string("-1"), std::string("<NONE>")));
    EXPECT_EQ(suffix.choices.back(), std::make_pair(std::string("3338"), std::string("auto CRLF")));
    // Sample codes: a control character shows its name after the decimal code, and a printable one
    // shows itself. For codes 0 to 127 the choice index equals the code, and Suffix matches
    // Prefix.
    const std::map<int, std::string> captions = {{0, "0(NUL)"}, {9, "9(TAB)"}, {13, "13(CR)"}, {29, "29(GS)"},
                                                 {32, "32(SPACE)"}, {33, "33(!)"}, {34, "34(\")"}, {60, "60(<)"},
                                                 {65, "65(A)"}, {126, "126(~)"}, {127, "127(DEL)"}};
    for (const auto& c : captions) {
        EXPECT_EQ(prefix.choices[c.first].first, std::to_string(c.first));
        EXPECT_EQ(prefix.choices[c.first].second, c.second);
        EXPECT_EQ(suffix.choices[c.first], prefix.choices[c.first]);
    }
    EXPECT_EQ(prefix.defaultValue, "-1");
    EXPECT_EQ(suffix.defaultValue, "3338");
}

TEST_F(ParameterPageTest, LinuxKeyboardGroup)
{
    const Page page = parsePage(getParameters());
    // Order positions 4 to 6 hold the keyboard group, so four parameters come before it.
    const std::vector<std::string> keyboardGroup(page.order.begin() + 4, page.order.begin() + 7);
    EXPECT_THAT(keyboardGroup, ::testing::ElementsAre("KeyboardDevice", "GSSymbolKey", "Timeout"));

    const Parameter& keyboard = page.parameters.at("KeyboardDevice");
    EXPECT_EQ(keyboard.type, "String");
    EXPECT_EQ(keyboard.defaultValue, "");
    ASSERT_FALSE(keyboard.choices.empty());
    // Only the leading empty value and caption are checked, since any further entries depend on
    // the machine.
    EXPECT_EQ(keyboard.choices.front(), std::make_pair(std::string(), std::string()));

    const Parameter& gs = page.parameters.at("GSSymbolKey");
    EXPECT_EQ(gs.defaultValue, "7");
    // There are 27 keys after <NONE> at index 0, so a key's choice index is its value plus one:
    // F8, value 7, sits at index 8.
    ASSERT_EQ(gs.choices.size(), 28u);
    EXPECT_EQ(gs.choices[0], std::make_pair(std::string("-1"), std::string("<NONE>")));
    EXPECT_EQ(gs.choices[8], std::make_pair(std::string("7"), std::string("F8")));
    EXPECT_EQ(gs.choices[27], std::make_pair(std::string("26"), std::string("RightAlt")));

    const Parameter& timeout = page.parameters.at("Timeout");
    EXPECT_EQ(timeout.defaultValue, "75");
    EXPECT_FALSE(timeout.hasChoiceList);
    EXPECT_FALSE(page.parameters.at("LogFilePath").hasChoiceList);
    EXPECT_EQ(page.parameters.at("LogFilePath").defaultValue, "/tmp/kestrune.txt");
    // This page has no Bluetooth device parameter at all.
    EXPECT_EQ(page.parameters.count("BluetoothDevice"), 0u);
}

TEST_F(ParameterPageTest, RussianLocaleTranslatesThePage)
{
    // The locale is set on the component itself. TearDown switches it back to English.
    component.SetLocale(u"ru_RU");
    const Page page = parsePage(getParameters());
    EXPECT_EQ(page.caption, "Параметры");
    EXPECT_THAT(page.groups, ::testing::ElementsAre("Общие", "Клавиатура", "COM порт", "Лог"));
    EXPECT_EQ(page.parameters.at("Port").caption, "Порт");
    EXPECT_EQ(page.parameters.at("Port").choices.front().second, "Клавиатура");
    EXPECT_EQ(page.parameters.at("OutputDataType").choices.front().second, "Строка");
    EXPECT_EQ(page.parameters.at("Parity").choices.at(2).second, "Четно");
    EXPECT_EQ(page.parameters.at("KeyboardDevice").caption, "HID устройство");
    EXPECT_EQ(page.parameters.at("LogFilePath").description, "Пусть к файлу для логирования операций");
}

TEST_F(ParameterPageTest, FillSettingsStartsFromAnEmptyPage)
{
    // fillSettings is called twice on one object. The identical XML shows that the second call
    // does not add to what the first one put there.
    PVKSettings settings;
    DeviceManager::fillSettings(settings);
    const PString first = settings.getXML();
    DeviceManager::fillSettings(settings);
    EXPECT_EQ(settings.getXML().toStdString(), first.toStdString());
    EXPECT_EQ(settings.getSettings().value(PString("Speed")).toStdString(), "9600");
    EXPECT_EQ(settings.getSettings().size(), 14u);
}

} // namespace
