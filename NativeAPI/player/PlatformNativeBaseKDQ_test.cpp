/*
 * Google Test checks of PlatformNativeBaseKDQ: the interface revision, the last error record, the
 * version and additional actions, the default driver methods that report "unsupported", and the
 * export and import of localization patterns. RecordingConnection stands in for the platform
 * connection and keeps each AddError call. TestMemory stands in for the platform's memory manager
 * and counts and tracks its blocks. TestDriver registers members through addMethod, so FindMethod
 * and CallAsFunc reach them by name or alias. The DriverBase fixture reloads the process-wide
 * translation table before each test and restores the default locale afterwards, because both are
 * shared by every test.
 */
#include "AddInDefBase.h"
#include "IMemoryManager.h"
#include "PLocale.h"
#include "PTranslation.h"
#include "PXmlNodes.h"
#include "PlatformNativeBaseKDQ.h"
#include "pvariantconv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>

namespace {

// One recorded AddError call; source and description are copied so they outlive the pointers the
// driver passed.
struct AddErrorCall
{
    unsigned short code;
    std::u16string source;
    std::u16string description;
    long status;
};

class RecordingConnection : public IAddInDefBase
{
public:
    bool ADDIN_API AddError(unsigned short code, const WCHAR_T* source, const WCHAR_T* descr, long status) override
    {
        // Null text pointers are stored as empty strings so the tests can compare fields directly.
        calls.push_back({code, source ? source : u"", descr ? descr : u"", status});
        return true;
    }
    // Stubs; the tests assert only on what AddError records.
    bool ADDIN_API Read(WCHAR_T*, tVariant*, long*, WCHAR_T**) override { return false; }
    bool ADDIN_API Write(WCHAR_T*, tVariant*) override { return false; }
    bool ADDIN_API RegisterProfileAs(WCHAR_T*) override { return false; }
    bool ADDIN_API SetEventBufferDepth(long) override { return true; }
    long ADDIN_API GetEventBufferDepth() override { return 0; }
    bool ADDIN_API ExternalEvent(const WCHAR_T*, const WCHAR_T*, const WCHAR_T*) override { return true; }
    void ADDIN_API CleanEventBuffer() override {}
    bool ADDIN_API SetStatusLine(const WCHAR_T*) override { return true; }
    void ADDIN_API ResetStatusLine() override {}

    std::vector<AddErrorCall> calls;
};

// Hands out blocks that are not zero-filled, and frees what the test hands back.
class TestMemory : public IMemoryManager
{
public:
    // Frees blocks the driver wrote into tVariants and nobody handed back, so each fixture
    // instance cleans up its own allocations.
    ~TestMemory() override
    {
        for (void* p : live)
            std::free(p);
    }
    bool ADDIN_API AllocMemory(void** block, unsigned long size) override
    {
        *block = std::malloc(size);
        std::memset(*block, 0xAB, size);
        live.insert(*block);
        // Counted so a test can prove that writing an empty text needed no allocation.
        ++allocations;
        return true;
    }
    void ADDIN_API FreeMemory(void** block) override
    {
        // Removed from the set before freeing so the destructor never frees the same block twice.
        live.erase(*block);
        std::free(*block);
        *block = nullptr;
    }

