/*
 * Drives PVKSettings only through its public calls. A settings page is built with addPage,
 * addGroup and addParameter, then checked three ways: through getXML against a golden file,
 * through getSettings as a bag of values, and through setParameter and getLastError for each way a
 * value can be refused. The helpers at the top build tVariant inputs by zeroing the struct and
 * then setting only the type tag and one payload field, so no unused field holds stack garbage.
 * Each test makes its own PVKSettings, so no state passes between tests.
 */
#include "PVKSettings.h"

#include "types.h"

#include "support/GoldenFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

using T = PXMLParametersBuilder;

// Builds a VTYPE_I4 variant holding v. The memset runs first so every field other than vt and lVal
// reads as zero.
tVariant intVar(int v)
{
    tVariant t;
    std::memset(&t, 0, sizeof t);
    t.vt = VTYPE_I4;
    t.lVal = v;
    return t;
}

// The variant points into storage rather than holding its own text, so storage must outlive every
// use of the result. wstrLen counts UTF-16 units, so u"COM7" gives 4.
tVariant textVar(std::u16string& storage)
{
    tVariant t;
    std::memset(&t, 0, sizeof t);
    t.vt = VTYPE_PWSTR;
    t.pwstrVal = &storage[0];
    t.wstrLen = static_cast<uint32_t>(storage.size());
    return t;
}

// Carries only a type tag with a zeroed payload. It feeds setParameter the kinds that have no
// payload set here, such as VTYPE_EMPTY or VTYPE_DATE.
tVariant typedVar(TYPEVAR type)
{
    tVariant t;
    std::memset(&t, 0, sizeof t);
    t.vt = type;
    return t;
}

// The page of data/parameter_page.xml, plus what must not reach the XML:
// hidden parameters, repeated names, a parameter before any group.
void buildSamplePage(PVKSettings& s)
{
    // Registered before any addPage or addGroup. The value test below still finds it in
    // getSettings with "early", so only the XML leaves it out.
    s.addParameter("BeforeAnyPage", "x", "", T::String, "early", false);
    s.addPage("Main & more");
    s.addGroup("General");
    // The caption and the second choice hold quotes, an apostrophe, angle brackets and ampersands,
    // so the golden file also fixes how these characters are written into the XML.
    s.addParameter("Port", "Port", "Device \"port\", it's a>b", T::String, "0",
                   T::ChoiceList{{"0", "Keyboard"}, {"COM1", "Serial <1> & \"more\""}});
    s.addParameter("Hidden", "Hidden", "", T::Number, "5", T::ChoiceList{}, true);
    s.addParameter("Timeout", "Timeout", "ms", T::Number, "100", false);
    // Repeats the name Port. The value table below expects "0", so the first registration's
    // default is kept and this one's "9" is not.
    s.addParameter("Port", "Other caption", "", T::Number, "9", true);
    s.addParameter("Log", "Log", "", T::Boolean, "true", T::ChoiceList{});
    s.addGroup("Serial");
    s.addParameter("Speed", "Speed", "", T::Number, "9600", true);
    s.addParameter("HiddenReadOnly", "H", "", T::String, "h", true, true);
    s.addPage("Second");
    // This page has no group yet, so Dropped stays out of the XML. It is still expected in
    // getSettings with empty text.
    s.addParameter("Dropped", "no group on this page yet", "", T::String, "", false);
    s.addGroup("Other");
    // Non-ASCII UTF-8 caption and default. The value test compares the default byte for byte, so
    // the text must pass through unchanged.
    s.addParameter("Name", "\xD0\x98\xD0\xBC\xD1\x8F", "", T::String,
                   "\xD0\xA1\xD0\xBA\xD0\xB0\xD0\xBD\xD0\xB5\xD1\x80", T::ChoiceList{});
}

} // namespace

TEST(PVKSettingsPage, HiddenRepeatedAndGrouplessParametersStayOutOfTheXml)
{
    PVKSettings s;
    buildSamplePage(s);
    const std::string golden = golden::read("parameter_page.xml");
    // Stops the test if the golden file reads as empty, rather than comparing the XML against
    // empty text.
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(s.getXML().toStdString(), golden);
}

