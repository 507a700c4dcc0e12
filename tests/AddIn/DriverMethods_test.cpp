#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "TestHost.h"

#if defined(_WIN32)
#include "../support/WineDesktop.h"
#endif

#include "../support/OwnDevEnvironment.h"

namespace {

// DeviceTest, EquipmentTest and EquipmentAutoSetup open every serial port the program lists:
// it lists those of a /dev of its own.
OwnDevEnvironment* const g_ownDev = addOwnDevEnvironment();

#if defined(_WIN32)
// DeviceTest, EquipmentTest and EquipmentAutoSetup open their windows on wine's desktop: each is
// closed as soon as it shows.
class ClosedDialogs : public ::testing::Environment
{
public:
    void SetUp() override
    {
        winedesktop::unmanagedWindows();
        closer.reset(new winedesktop::DialogCloser);
    }
    void TearDown() override { closer.reset(); }

    std::unique_ptr<winedesktop::DialogCloser> closer;
};

const auto* const g_closedDialogs = ::testing::AddGlobalTestEnvironment(new ClosedDialogs);
#endif

using TestVariant::empty;

bool contains(const std::u16string& text, const std::u16string& part)
{
    return text.find(part) != std::u16string::npos;
}

// The description, settings, application-information, test and auto-setup methods, called
// through the shared library as the platform calls them.
class DriverMethodsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // DeviceTest and EquipmentTest would open the test window on a display.
#if !defined(_WIN32)
        unsetenv("DISPLAY");
#endif
        host.reset(new TestHost(KESTRUNE_COMPONENT_PATH));
        component.reset(new TestComponent(*host));
        component->get()->SetLocale(u"en_US");
    }
    void TearDown() override
    {
        // The locale is process-wide: leave it as every test expects to find it.
        component->get()->SetLocale(u"en_US");
        component.reset();
        EXPECT_EQ(host->memory().liveBlocks(), 0u);
        EXPECT_EQ(host->memory().badFrees(), 0u);
        host.reset();
    }

    tVariant text(const std::u16string& value) { return TestVariant::text(host->memory(), value); }

    struct Call {
        bool called = false;
        tVariant result = empty();
        std::vector<tVariant> params;
        bool answer() const { return result.vt == VTYPE_BOOL && result.bVal; }
        std::u16string out(std::size_t i) const { return TestVariant::toText(params.at(i)); }
    };

    Call call(const std::u16string& method, std::vector<tVariant> params)
    {
        Call c;
        c.params = std::move(params);
        c.called = component->call(method, &c.result, c.params);
        calls.push_back(c);
        return c;
    }

    std::pair<long, std::u16string> lastError()
    {
        Call c = call(u"GetLastError", {empty()});
        return {static_cast<long>(c.result.lVal), c.out(0)};
    }

    void TearDownCalls()
    {
        for (Call& c : calls) {
            TestVariant::release(host->memory(), c.result);
            for (tVariant& p : c.params)
                TestVariant::release(host->memory(), p);
        }
        calls.clear();
    }

    std::unique_ptr<TestHost> host;
    std::unique_ptr<TestComponent> component;
    std::vector<Call> calls;
};

// The build's default log folder.
#if defined(_WIN32)
const std::u16string kDefaultLogFolder = u"C:\\temp\\";
#else
const std::u16string kDefaultLogFolder = u"/tmp/";
#endif

// Releases every text of the calls before the memory check of TearDown.
class Methods : public DriverMethodsTest
{
protected:
    void TearDown() override
    {
        TearDownCalls();
        DriverMethodsTest::TearDown();
    }
};

TEST_F(Methods, DescriptionIsTheExactDriverDescription)
{
    const Call c = call(u"GetDescription", {empty()});
    ASSERT_TRUE(c.called);
    EXPECT_TRUE(c.answer());
    // The element alone: no declaration, no indentation, no line break.
    EXPECT_EQ(c.out(0),
              u"<DriverDescription Name=\"Input device driver\" Description=\"Driver for input devices\" "
              u"EquipmentType=\"Input device\" IntegrationComponent=\"false\" MainDriverInstalled=\"true\" "
              u"DriverVersion=\"10.6.2.1\" IntegrationComponentVersion=\"10.6.2.1\" "
              u"LocalizationSupported=\"true\" DownloadURL=\"\" LogIsEnabled=\"true\" IsEmulator=\"false\" "
              u"LogPath=\"" + kDefaultLogFolder + u"\"/>");
}