    std::set<void*> live;
    int allocations = 0;
};

// Zeroed variant whose vt carries the marker, so a test can tell whether a callee wrote to it at
// all.
tVariant blank()
{
    tVariant v;
    std::memset(&v, 0, sizeof v);
    v.vt = 0x7777; // "untouched" marker
    return v;
}

std::string text(const tVariant& v)
{
    // Reads a variant's text through var2pstring and returns it as UTF-8.
    return player::var2pstring(&v).toStdString();
}

tVariant wstr(TestMemory& mm, const PString& s)
{
    // Builds a text variant whose buffer comes from the test's memory manager, as the platform
    // would pass it.
    tVariant v = blank();
    player::pstring2var(&v, s, &mm);
    return v;
}

// A driver that registers its members the way the component does.
class TestDriver : public PlatformNativeBaseKDQ
{
public:
    TestDriver() : PlatformNativeBaseKDQ(PString("10.6.2.1"), PString("InputDevice"), 4003)
    {
        add("GetInterfaceRevision", "ПолучитьРевизиюИнтерфейса", "INT4()", &PlatformNativeBaseKDQ::getInterfaceRevision);
        add("GetLastError", "ПолучитьОшибку", "INT4(REF)", &PlatformNativeBaseKDQ::getLastError);
        add("Open", "Подключить", "BOOL(REF)", &PlatformNativeBaseKDQ::open);
        add("GetLocalizationPattern", "ПолучитьШаблонЛокализации", "REF(REF)",
            &PlatformNativeBaseKDQ::getLocalizationPattern);
        add("SetLocalization", "УстановитьЛокализацию", "REF(REF,REF)", &PlatformNativeBaseKDQ::setLocalization);
    }

    // Unknown names fall back to English, because English is passed as the second argument of
    // getLocaleIdFromName.
    void ADDIN_API SetLocale(const WCHAR_T* name) override
    {
        PLocale::setDefaultLocaleId(PLocale::getLocaleIdFromName(PString(name), PLocale::English));
    }

private:
    typedef bool (PlatformNativeBaseKDQ::*Member)(tVariant*, tVariant*, long, IMemoryManager*);

    // Wraps a base member pointer in a lambda that narrows the platform's int64_t count to the
    // long that the members take, then registers it with its alias.
    void add(const char* name, const char* alias, const char* signature, Member member)
    {
        addMethod(PMethod(PString(name), PMethodSemantic::fromLiteral(signature),
                          [this, member](tVariant* r, tVariant* p, int64_t n, IMemoryManager* mm) {
                              return (this->*member)(r, p, static_cast<long>(n), mm);
                          }),
                  PString(alias));
    }
};

class DriverBase : public ::testing::Test
{
protected:
    // Each test starts from the bundled UTF-8 table; ASSERT stops the test if it cannot be loaded.
    // Init hands over the connection that receives AddError calls.
    void SetUp() override
    {
        savedLocale = PLocale::getDefaultLocaleId();
        getTranslation()->clear();
        ASSERT_TRUE(getTranslation()->load(getUTF8XmlLocalization()));
        driver.Init(&connection);
        driver.setMemManager(&mm);
    }
    void TearDown() override
    {
        // Translation and default locale are process-wide, so leaving them changed would affect
        // the next test.
        getTranslation()->clear();
        PLocale::setDefaultLocaleId(savedLocale);
    }

    // Resolves a name or alias to the index that CallAsFunc expects.
    long index(const char16_t* name) { return driver.FindMethod(name); }

    // The pattern through the platform's call.
    std::string pattern()
    {
        // GetLocalizationPattern is called with one argument. The call's result is a true bool,
        // and the pattern text is written into that argument.
        tVariant result = blank();
        tVariant arg = blank();
        EXPECT_TRUE(driver.CallAsFunc(index(u"GetLocalizationPattern"), &result, &arg, 1));
        EXPECT_EQ(result.vt, VTYPE_BOOL);
        EXPECT_TRUE(result.bVal);
        EXPECT_EQ(arg.vt, VTYPE_PWSTR);
        return text(arg);
    }

    // SetLocalization through the platform's call; answers the result record.
    bool setLocalization(const PString& patternText)
    {
        // The first argument is a placeholder. CallAsFunc itself is expected to succeed, and the
        // outcome of the load is the bool in result.
        tVariant result = blank();
        tVariant args[2] = {wstr(mm, PString("ignored")), wstr(mm, patternText)};
        EXPECT_TRUE(driver.CallAsFunc(index(u"SetLocalization"), &result, args, 2));
        EXPECT_EQ(result.vt, VTYPE_BOOL);
        return result.bVal;
    }