TEST(PVKSettingsPage, EveryParameterStartsWithItsDefaultAsText)
{
    PVKSettings s;
    buildSamplePage(s);
    const PPropertyBag bag = s.getSettings();
    // There are ten addParameter calls in buildSamplePage, and the repeated Port leaves nine
    // names. Hidden, read-only, groupless and pre-page parameters all count.
    EXPECT_EQ(bag.size(), 9u);
    const struct {
        const char* name;
        const char* value;
    } expected[] = {
        {"BeforeAnyPage", "early"}, {"Port", "0"}, {"Hidden", "5"}, {"Timeout", "100"},
        {"Log", "true"}, {"Speed", "9600"}, {"HiddenReadOnly", "h"}, {"Dropped", ""},
        {"Name", "\xD0\xA1\xD0\xBA\xD0\xB0\xD0\xBD\xD0\xB5\xD1\x80"},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        ASSERT_TRUE(bag.hasKey(e.name));
        // Every default is stored with the same kind whatever its declared Number, Boolean or
        // String type, so all defaults compare as text.
        EXPECT_EQ(bag.value(e.name).type(), 0x403);
        EXPECT_EQ(bag.value(e.name).toStdString(), e.value);
    }
}

TEST(PVKSettingsPage, ClearGivesANewObject)
{
    PVKSettings s;
    EXPECT_TRUE(s.empty());
    // A fresh object already renders kNewPage, and clear must bring the XML back to exactly this
    // text.
    EXPECT_EQ(s.getXML().toStdString(), golden::kNewPage);
    buildSamplePage(s);
    EXPECT_FALSE(s.empty());
    // This failure records a last error, so the check after clear shows that clear also resets the
    // error code to 0.
    EXPECT_FALSE(s.setParameter("nope", nullptr));

    s.clear();
    EXPECT_TRUE(s.empty());
    EXPECT_TRUE(s.getSettings().empty());
    EXPECT_EQ(s.getLastError().code(), 0);
    EXPECT_EQ(s.getXML().toStdString(), golden::kNewPage);
}

// The three converters cover the ways a converter can throw. A PError passes through with all its
// fields, while a standard exception and a thrown int both become code 2 with an empty message.
TEST(PVKSettingsSetParameter, Errors)
{
    PVKSettings s;
    s.addPage("P");
    s.addGroup("G");
    s.addParameter("Plain", "", "", T::Number, "1", false);
    s.addParameter("Failing", "", "", T::Number, "1", false, false,
                   [](tVariant*) -> PVariant { throw PError(42, "bad value", "conv", "convert", 7); });
    s.addParameter("Throwing", "", "", T::Number, "1", false, false,
                   [](tVariant*) -> PVariant { throw std::runtime_error("boom"); });
    s.addParameter("ThrowingInt", "", "", T::Number, "1", false, false,
                   [](tVariant*) -> PVariant { throw 5; });

    tVariant number = intVar(3);
    tVariant empty = typedVar(VTYPE_EMPTY);
    tVariant date = typedVar(VTYPE_DATE);
    // Each row gives the PError that setParameter must leave behind. The null rows show that a
    // null value is reported with code 2 before the name is looked up, so an unknown name gets the
    // same error. The "plain" row shows that name lookup is case-sensitive.
    const struct {
        const char* what;
        const char* name;
        tVariant* value;
        int code;
        const char* message;
        const char* module;
        const char* method;
        int line;
    } cases[] = {
        {"null value", "Plain", nullptr, 2, "Parameter value corrupted", "player/PVKSettings",
         "setParameter", 136},
        {"null value for an unknown name", "Unknown", nullptr, 2, "Parameter value corrupted",
         "player/PVKSettings", "setParameter", 136},
        {"unknown name", "Unknown", &number, 100, "Wrong parameter name", "player/PVKSettings",
         "setParameter", 140},
        {"name differs in case", "plain", &number, 100, "Wrong parameter name", "player/PVKSettings",
         "setParameter", 140},
        {"empty value", "Plain", &empty, 100, "Wrong parameter type/value", "player/PVKSettings",
         "setParameter", 199},
        {"value of no known kind", "Plain", &date, 100, "Wrong parameter type/value",
         "player/PVKSettings", "setParameter", 199},
        {"converter throws a PError", "Failing", &number, 42, "bad value", "conv", "convert", 7},
        {"converter throws a standard exception", "Throwing", &number, 2, "", "player/PVKSettings",
         "setParameter", 209},
        {"converter throws something else", "ThrowingInt", &number, 2, "", "player/PVKSettings",
         "setParameter", 209},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(s.setParameter(c.name, c.value));
        // getLastError is read right after each failing call, so each row sees the error from its
        // own call.
        const PError e = s.getLastError();
        EXPECT_EQ(e.code(), c.code);
        EXPECT_EQ(e.message().toStdString(), c.message);
        EXPECT_EQ(e.module().toStdString(), c.module);
        EXPECT_EQ(e.method().toStdString(), c.method);
        EXPECT_EQ(e.line(), c.line);
        // A failure never touches the values.
        const PPropertyBag bag = s.getSettings();
        for (const char* name : {"Plain", "Failing", "Throwing", "ThrowingInt"})
            EXPECT_EQ(bag.value(name).toStdString(), "1");
    }

    // A success keeps the last failure.
    EXPECT_TRUE(s.setParameter("Plain", &number));
    // Code 2 comes from the ThrowingInt row, the loop's final failure, and it is still reported
    // after the successful call.
    EXPECT_EQ(s.getLastError().code(), 2);
}