TEST_F(Methods, RussianLocaleTranslatesDescriptionAndErrors)
{
    // DeviceTest's window opens every listed port at the stored speed.
    if (const std::string why = g_ownDev->whySkip(); !why.empty())
        GTEST_SKIP() << why;
    component->get()->SetLocale(u"ru_RU");
    const Call description = call(u"GetDescription", {empty()});
    EXPECT_TRUE(contains(description.out(0), u"Name=\"Tovik: Драйвер устройств ввода\""));
    EXPECT_TRUE(contains(description.out(0), u"EquipmentType=\"Устройств ввода\""));

    const Call wrongRoot = call(u"SetApplicationInformation", {text(u"<Other/>")});
    EXPECT_FALSE(wrongRoot.answer());
    EXPECT_EQ(lastError(), std::make_pair(100L, std::u16string(u"Тег ApplicationSettings не найден")));

    const Call autoSetup = call(u"EquipmentAutoSetup", {empty(), text(u""), empty(), empty(), empty()});
    EXPECT_FALSE(autoSetup.answer());
    EXPECT_EQ(lastError(), std::make_pair(2L, std::u16string(u"Не удалось произвести автонастройку")));

    const Call tested = call(u"DeviceTest", {empty(), empty()});
#if defined(_WIN32)
    EXPECT_EQ(tested.out(0), u"Успешное подключение");
#else
    // No window without a display: the test fails.
    EXPECT_FALSE(tested.answer());
    EXPECT_EQ(lastError(), std::make_pair(2L, std::u16string(u"Не удалось открыть устройство. Проверьте связь.")));
#endif
}

struct SetParameterCase {
    const char16_t* name;
    bool textValue;  // else a record of the type below, holding nothing
    const char16_t* value;
    unsigned short nonTextType;
    bool accepted;
    long code;
    const char16_t* message;
};

TEST_F(Methods, SetParameterAcceptsPageParametersAndReportsTheRest)
{
    call(u"GetParameters", {empty()});
    const SetParameterCase cases[] = {
        {u"Speed", true, u"19200", 0, true, 0, u""},
        {u"Port", true, u"ttyUSB0", 0, true, 0, u""},
        {u"EquipmentType", true, u"CardReaderDevice", 0, true, 0, u""},
        {u"NoSuchParameter", true, u"1", 0, false, 100, u"Wrong parameter name"},
        {u"speed", true, u"9600", 0, false, 100, u"Wrong parameter name"},
        // Read from the connection XML only; the page has no such parameter.
        {u"AutoCleanUpLog", true, u"false", 0, false, 100, u"Wrong parameter name"},
        {u"Speed", false, nullptr, VTYPE_NULL, false, 100, u"Wrong parameter type/value"},
        {u"Port", false, nullptr, VTYPE_EMPTY, false, 100, u"Wrong parameter type/value"},
        // Not on the page: any value is kept as text, an empty or null one as empty text.
        {u"EquipmentType", false, nullptr, VTYPE_NULL, true, 0, u""},
        {u"EquipmentType", false, nullptr, VTYPE_EMPTY, true, 0, u""},
        {u"EquipmentType", true, u"", 0, true, 0, u""},
    };
    for (const SetParameterCase& c : cases) {
        tVariant value = empty();
        if (c.textValue)
            value = text(c.value);
        else
            value.vt = c.nonTextType;
        const Call set = call(u"SetParameter", {text(c.name), value});
        ASSERT_TRUE(set.called) << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name));
        EXPECT_EQ(set.answer(), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(lastError(), std::make_pair(c.code, std::u16string(c.message)));
        }
    }
}

TEST_F(Methods, EquipmentTypeIsNoPageParameterAndGetParametersResetsValues)
{
    call(u"GetParameters", {empty()});
    EXPECT_TRUE(call(u"SetParameter", {text(u"EquipmentType"), text(u"CardReaderDevice")}).answer());
    EXPECT_TRUE(call(u"SetParameter", {text(u"Speed"), text(u"19200")}).answer());
    const Call page = call(u"GetParameters", {empty()});
    EXPECT_TRUE(page.answer());
    EXPECT_FALSE(contains(page.out(0), u"EquipmentType"));
    EXPECT_TRUE(contains(page.out(0), u"Name=\"Speed\" Caption=\"Speed\" Description=\"\" "
                                      u"TypeValue=\"Number\" DefaultValue=\"9600\""));
}