    PLocale::LocaleID savedLocale = PLocale::English;
    RecordingConnection connection;
    TestMemory mm;
    // Declared last, so it is destroyed before the connection and memory manager it points to.
    TestDriver driver;
};

TEST(DriverRevision, FromConstructionThroughGetInfoAndMethod)
{
    // Plain inherits the constructors and gives SetLocale an empty body, so the class can be
    // instantiated without the fixture.
    struct Plain : PlatformNativeBaseKDQ
    {
        using PlatformNativeBaseKDQ::PlatformNativeBaseKDQ;
        void ADDIN_API SetLocale(const WCHAR_T*) override {}
    };
    Plain byDefault;
    // The default constructor yields revision 4000; the constructor with explicit arguments yields
    // the given 4003.
    EXPECT_EQ(byDefault.GetInfo(), 4000);
    Plain driver(PString("1"), PString("X"), 4003);
    EXPECT_EQ(driver.GetInfo(), 4003);
    tVariant r = blank();
    EXPECT_TRUE(driver.getInterfaceRevision(&r, nullptr, 0, nullptr));
    EXPECT_EQ(r.vt, VTYPE_I4);
    EXPECT_EQ(r.lVal, 4003);
    // A null result pointer still counts as success.
    EXPECT_TRUE(driver.getInterfaceRevision(nullptr, nullptr, 0, nullptr));
}

TEST_F(DriverBase, LastErrorBeforeAnyFailure)
{
    tVariant r = blank();
    tVariant a = blank();
    // Before any failure the code is 0 in an HRESULT variant and the message is an empty text.
    EXPECT_TRUE(driver.getLastError(&r, &a, 1, &mm));
    EXPECT_EQ(r.vt, VTYPE_HRESULT);
    EXPECT_EQ(r.llVal, 0);
    EXPECT_EQ(a.vt, VTYPE_PWSTR);
    EXPECT_EQ(a.wstrLen, 0u);
}

TEST_F(DriverBase, LastErrorCodeIsSignExtended)
{
    driver.setLastError(PError(-5, PString("bad")));
    tVariant r = blank();
    tVariant a = blank();
    EXPECT_TRUE(driver.getLastError(&r, &a, 1, &mm));
    // -5 is read back through the 64-bit llVal unchanged, so the stored code keeps its sign.
    EXPECT_EQ(r.llVal, -5);
    EXPECT_EQ(text(a), "bad");
    tVariant untouched = blank();
    EXPECT_TRUE(driver.getLastError(&r, &untouched, 1, nullptr)); // no memory manager: no text
    // With no memory manager the message argument keeps its marker.
    EXPECT_EQ(untouched.vt, 0x7777);
}

TEST_F(DriverBase, VersionAndAdditionalActions)
{
    tVariant r = blank();
    EXPECT_TRUE(driver.getVersion(&r, nullptr, 0, &mm));
    EXPECT_EQ(text(r), "10.6.2.1");

    tVariant a = blank();
    r = blank();
    // Called without a memory manager: the result is set, the argument is not.
    EXPECT_TRUE(driver.getAdditionalActions(&r, &a, 1, nullptr));
    EXPECT_EQ(r.vt, VTYPE_BOOL);
    EXPECT_TRUE(r.bVal);
    EXPECT_EQ(a.vt, 0x7777); // without a memory manager the argument stays as it was
    const int before = mm.allocations;
    EXPECT_TRUE(driver.getAdditionalActions(&r, &a, 1, &mm));
    EXPECT_EQ(a.vt, VTYPE_PWSTR);
    EXPECT_EQ(a.wstrLen, 0u);
    // The empty text is written with no allocation, as the unchanged counter shows.
    EXPECT_EQ(mm.allocations, before);

    r = blank();
    EXPECT_TRUE(driver.doAdditionalAction(&r, nullptr, 0, &mm));
    EXPECT_TRUE(r.bVal);
}

struct UnsupportedCase
{
    // Expected PError::method value for the case.
    const char* method;
    std::function<bool(PlatformNativeBaseKDQ&, tVariant*)> call;
};

// Every default method is tried under each locale. Each must return false, write a false bool,
// leave error code 1 with the locale's message, and make exactly one AddError call with code 1006,
// source "InputDevice", the same text and status 1. Custom has no texts of its own, so its
// expected message is the English one.
TEST_F(DriverBase, DefaultDriverMethodsReportUnsupportedByLocale)
{
    const UnsupportedCase cases[] = {
        {"getDescription", [](PlatformNativeBaseKDQ& d, tVariant* r) { return d.getDescription(r, nullptr, 0, nullptr); }},
        {"getParameters", [](PlatformNativeBaseKDQ& d, tVariant* r) { return d.getParameters(r, nullptr, 0, nullptr); }},
        {"setParameter", [](PlatformNativeBaseKDQ& d, tVariant* r) { return d.setParameter(r, nullptr, 0, nullptr); }},
        {"open", [](PlatformNativeBaseKDQ& d, tVariant* r) { return d.open(r, nullptr, 0, nullptr); }},
        {"close", [](PlatformNativeBaseKDQ& d, tVariant* r) { return d.close(r, nullptr, 0, nullptr); }},
        {"test", [](PlatformNativeBaseKDQ& d, tVariant* r) { return d.test(r, nullptr, 0, nullptr); }},
    };
    const std::pair<PLocale::LocaleID, const char*> locales[] = {{PLocale::English, "Method unsupported"},
                                                                 {PLocale::Russian, "Метод не поддерживается"},
                                                                 {PLocale::Custom, "Method unsupported"}};
    for (const auto& locale : locales) {
        PLocale::setDefaultLocaleId(locale.first);
        for (const UnsupportedCase& c : cases) {
            // Cleared before each call, so a size of 1 proves one report per failure.
            connection.calls.clear();
            tVariant r = blank();
            EXPECT_FALSE(c.call(driver, &r)) << c.method;
            EXPECT_EQ(r.vt, VTYPE_BOOL);
            EXPECT_FALSE(r.bVal);
            const PError e = driver.lastError();
            EXPECT_EQ(e.code(), 1);
            EXPECT_EQ(e.message().toStdString(), locale.second);
            EXPECT_EQ(e.module().toStdString(), "player/PlatformNativeBase");
            EXPECT_EQ(e.method().toStdString(), c.method);
            ASSERT_EQ(connection.calls.size(), 1u);
            EXPECT_EQ(connection.calls[0].code, 1006);
            EXPECT_EQ(connection.calls[0].source, u"InputDevice");
            EXPECT_EQ(PString(connection.calls[0].description).toStdString(), locale.second);
            EXPECT_EQ(connection.calls[0].status, 1);
        }
    }
}

TEST_F(DriverBase, UnsupportedMethodThroughThePlatformCallStillAnswersTrue)
{
    PLocale::setDefaultLocaleId(PLocale::Russian);
    tVariant r = blank();
    tVariant a = blank();
    EXPECT_EQ(index(u"Подключить"), index(u"Open"));
    // Through CallAsFunc the call still succeeds while the result bool carries the failure, and
    // the failure reaches the connection.
    EXPECT_TRUE(driver.CallAsFunc(index(u"Open"), &r, &a, 1));
    EXPECT_EQ(r.vt, VTYPE_BOOL);
    EXPECT_FALSE(r.bVal);
    ASSERT_EQ(connection.calls.size(), 1u);
    EXPECT_EQ(connection.calls[0].code, 1006);
    EXPECT_EQ(PString(connection.calls[0].description).toStdString(), "Метод не поддерживается");

    // and the platform reads the failure back through GetLastError
    tVariant code = blank();
    tVariant message = blank();
    EXPECT_TRUE(driver.CallAsFunc(index(u"GetLastError"), &code, &message, 1));
    // The code that GetLastError reads back through the platform call matches the one reported.
    EXPECT_EQ(code.llVal, 1);
    EXPECT_EQ(text(message), "Метод не поддерживается");
}

struct PatternEntry
{
    std::string id;
    std::string text;
};

// Parses a pattern that must have an ExtCompT root and optionally returns its progId. It collects
// each child of Strings as an id and text pair, expecting each child to be named String.
std::vector<PatternEntry> readPattern(const std::string& xml, std::string* progId = nullptr)
{
    PXmlDocument doc;
    EXPECT_TRUE(doc.setContent(xml));
    PXmlElement root = doc.firstChildElement(PString("ExtCompT"));
    EXPECT_TRUE(root.isValid());
    if (progId)
        *progId = root.attribute(PString("progId")).toStdString();
    std::vector<PatternEntry> entries;
    for (PXmlElement s = root.getElement(PString("Strings")).firstChildElement(); s.isValid();
         s = s.nextSiblingElement()) {
        EXPECT_EQ(s.name().toStdString(), "String");
        entries.push_back({s.attribute(PString("id")).toStdString(), s.text().toStdString()});
    }
    return entries;
}

// Pairs sorted by id, so two patterns can be compared regardless of entry order.
std::vector<std::pair<std::string, std::string>> sorted(const std::vector<PatternEntry>& entries)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (const PatternEntry& e : entries)
        out.emplace_back(e.id, e.text);
    std::sort(out.begin(), out.end());
    return out;
}