// Neither the declared kind nor the read-only or hidden flags restrict setParameter. Text goes
// into a Number parameter, and both flagged parameters accept 9600.
TEST(PVKSettingsSetParameter, ValuesAreStoredAsTheyComeWhateverTypeAndFlags)
{
    PVKSettings s;
    s.addPage("P");
    s.addGroup("G");
    s.addParameter("Number", "", "", T::Number, "1", T::ChoiceList{});
    s.addParameter("ReadOnly", "", "", T::Number, "1", true);
    s.addParameter("Hidden", "", "", T::Boolean, "false", T::ChoiceList{}, true);

    std::u16string text = u"COM7";
    tVariant textValue = textVar(text);
    tVariant number = intVar(9600);
    EXPECT_TRUE(s.setParameter("Number", &textValue));
    EXPECT_TRUE(s.setParameter("ReadOnly", &number));
    EXPECT_TRUE(s.setParameter("Hidden", &number));
    const PPropertyBag bag = s.getSettings();
    EXPECT_EQ(bag.value("Number").toStdString(), "COM7");
    EXPECT_EQ(bag.value("ReadOnly").toInt(), 9600);
    EXPECT_EQ(bag.value("ReadOnly").type(), 0x106);
    EXPECT_EQ(bag.value("Hidden").toInt(), 9600);
    // No call failed, so the last error keeps its initial code 0.
    EXPECT_EQ(s.getLastError().code(), 0);
}

// A converter receives the caller's own tVariant pointer, which seen confirms, and whatever
// PVariant it returns is stored. Here 21 doubled gives 42, and an invalid PVariant is stored while
// its key stays present.
TEST(PVKSettingsSetParameter, ConverterResultIsStoredEvenWhenInvalid)
{
    PVKSettings s;
    tVariant* seen = nullptr;
    s.addParameter("Converted", "", "", T::String, "d", false, false, [&seen](tVariant* v) {
        seen = v;
        return PVariant(v->lVal * 2);
    });
    s.addParameter("Invalid", "", "", T::String, "d", false, false,
                   [](tVariant*) { return PVariant(); });

    tVariant number = intVar(21);
    EXPECT_TRUE(s.setParameter("Converted", &number));
    EXPECT_EQ(seen, &number);
    EXPECT_TRUE(s.setParameter("Invalid", &number));
    const PPropertyBag bag = s.getSettings();
    EXPECT_EQ(bag.value("Converted").toInt(), 42);
    EXPECT_TRUE(bag.hasKey("Invalid"));
    EXPECT_FALSE(bag.value("Invalid").isValid());
}

// Both registrations share the name A. The default "first" survives, and VTYPE_DATE is refused
// with code 100 as it is without a converter. The second converter would have returned 1 and
// succeeded.
TEST(PVKSettingsSetParameter, FirstRegistrationWins)
{
    PVKSettings s;
    s.addParameter("A", "", "", T::String, "first", false);
    s.addParameter("A", "", "", T::Number, "second", T::ChoiceList{}, false,
                   [](tVariant*) { return PVariant(1); });
    EXPECT_EQ(s.getSettings().value("A").toStdString(), "first");
    // The second registration's converter was not taken either.
    tVariant date = typedVar(VTYPE_DATE);
    EXPECT_FALSE(s.setParameter("A", &date));
    EXPECT_EQ(s.getLastError().code(), 100);
}