struct ApplicationCase {
    const char16_t* xml;
    bool accepted;
    long code;
    const char16_t* messagePart;
};

TEST_F(Methods, SetApplicationInformationNeedsWellFormedApplicationSettings)
{
    const ApplicationCase cases[] = {
        {u"<ApplicationSettings ApplicationName=\"Shop\" ApplicationVersion=\"8.3\"/>", true, 0, u""},
        {u"<?xml version=\"1.0\"?><ApplicationSettings ApplicationName=\"Shop\"/>", true, 0, u""},
        {u"<Other ApplicationName=\"Shop\"/>", false, 100, u"Tag ApplicationSettings not found"},
        {u"<ApplicationSettings ApplicationName=\"Shop\"", false, 2, u""},
        {u"<ApplicationSettings></Other>", false, 2, u""},
        {u"", false, 2, u""},
    };
    for (const ApplicationCase& c : cases) {
        const Call set = call(u"SetApplicationInformation", {text(c.xml)});
        const std::string xml(c.xml, c.xml + std::char_traits<char16_t>::length(c.xml));
        ASSERT_TRUE(set.called) << xml;
        EXPECT_EQ(set.answer(), c.accepted) << xml;
        if (c.accepted)
            continue;
        const auto error = lastError();
        EXPECT_EQ(error.first, c.code) << xml;
        if (c.code == 100) {
            EXPECT_EQ(error.second, c.messagePart);
        } else {
            // The parser's own message, whatever its wording.
            EXPECT_FALSE(error.second.empty()) << xml;
            EXPECT_FALSE(contains(error.second, u"Unexpected error")) << xml;
        }
    }
}

// The tests answer success once their window was on screen (on wine's desktop, closed as soon as
// it shows), and fail without a display, where it never was. Either way every listed serial port
// is opened and closed again.
TEST_F(Methods, TestsAnswerSuccessOnlyForAWindowThatShowed)
{
    if (const std::string why = g_ownDev->whySkip(); !why.empty())
        GTEST_SKIP() << why;
#if defined(_WIN32)
    const bool shown = true;
#else
    const bool shown = false;
#endif
    const std::u16string expected = shown ? u"Successfull connect" : u"Failed to open device. Check connection";
    const Call device = call(u"DeviceTest", {empty(), empty()});
    ASSERT_TRUE(device.called);
    EXPECT_EQ(device.answer(), shown);
    EXPECT_EQ(device.out(0), shown ? expected : u"");
    EXPECT_EQ(device.params[1].vt, VTYPE_PWSTR);
    EXPECT_EQ(device.out(1), u"");
    if (!shown) {
        EXPECT_EQ(lastError(), std::make_pair(2L, expected));
    }

    for (const char16_t* xml : {u"<Parameters><Parameter Name=\"Port\" Value=\"ttyUSB0\"/></Parameters>",
                                u"not xml", u""}) {
        const Call equipment = call(u"EquipmentTest", {empty(), text(xml), empty(), empty()});
        ASSERT_TRUE(equipment.called);
        EXPECT_EQ(equipment.answer(), shown);
        EXPECT_EQ(equipment.out(2), expected);
        EXPECT_EQ(equipment.params[3].vt, VTYPE_PWSTR);
        EXPECT_EQ(equipment.out(3), u"");
    }
}

TEST_F(Methods, AutoSetupWithoutDialogFindsNothing)
{
    tVariant showUI = empty();
    showUI.vt = VTYPE_BOOL;
    showUI.bVal = true;
    tVariant timeout = empty();
    timeout.vt = VTYPE_I4;
    timeout.lVal = 30;
    const Call setup = call(u"EquipmentAutoSetup",
                            {empty(), text(u"<Parameters><Parameter Name=\"Port\" Value=\"0\"/></Parameters>"),
                             empty(), showUI, timeout});
    ASSERT_TRUE(setup.called);
    EXPECT_FALSE(setup.answer());
    // Nothing found: the result parameter stays as the platform passed it.
    EXPECT_EQ(setup.params[2].vt, VTYPE_EMPTY);
    EXPECT_EQ(lastError(), std::make_pair(2L, std::u16string(u"Fail autoconf ")));
}

} // namespace