std::string find(const std::vector<PatternEntry>& entries, const std::string& id)
{
    for (const PatternEntry& e : entries)
        if (e.id == id)
            return e.text;
    // Marker that makes a missing id visible in the failure message.
    return "<absent>";
}

TEST_F(DriverBase, PatternListsEveryIdentifierOfTheDefaultLocale)
{
    PLocale::setDefaultLocaleId(PLocale::English);
    const std::string xml = pattern();
    // rfind at position 0 tests that the text starts with the declaration, root and Strings
    // opening exactly.
    EXPECT_EQ(xml.rfind(R"(<?xml version="1.0" encoding="UTF-8"?><ExtCompT progId="InputDevice"><Strings>)", 0), 0u);
    std::string progId;
    const std::vector<PatternEntry> us = readPattern(xml, &progId);
    EXPECT_EQ(progId, "InputDevice");
    EXPECT_EQ(us.size(), 85u);
    std::set<std::string> ids;
    for (const PatternEntry& e : us)
        ids.insert(e.id);
    // 85 entries and 85 distinct ids, so no identifier is listed twice.
    EXPECT_EQ(ids.size(), 85u);
    EXPECT_EQ(find(us, "SID_EXC_ERROR_FAILEDTOCREATEDEVICE"), "Failed to create device");
    // The trailing space is part of the expected text, so the pattern keeps texts verbatim.
    EXPECT_EQ(find(us, "SID_EXC_ERR_FAIL_AUTOCONF"), "Fail autoconf ");

    PLocale::setDefaultLocaleId(PLocale::Russian);
    const std::vector<PatternEntry> ru = readPattern(pattern());
    EXPECT_EQ(ru.size(), 85u);
    EXPECT_EQ(find(ru, "SID_EXC_ERROR_FAILEDTOCREATEDEVICE"), "Не удалось создать устройство");
}

