/*
 * Drives the component's shared library through TestHost, which loads it from
 * KESTRUNE_COMPONENT_PATH and makes the platform's calls: exported entry points, object creation
 * and destruction, and IComponentBase methods through TestComponent. Each test gets a host of its
 * own, and memory passed between the two sides comes from the host's manager, so every text a test
 * receives or hands in must be released before TearDown counts the live blocks. Serial ports come
 * from the run's own /dev listing, and on Windows the windows the driver opens are closed as soon
 * as they show.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "TestHost.h"

#include "../support/OwnDevEnvironment.h"
#if defined(_WIN32)
#include "../support/WineDesktop.h"
#endif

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
        // The desktop is prepared before the closer starts; the closer then lives until the whole
        // run ends.
        winedesktop::unmanagedWindows();
        closer.reset(new winedesktop::DialogCloser);
    }
    void TearDown() override { closer.reset(); }

    std::unique_ptr<winedesktop::DialogCloser> closer;
};

const auto* const g_closedDialogs = ::testing::AddGlobalTestEnvironment(new ClosedDialogs);
#endif

using TestVariant::empty;

// The component as the platform sees it, through a host that loads the shared library.
class ComponentTest : public ::testing::Test
{
protected:
    // A new host per test, so the memory counts start from zero.
    void SetUp() override { host.reset(new TestHost(KESTRUNE_COMPONENT_PATH)); }
    void TearDown() override
    {
        // Every text the component handed over was taken back by the platform's side.
        EXPECT_EQ(host->memory().liveBlocks(), 0u);
        // Checked before the reset, since the counts belong to the host's memory manager.
        EXPECT_EQ(host->memory().badFrees(), 0u);
        host.reset();
    }

    std::vector<tVariant> args(std::initializer_list<tVariant> values) { return std::vector<tVariant>(values); }

    void release(std::vector<tVariant>& values)
    {
        // Returns each variant's memory to the host, so TearDown finds no live blocks left.
        for (tVariant& v : values)
            TestVariant::release(host->memory(), v);
    }

    std::unique_ptr<TestHost> host;
};

TEST_F(ComponentTest, ExportsTheEntryPointsOfThisBuild)
{
    EXPECT_EQ(host->classNames(), u"InputDevice");
    EXPECT_NE(host->symbol("GetClassObject"), nullptr);
#if defined(_WIN32)
    using GetAttachTypeFn = int (*)();
    const auto attachType = reinterpret_cast<GetAttachTypeFn>(host->symbol("GetAttachType"));
    ASSERT_NE(attachType, nullptr);
    // Exported only on Windows, where it answers 1; other builds export no GetAttachType at all.
    EXPECT_EQ(attachType(), 1);
#else
    EXPECT_EQ(host->symbol("GetAttachType"), nullptr);
#endif
    for (int capabilities : {-1, 0, 1, 2, 3, 100})
        EXPECT_EQ(host->setPlatformCapabilities(capabilities), 3) << capabilities;
}

TEST_F(ComponentTest, OnlyTheExactClassNameCreatesAnObject)
{
    // Matching is exact: a change of case, an extra or missing character or a leading space all
    // give 0 and no object.
    for (const char16_t* name : {u"inputdevice", u"INPUTDEVICE", u"InputDevice1", u"InputDevic", u"", u" InputDevice"}) {
        IComponentBase* object = nullptr;
        EXPECT_EQ(host->getClassObject(name, &object), 0);
        EXPECT_EQ(object, nullptr);
    }
    IComponentBase* object = nullptr;
    EXPECT_EQ(host->getClassObject(nullptr, &object), 0);
    // A null name or a null out-pointer also gives 0.
    EXPECT_EQ(host->getClassObject(u"InputDevice", nullptr), 0);

    // The address where a long holds a pointer; any non-zero value where it does not.
    long expected = 1;
    const long created = host->getClassObject(u"InputDevice", &object);
    ASSERT_NE(object, nullptr);
    // Where long is narrower than a pointer, as on 64-bit Windows, the expected answer stays 1.
    if constexpr (sizeof(long) >= sizeof(object))
        expected = static_cast<long>(reinterpret_cast<std::intptr_t>(object));
    EXPECT_EQ(created, expected);
    // A pointer that is already set is answered unchanged; nothing new is made.
    IComponentBase* same = object;
    EXPECT_EQ(host->getClassObject(u"InputDevice", &same), expected);
    EXPECT_EQ(same, object);

    EXPECT_EQ(host->destroyObject(&object), 0);
    // Destroying the object also clears the caller's pointer.
    EXPECT_EQ(object, nullptr);
}

TEST_F(ComponentTest, DestroyObjectRefusesNull)
{
    IComponentBase* object = nullptr;
    // -1 both for a pointer to null and for a null pointer itself.
    EXPECT_EQ(host->destroyObject(&object), -1);
    EXPECT_EQ(host->destroyObject(nullptr), -1);
}

struct MethodEntry {
    long index;
    const char16_t* name;
    const char16_t* alias;
    long params;
};

// The English name, the alias and the parameter count per index; indexes 7 and 8 share both names.
const MethodEntry kMethods[] = {
    {0, u"GetDescription", u"ПолучитьОписание", 1},
    {1, u"GetParameters", u"ПолучитьПараметры", 1},
    {2, u"SetParameter", u"УстановитьПараметр", 2},
    {3, u"Open", u"Подключить", 1},
    {4, u"Close", u"Отключить", 1},
    {5, u"DeviceTest", u"ТестУстройства", 2},
    {6, u"GetAdditionalActions", u"ПолучитьДополнительныеДействия", 1},
    {7, u"DoAdditionalAction", u"ВыполнитьДополнительноеДействие", 1},
    {8, u"DoAdditionalAction", u"ВыполнитьДополнительноеДействие", 1},
    {9, u"GetInterfaceRevision", u"ПолучитьРевизиюИнтерфейса", 0},
    {10, u"GetLastError", u"ПолучитьОшибку", 1},
    {11, u"Version", u"ПолучитьНомерВерсии", 0},
    {12, u"GetLocalizationPattern", u"ПолучитьШаблонЛокализации", 1},
    {13, u"SetLocalization", u"УстановитьЛокализацию", 2},
    {14, u"EquipmentParameters", u"ПараметрыОборудования", 2},
    {15, u"ConnectEquipment", u"ПодключитьОборудование", 3},
    {16, u"DisconnectEquipment", u"ОтключитьОборудование", 1},
    {17, u"EquipmentTest", u"ТестированиеОборудования", 4},
    {18, u"SetApplicationInformation", u"УстановитьИнформациюПриложения", 1},
    {19, u"EquipmentAutoSetup", u"АвтонастройкаОборудования", 5},
};

TEST_F(ComponentTest, MethodTableAsThePlatformSeesIt)
{
    TestComponent component(*host);
    ASSERT_EQ(component->GetNMethods(), 20);
    EXPECT_EQ(component->GetNProps(), 0);
    for (const MethodEntry& m : kMethods) {
        // "DoAdditionalAction" is registered twice; both names lead to the last position.
        const long found = m.index == 7 ? 8 : m.index;
        EXPECT_EQ(component->FindMethod(m.name), found) << m.index;
        EXPECT_EQ(component->FindMethod(m.alias), found) << m.index;
        // By index, each position still reports its own names, including index 7.
        EXPECT_EQ(component.methodName(m.index, 0), m.name) << m.index;
        EXPECT_EQ(component.methodName(m.index, 1), m.alias) << m.index;
        EXPECT_EQ(component->GetNParams(m.index), m.params) << m.index;
        EXPECT_TRUE(component->HasRetVal(m.index)) << m.index;
    }
    // Lookup is exact: lower case or a trailing space finds nothing.
    EXPECT_EQ(component->FindMethod(u"open"), -1);
    EXPECT_EQ(component->FindMethod(u"ConnectEquipment "), -1);
    EXPECT_TRUE(host->connection().errors().empty());
}

TEST_F(ComponentTest, InitAsksForTheEventBufferOnceAndRegistersOnce)
{
    TestComponent component(*host);
    EXPECT_EQ(component->GetInfo(), 4003);
    // TestComponent's construction already ran Init, hence a single request for a depth of 4096
    // before the explicit Init below, which asks no more and keeps 20 methods.
    EXPECT_EQ(host->connection().eventBufferDepths(), std::vector<long>{4096});

    EXPECT_TRUE(component->Init(static_cast<IAddInDefBaseEx*>(&host->connection())));
    EXPECT_EQ(host->connection().eventBufferDepths(), std::vector<long>{4096});
    EXPECT_EQ(component->GetNMethods(), 20);

    component->Done();
    // Done leaves the method table in place.
    EXPECT_EQ(component->GetNMethods(), 20);
    EXPECT_TRUE(host->connection().errors().empty());
}

TEST_F(ComponentTest, InitWithoutConnectionRegistersTheTableOnlyOnce)
{
    IComponentBase* object = nullptr;
    ASSERT_NE(host->getClassObject(u"InputDevice", &object), 0);
    // Init without a connection still succeeds and registers the table; the later Init with a
    // connection asks for the buffer once and registers nothing twice, so DoAdditionalAction still
    // resolves to 8.
    EXPECT_TRUE(object->Init(nullptr));
    EXPECT_EQ(object->GetNMethods(), 20);
    EXPECT_TRUE(object->Init(static_cast<IAddInDefBaseEx*>(&host->connection())));
    EXPECT_EQ(host->connection().eventBufferDepths(), std::vector<long>{4096});
    EXPECT_EQ(object->GetNMethods(), 20);
    EXPECT_EQ(object->FindMethod(u"DoAdditionalAction"), 8);
    EXPECT_EQ(host->destroyObject(&object), 0);
}

TEST_F(ComponentTest, RegisterExtensionAsNeedsTheMemoryManager)
{
    IComponentBase* object = nullptr;
    ASSERT_NE(host->getClassObject(u"InputDevice", &object), 0);
    object->Init(static_cast<IAddInDefBaseEx*>(&host->connection()));
    WCHAR_T* name = nullptr;
    // Without a memory manager no name can be handed out: false, and the pointer stays null.
    EXPECT_FALSE(object->RegisterExtensionAs(&name));
    EXPECT_EQ(name, nullptr);

    object->setMemManager(static_cast<IMemoryManager*>(&host->memory()));
    ASSERT_TRUE(object->RegisterExtensionAs(&name));
    // The pattern-filled block shows whether the terminator was written.
    EXPECT_EQ(host->memory().takeText(name), u"InputDevice");
    EXPECT_EQ(host->destroyObject(&object), 0);
}

// Every driver entry is the component's own: none falls back to the framework's
// "Method unsupported" (a 1006 report), whatever its work answers.
TEST_F(ComponentTest, EveryDriverMethodIsProvided)
{
    // DeviceTest's window opens every listed port at the stored speed.
    if (const std::string why = g_ownDev->whySkip(); !why.empty())
        GTEST_SKIP() << why;
#if !defined(_WIN32)
    // Without a display no keyboard can open, so an open from the stored values fails at once.
    ::unsetenv("DISPLAY");
#endif
    TestComponent component(*host);
    component->SetLocale(u"en_US");
    // Indexes 6 to 13 are framework entries, covered in FrameworkEntriesAnswer; the rest are the
    // driver methods.
    for (long index : {0L, 1L, 2L, 3L, 4L, 5L, 14L, 15L, 16L, 17L, 18L, 19L}) {
        host->connection().clear();
        std::vector<tVariant> params(static_cast<std::size_t>(component->GetNParams(index)), empty());
        // Every argument starts empty; SetParameter and Close get the text "Port" as their first
        // argument.
        if (index == 2 || index == 4)
            params[0] = TestVariant::text(host->memory(), u"Port");
        tVariant result = empty();
        // Each call succeeds as a call and answers a boolean whatever its work does, with its
        // errors collected on a cleared connection.
        EXPECT_TRUE(component->CallAsFunc(index, &result, params.data(), static_cast<long>(params.size())))
            << index;
        EXPECT_EQ(result.vt, VTYPE_BOOL) << index;
        for (const TestConnection::Error& error : host->connection().errors())
            EXPECT_NE(error.code, 1006) << index;
        release(params);
    }
}

TEST_F(ComponentTest, FrameworkEntriesAnswer)
{
    TestComponent component(*host);
    std::vector<tVariant> none;
    tVariant result = empty();
    ASSERT_TRUE(component.call(u"Version", &result, none));
    EXPECT_EQ(TestVariant::toText(result), u"10.6.2.1");
    // The version text is allocated from the host's memory and so must go back.
    TestVariant::release(host->memory(), result);

    ASSERT_TRUE(component.call(u"ПолучитьРевизиюИнтерфейса", &result, none));
    EXPECT_EQ(result.vt, VTYPE_I4);
    // The same revision that GetInfo reports.
    EXPECT_EQ(result.lVal, 4003);

    std::vector<tVariant> actions{empty()};
    ASSERT_TRUE(component.call(u"GetAdditionalActions", &result, actions));
    EXPECT_EQ(result.vt, VTYPE_BOOL);
    EXPECT_TRUE(result.bVal);
    // An empty string is written into the out-parameter.
    EXPECT_EQ(actions[0].vt, VTYPE_PWSTR);
    EXPECT_EQ(TestVariant::toText(actions[0]), u"");
    release(actions);

    std::vector<tVariant> action{TestVariant::text(host->memory(), u"Anything")};
    // Any action name is accepted.
    ASSERT_TRUE(component.call(u"DoAdditionalAction", &result, action));
    EXPECT_TRUE(result.bVal);
    release(action);
    EXPECT_TRUE(host->connection().errors().empty());
}

TEST_F(ComponentTest, UserInterfaceLanguageCodeActsAsLocale)
{
    TestComponent component(*host);
    // The language code selects the locale, so Close with an unknown id fails and GetLastError
    // gives the Russian text.
    component->SetUserInterfaceLanguageCode(u"ru");
    std::vector<tVariant> params{TestVariant::text(host->memory(), u"nothing")};
    tVariant result = empty();
    ASSERT_TRUE(component.call(u"Close", &result, params));
    EXPECT_FALSE(result.bVal);
    release(params);
    std::vector<tVariant> message{empty()};
    ASSERT_TRUE(component.call(u"GetLastError", &result, message));
    EXPECT_EQ(TestVariant::toText(message[0]), u"Неверный Id");
    release(message);
    component->SetLocale(u"us");
}

// The translation table lives while component objects do: the last DestroyObject empties
// it, and the next creation loads the built-in table again.
TEST_F(ComponentTest, LastDestroyObjectEmptiesTheTranslationTable)
{
    // One custom string id, handed to SetLocalization as the second argument.
    const std::u16string pattern =
        u"<ExtCompT progId=\"InputDevice\"><Strings><String id=\"SID_TEST_ONLY\">custom</String></Strings></ExtCompT>";
    auto patternSids = [&](TestComponent& c) {
        // The pattern text comes back through the out-parameter, released before it is returned.
        std::vector<tVariant> out{empty()};
        tVariant result = empty();
        EXPECT_TRUE(c.call(u"GetLocalizationPattern", &result, out));
        const std::u16string text = TestVariant::toText(out[0]);
        release(out);
        return text;
    };

    {
        TestComponent first(*host);
        std::vector<tVariant> in{empty(), TestVariant::text(host->memory(), pattern)};
        tVariant result = empty();
        ASSERT_TRUE(first.call(u"SetLocalization", &result, in));
        release(in);
        EXPECT_NE(patternSids(first).find(u"SID_TEST_ONLY"), std::u16string::npos);

        // Created before first is destroyed, so the count of live objects never reaches zero.
        TestComponent second(*host);
        first.destroy();
        // Another object still lives: the table stays.
        EXPECT_NE(patternSids(second).find(u"custom"), std::u16string::npos);
    }

    // Every object is gone by now, so the table was emptied; this creation loads the built-in
    // table.
    TestComponent fresh(*host);
    // The custom locale stays selected, but its table is gone.
    EXPECT_EQ(patternSids(fresh).find(u"SID_TEST_ONLY"), std::u16string::npos);
    fresh->SetLocale(u"en_US");
    const std::u16string english = patternSids(fresh);
    // The built-in English table is present and the custom id is not.
    EXPECT_NE(english.find(u"Failed to create device"), std::u16string::npos);
    EXPECT_EQ(english.find(u"SID_TEST_ONLY"), std::u16string::npos);
}

} // namespace