TEST_F(DriverBase, PatternOfALocaleWithoutTexts)
{
    PLocale::setDefaultLocaleId(PLocale::Custom);
    // A locale without texts yields a self-closing Strings element.
    EXPECT_EQ(pattern(), R"(<?xml version="1.0" encoding="UTF-8"?><ExtCompT progId="InputDevice"><Strings/></ExtCompT>)");
    EXPECT_TRUE(getTranslation()->getSIDs(PLocale::Custom).empty());
}

TEST_F(DriverBase, PatternWithoutArgumentOrMemoryManagerWritesOnlyTheResult)
{
    tVariant r = blank();
    // With no argument, the result is still written.
    EXPECT_TRUE(driver.getLocalizationPattern(&r, nullptr, 1, &mm));
    EXPECT_TRUE(r.bVal);
    tVariant a = blank();
    // With no memory manager, the argument is left untouched even when the result pointer is null.
    EXPECT_TRUE(driver.getLocalizationPattern(nullptr, &a, 1, nullptr));
    EXPECT_EQ(a.vt, 0x7777);
}

TEST_F(DriverBase, SetLocalizationRoundTrip)
{
    PLocale::setDefaultLocaleId(PLocale::Russian);
    const std::string ru = pattern();
    // Loading the Russian pattern switches the default locale to Custom. The Custom table then
    // exports the same pairs, and tr resolves to the Russian text.
    EXPECT_TRUE(setLocalization(PString(ru)));
    EXPECT_EQ(PLocale::getDefaultLocaleId(), PLocale::Custom);
    EXPECT_EQ(sorted(readPattern(pattern())), sorted(readPattern(ru)));
    EXPECT_EQ(tr(PString("SID_EXC_UIEL_HELP"), PString("d")).toStdString(), "Справка");
    // English and Russian stay in place
    EXPECT_EQ(getTranslation()->tr(PString("SID_EXC_UIEL_HELP"), PString("d"), PLocale::English).toStdString(), "Help");

    // SetLocale switches back; the custom table stays for the next SetLocalization
    driver.SetUserInterfaceLanguageCode(u"us");
    EXPECT_EQ(PLocale::getDefaultLocaleId(), PLocale::English);
    EXPECT_EQ(tr(PString("SID_EXC_UIEL_HELP"), PString("d")).toStdString(), "Help");
    EXPECT_FALSE(getTranslation()->getSIDs(PLocale::Custom).empty());
}

TEST_F(DriverBase, SetLocalizationMergesPatterns)
{
    // Neither the root nor the list element name is checked. The second load overrides B, adds C
    // and keeps A, so loads merge into the table.
    EXPECT_TRUE(setLocalization(PString(R"(<Any><List><String id="A">1</String><String id="B">1</String></List></Any>)")));
    EXPECT_TRUE(setLocalization(PString(R"(<ExtCompT progId="x"><Strings><String id="B">2</String><String id="C">2</String></Strings></ExtCompT>)")));
    EXPECT_EQ(tr(PString("A"), PString("d")).toStdString(), "1");
    EXPECT_EQ(tr(PString("B"), PString("d")).toStdString(), "2");
    EXPECT_EQ(tr(PString("C"), PString("d")).toStdString(), "2");
}

TEST_F(DriverBase, UnreadablePatternKeepsTheLocaleAndReportsFalse)
{
    // An empty text, an unclosed document, and an ExtCompT root without Strings.
    const PString unreadable[] = {PString(""), PString("<a><b>"), PString("<ExtCompT/>")};
    for (const PString& p : unreadable) {
        PLocale::setDefaultLocaleId(PLocale::Russian);
        // Reset so that code 100 can only come from this load.
        driver.setLastError(PError());
        EXPECT_FALSE(setLocalization(p)) << p.toStdString();
        EXPECT_EQ(PLocale::getDefaultLocaleId(), PLocale::Russian);
        EXPECT_EQ(driver.lastError().code(), 100);
        EXPECT_EQ(driver.lastError().method().toStdString(), "loadTrForLocale");
        EXPECT_EQ(tr(PString("SID_EXC_UIEL_HELP"), PString("d")).toStdString(), "Справка");
    }
    // Unlike unsupported methods, failed loads make no AddError call.
    EXPECT_TRUE(connection.calls.empty());

    // a pattern passed as something other than a UTF-16 text cannot be read either
    tVariant result = blank();
    tVariant args[2] = {blank(), blank()};
    // A bool in place of the pattern text: the call still succeeds, but the result is false and
    // the locale is kept.
    player::bool2var(&args[1], true);
    EXPECT_TRUE(driver.setLocalization(&result, args, 2, &mm));
    EXPECT_FALSE(result.bVal);
    EXPECT_EQ(PLocale::getDefaultLocaleId(), PLocale::Russian);
    // With no result, arguments or memory manager the call still answers true.
    EXPECT_TRUE(driver.setLocalization(nullptr, nullptr, 0, nullptr));
}

} // namespace
