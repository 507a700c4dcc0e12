// The plug-in driving the fake component from its bundle, as the page's script meets it.

#include "PageFixture.h"
#include "support/Occurrences.h"
#include "support/PageTexts.h"

#include <json/json.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

class ComponentTest : public PageFixture
{
protected:
    void SetUp() override
    {
        PageFixture::SetUp();
        // SetUp runs on the test's thread, so every page callback must run on the thread recorded
        // here.
        main = std::this_thread::get_id();
    }

    // Collects, in order, the argument lists of each recorded call of the named method. Any call
    // made off the main thread fails the test.
    std::vector<std::vector<Val>> callbackArgs(const std::string& method)
    {
        std::vector<std::vector<Val>> args;
        for (const PageObject::Call& c : callbacks(method)) {
            EXPECT_EQ(main, c.thread) << method;
            args.push_back(c.args);
        }
        return args;
    }

    // Calls getInfo on the site, parses the JSON text it answers and returns its "AddnInfo"
    // member. A call or parse failure fails the test and leaves root null.
    Json::Value info(NPObject* site)
    {
        Val text;
        EXPECT_EQ("", call(site, "getInfo", {}, &text));
        Json::Value root;
        std::string errors;
        const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
        EXPECT_TRUE(reader->parse(text.s.data(), text.s.data() + text.s.size(), &root, &errors)) << text.s;
        return root["AddnInfo"];
    }

    std::thread::id main;
};

TEST_F(ComponentTest, WithoutAComponentBundleNothingIsAnnounced)
{
    struct Case
    {
        const char* name;
        bool registered;
    };
    for (const Case& c : {Case{"empty plug-ins folder", true}, Case{"plug-in bundle unknown", false}}) {
        SCOPED_TRACE(c.name);
        // The second case forgets the registered bundles, so even the plug-in's own bundle is
        // unknown.
        if (!c.registered)
            macos_standin::forgetBundles();
        EXPECT_EQ("", call(service, "loadAddIn", {Val::text("AddIn"), Val::text("any")}));
        EXPECT_TRUE(callbacks("registerClassName").empty());
        // No class was announced, so creating one is refused.
        EXPECT_EQ("Invalid arguments", call(service, "createInstance", {Val::text("AddIn.Fake")}));
        // Not remembered as loaded: the location is still required.
        EXPECT_EQ("Invalid arguments", call(service, "loadAddIn", {Val::text("AddIn")}));
    }
}

// The component's code is the executable its bundle's property list names, and no other file.
TEST_F(ComponentTest, ABundleWhoseExecutableIsMissingOffersNoClasses)
{
    folder.add("Fake.bundle", FAKE_COMPONENT_PATH);
    const std::filesystem::path code = folder.plugIn("Fake.bundle") / "Contents/MacOS";
    // The bundle still names the original executable; once it is renamed, no class object is asked
    // for and no bundle stays loaded.
    std::filesystem::rename(code / "libfake_component.so", code / "Other");
    EXPECT_EQ("", call(service, "loadAddIn", {Val::text("AddIn"), Val::text("any")}));
    EXPECT_TRUE(callbacks("registerClassName").empty());
    EXPECT_EQ(0, journalCount("GetClassObject "));
    EXPECT_EQ(0, macos_standin::loadedBundles());
}

TEST_F(ComponentTest, LoadsOnceAndAnnouncesEveryClass)
{
    folder.add("Fake.bundle", FAKE_COMPONENT_PATH);
    // The fake component lists the classes given here, separated by '|'.
    setenv("FAKE_CLASSES", "Fake|Other", 1);
    // The first load needs a location; any text serves, even one that is no path. Once loaded, the
    // name alone is enough.
    EXPECT_EQ("Invalid arguments", call(service, "loadAddIn", {Val::text("AddIn")}));
    EXPECT_EQ("", call(service, "loadAddIn", {Val::text("AddIn"), Val::text("../not/a/path")}));
    EXPECT_EQ("", call(service, "loadAddIn", {Val::text("AddIn")}));
    // Each class is announced under the add-in's name as a prefix, once per class.
    EXPECT_EQ(callbackArgs("registerClassName"),
              (std::vector<std::vector<Val>>{{Val::text("AddIn.Fake")}, {Val::text("AddIn.Other")}}));
    EXPECT_EQ(1, journalCount("GetClassObject Fake"));
    EXPECT_EQ(1, journalCount("GetClassObject Other"));
    // An unknown class, or a class name without the prefix, is refused.
    EXPECT_EQ("Invalid arguments", call(service, "createInstance", {Val::text("AddIn.Nope")}));
    EXPECT_EQ("Invalid arguments", call(service, "createInstance", {Val::text("Fake")}));
}

// A class listed twice keeps the record of its first: here a version that shares one site.
TEST_F(ComponentTest, AClassListedTwiceKeepsItsFirstRecord)
{
    folder.add("Fake.bundle", FAKE_COMPONENT_PATH);
    setenv("FAKE_CLASSES", "Fake|Fake", 1);
    // Each listing asks for a class object while loading, two in all; the duplicate's object is
    // destroyed at once. The kept record has version 1500, which shares its load-time site, so
    // createInstance returns the first site.
    setenv("FAKE_INFO", "1500|2000", 1);
    NPObject* first = site();
    EXPECT_EQ(2u, callbacks("registerClassName").size());
    Val second;
    EXPECT_EQ("", call(service, "createInstance", {Val::text("AddIn.Fake")}, &second));
    EXPECT_EQ(first, second.o);
    EXPECT_EQ(2, journalCount("GetClassObject Fake"));
    EXPECT_EQ(1, journalCount("DestroyObject")) << "the second site goes at once";
}

TEST_F(ComponentTest, TheVersionDecidesWhetherTheLoadTimeSiteIsShared)
{
    struct Case
    {
        const char* info;
        bool shared;
    };
    // Versions 2000 and 999 make a new object for the second site; version 1500 hands back the
    // load-time one.
    for (const Case& c : {Case{"2000", false}, Case{"1500", true}, Case{"999", false}}) {
        SCOPED_TRACE(c.info);
        // Each case reopens the page with an empty journal, so the counts start from zero; the
        // bundle may survive closePage.
        closePage();
        std::remove(folder.path("journal").c_str());
        openPage();
        if (!std::filesystem::exists(folder.plugIn("Fake.bundle")))
            folder.add("Fake.bundle", FAKE_COMPONENT_PATH);
        setenv("FAKE_INFO", c.info, 1);

        NPObject* first = site();
        EXPECT_EQ(1, journalCount("GetClassObject Fake")) << "the first answer is the site made while loading";
        Val second;
        EXPECT_EQ("", call(service, "createInstance", {Val::text("AddIn.Fake")}, &second));
        EXPECT_EQ(c.shared, first == second.o);
        EXPECT_EQ(c.shared ? 1 : 2, journalCount("GetClassObject Fake"));
    }
}

TEST_F(ComponentTest, CallExtParametersDefaultsAndOutValues)
{
    folder.add("Fake.bundle", FAKE_COMPONENT_PATH);
    NPObject* s = site();
    Val result;
    std::vector<Val> out;

    // OutParam answers true and writes its parameters back, with the second one changed: 1,2
    // becomes 1,5.
    EXPECT_EQ("", callExt(s, "OutParam", {Val::integer(1), Val::integer(2)}, &result, &out));
    EXPECT_EQ(Val::boolean(true), result);
    EXPECT_EQ(out, (std::vector<Val>{Val::integer(1), Val::integer(5)}));

    // Missing values take the component's defaults, and reach the output array too.
    EXPECT_EQ("", callExt(s, "Defaults", {Val::integer(1)}, &result, &out));
    // The answer is the parameter count and then the values joined by commas; only the first value
    // was given.
    EXPECT_EQ(Val::text("3:1,def,7"), result);
    EXPECT_EQ(out, (std::vector<Val>{Val::integer(1), Val::text("def"), Val::integer(7)}));

    // A single value is parameter 0.
    PageObject* output = browser.makeObject();
    // With a single value besides the name, that value is parameter 0 and the third argument is
    // the output object.
    EXPECT_EQ("", call(s, "callExt", {Val::text("TypeOf"), Val::text("abc"), Val::object(output)}, &result));
    EXPECT_EQ(Val::text("22"), result);
    EXPECT_EQ(elements(output), (std::vector<Val>{Val::text("abc")}));

    EXPECT_EQ("", callExt(s, "None", {}, &result));
    EXPECT_EQ(NPVariantType_Void, result.type);
    EXPECT_EQ("Error calling method", callExt(s, "Fail", {}));
    EXPECT_EQ("Method not found", callExt(s, "Nope", {}));

    // Parameters given need an output object.
    PageObject* input = browser.makeArray({Val::integer(1), Val::integer(2)});
    // Each case lacks a usable output object: none, undefined, a number, or undefined input with a
    // null output; all are refused.
    for (const std::vector<Val>& rest : {std::vector<Val>{Val::object(input)}, {Val::object(input), Val()},
                                         {Val::object(input), Val::integer(3)}, {Val(), Val::null()}})
    {
        std::vector<Val> args{Val::text("OutParam")};
        args.insert(args.end(), rest.begin(), rest.end());
        EXPECT_EQ("Invalid arguments", call(s, "callExt", args)) << rest.size();
    }
    EXPECT_EQ("Invalid arguments", call(s, "callExt", {}));

    // The name alone: the parameters and the output object come from the callback object.
    EXPECT_EQ("Invalid arguments", call(s, "callExt", {Val::text("OutParam")}));
    // With only a name given, the input array and output object are read from these two properties
    // of the callback object.
    callback->properties["callExtInputParams"] = Val::object(input);
    callback->properties["callExtOutputParams"] = Val::object(output);
    EXPECT_EQ("", call(s, "callExt", {Val::text("OutParam")}, &result));
    EXPECT_EQ(Val::boolean(true), result);
    EXPECT_EQ(elements(output), (std::vector<Val>{Val::integer(1), Val::integer(5)}));
    callback->properties.clear();
    browser.release(input);
    browser.release(output);
}

TEST_F(ComponentTest, PropertiesReadAndWrite)
{
    folder.add("Fake.bundle", FAKE_COMPONENT_PATH);
    NPObject* s = site();
    Val value;

    // A non-ASCII text must round-trip through the property unchanged.
    EXPECT_EQ("", call(s, "setPropertyValue", {Val::text("ReadWrite"), Val::text("Штрихкод")}));
    EXPECT_EQ("", call(s, "getPropertyValue", {Val::text("ReadWrite")}, &value));
    EXPECT_EQ(Val::text("Штрихкод"), value);

    // One argument: the value is the callback object's "setPropertyValueParam".
    callback->properties["setPropertyValueParam"] = Val::integer(42);
    // This name is a second name of the same property, as the read of "ReadWrite" below shows.
    EXPECT_EQ("", call(s, "setPropertyValue", {Val::text("ЧтениеЗапись")}));
    EXPECT_EQ("", call(s, "getPropertyValue", {Val::text("ReadWrite")}, &value));
    EXPECT_EQ(Val::integer(42), value);
    // A second argument, even undefined, is the value.
    EXPECT_EQ("", call(s, "setPropertyValue", {Val::text("ReadWrite"), Val()}));
    EXPECT_EQ("", call(s, "getPropertyValue", {Val::text("ReadWrite")}, &value));
    EXPECT_EQ(NPVariantType_Void, value.type);

    // Not writable: left alone without error; not readable: undefined without error.
    EXPECT_EQ("", call(s, "setPropertyValue", {Val::text("ReadOnly"), Val::text("changed")}));
    EXPECT_EQ("", call(s, "getPropertyValue", {Val::text("ReadOnly")}, &value));
    EXPECT_EQ(Val::text("fixed"), value);
    EXPECT_EQ("", call(s, "getPropertyValue", {Val::text("WriteOnly")}, &value));
    EXPECT_EQ(NPVariantType_Void, value.type);

    EXPECT_EQ("Property not found", call(s, "getPropertyValue", {Val::text("Nope")}));
    EXPECT_EQ("Property not found", call(s, "setPropertyValue", {Val::text("Nope"), Val::integer(1)}));
    // A property the component fails on gives "Property error", while an unknown name gives
    // "Property not found".
    EXPECT_EQ("Property error", call(s, "getPropertyValue", {Val::text("Broken")}));
    EXPECT_EQ("Property error", call(s, "setPropertyValue", {Val::text("Broken"), Val::integer(1)}));
    EXPECT_EQ("Invalid arguments", call(s, "getPropertyValue", {}));
    // The property name must be a text; a number is refused.
    EXPECT_EQ("Invalid arguments", call(s, "setPropertyValue", {Val::integer(1), Val::integer(1)}));
}

// The browser frees every string answered to it and the plug-in every string the page answers,
// empty ones included.
TEST_F(ComponentTest, EmptyTextsCrossThePageBothWays)
{
    folder.add("Fake.bundle", FAKE_COMPONENT_PATH);
    callback->methods["readValue"] = [](const std::vector<Val>&) { return Val::text(""); };
    NPObject* s = site();
    Val value;
    EXPECT_EQ("", call(s, "setPropertyValue", {Val::text("ReadWrite"), Val::text("")}));
    EXPECT_EQ("", call(s, "getPropertyValue", {Val::text("ReadWrite")}, &value));
    EXPECT_EQ(Val::text(""), value);

    std::vector<Val> out;
    // Read with an undefined third parameter gets the page's empty answer back in that slot.
    EXPECT_EQ("", callExt(s, "Connection", {Val::text("Read"), Val::text("key"), Val()}, &value, &out));
    EXPECT_EQ(Val::boolean(true), value);
    EXPECT_EQ(Val::text(""), out.at(2));
}

TEST_F(ComponentTest, GetInfoDescribesTheComponent)
{
    folder.add("Fake.bundle", FAKE_COMPONENT_PATH);
    NPObject* s = site();
    Val text;
    EXPECT_EQ("", call(s, "getInfo", {}, &text));
    // The raw text must begin with exactly this layout of tabs and newlines and this key order.
    EXPECT_EQ(0u, text.s.find("{\n\t\"AddnInfo\" : \n\t{\n\t\t\"AutoFill\" : true,")) << text.s;

    const Json::Value described = info(s);
    // The component has 14 methods, and 13 are described.
    EXPECT_EQ(14, described["nMethods"].asInt());
    // The method without a localized name is left out.
    EXPECT_EQ(13, described["nMethodsActual"].asInt());
    ASSERT_EQ(13u, described["methods"].size());
    EXPECT_EQ("Defaults", described["methods"][1]["methodName"][0].asString());
    EXPECT_EQ("ПоУмолчанию", described["methods"][1]["methodName"][1].asString());
    EXPECT_EQ(3, described["methods"][1]["nParams"].asInt());
    EXPECT_FALSE(described["methods"][1]["params"][0]["hasDefVal"].asBool());
    EXPECT_TRUE(described["methods"][1]["params"][1]["hasDefVal"].asBool());
    EXPECT_EQ(5, described["nProps"].asInt());
    EXPECT_FALSE(described["properties"][1]["writable"].asBool());
    // "redable" is the key as the description spells it.
    EXPECT_TRUE(described["properties"][1]["redable"].asBool());
}

TEST_F(ComponentTest, VeryLargeComponentsAreNotDescribed)
{
    folder.add("Fake.bundle", FAKE_COMPONENT_PATH);
    // With 1500 methods and 600 properties, only the counts are reported; both lists stay empty
    // and AutoFill is false.
    setenv("FAKE_METHODS", "1500", 1);
    setenv("FAKE_PROPS", "600", 1);
    const Json::Value described = info(site());
    EXPECT_FALSE(described["AutoFill"].asBool());
    EXPECT_EQ(1500, described["nMethods"].asInt());
    EXPECT_EQ(600, described["nProps"].asInt());
    EXPECT_EQ(0u, described["methods"].size());
    EXPECT_EQ(0u, described["properties"].size());
}

// An array's "length" is a page number: one without a 32-bit integer part is refused.
TEST_F(ComponentTest, AnArrayLengthBeyondIntegersIsRefused)
{
    folder.add("Fake.bundle", FAKE_COMPONENT_PATH);
    NPObject* s = site();
    // Lengths above and below the 32-bit range, NaN and infinity are tried; each array really
    // holds one element.
    for (const double length : {3e9, 1e300, -3e9, std::nan(""), std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(length);
        PageObject* input = browser.makeArray({Val::integer(1)});
        input->properties["length"] = Val::number(length);
        PageObject* output = browser.makeObject();
        EXPECT_EQ("Invalid arguments", call(s, "callExt", {Val::text("TypeOf"), Val::object(input), Val::object(output)}));
        browser.release(input);
        browser.release(output);
    }
}

TEST_F(ComponentTest, BlobsRoundTrip)
{
    folder.add("Fake.bundle", FAKE_COMPONENT_PATH);
    NPObject* s = site();
    Val blob, seen;
    // The blob reaches the page as a string variant. Passed back in, it must reach the component
    // as the same kind, answered "23:3".
    EXPECT_EQ("", callExt(s, "Blob", {}, &blob));
    ASSERT_EQ(NPVariantType_String, blob.type);
    EXPECT_EQ("", callExt(s, "TypeOf", {blob}, &seen));
    EXPECT_EQ(Val::text("23:3"), seen);
}

TEST_F(ComponentTest, ThePlatformCallsReachTheCallbackObject)
{
    folder.add("Fake.bundle", FAKE_COMPONENT_PATH);
    callback->methods["readValue"] = [](const std::vector<Val>&) { return Val::text("stored"); };
    callback->methods["queryBox"] = [](const std::vector<Val>&) { return Val::boolean(true); };
    callback->methods["getUserAgent"] = [](const std::vector<Val>&) { return Val::text("Agent/1"); };
    callback->methods["getVersion"] = [](const std::vector<Val>&) { return Val::text("8.3"); };
    NPObject* s = site();

    struct Case
    {
        std::vector<Val> params;
        Val result;
        const char* callback;
        std::vector<Val> callbackArgs;
    };
    // Each case gives the Connection parameters, the expected answer, and the page method with its
    // expected arguments. AddError reaches the page with 1003 and the class name put in front.
    // Cases with a null method check only the answer.
    const Case cases[] = {
        {{Val::text("AddError"), Val::text("text"), Val::integer(5)}, Val::boolean(true), "addError",
         {Val::integer(1003), Val::text("Fake"), Val::text("text"), Val::integer(5)}},
        {{Val::text("Read"), Val::text("key"), Val()}, Val::boolean(true), "readValue", {Val::text("key")}},
        {{Val::text("Write"), Val::text("key"), Val::integer(12)}, Val::boolean(true), "writeValue",
         {Val::text("key"), Val::integer(12)}},
        {{Val::text("RegisterProfileAs"), Val::text("prof"), Val()}, Val::boolean(true), "registerProfileAs",
         {Val::text("prof")}},
        {{Val::text("GetAttachedInfo"), Val(), Val()}, Val::integer(1), nullptr, {}},
        {{Val::text("GetInterface"), Val::integer(3), Val()}, Val::boolean(false), nullptr, {}},
        {{Val::text("CleanEventBuffer"), Val(), Val()}, Val::boolean(true), nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params[0].s);
        // The record is cleared so callbackArgs sees only this case's call.
        callback->calls.clear();
        Val result;
        std::vector<Val> out;
        EXPECT_EQ("", callExt(s, "Connection", c.params, &result, &out));
        EXPECT_EQ(c.result, result);
        if (c.callback) {
            EXPECT_EQ(callbackArgs(c.callback), (std::vector<std::vector<Val>>{c.callbackArgs}));
        }
        // Read puts the page's answer into the third parameter's slot of the output.
        if (c.params[0].s == "Read") {
            EXPECT_EQ(Val::text("stored"), out.at(2));
        }
    }

    Val result;
    std::vector<Val> out;
    EXPECT_EQ("", callExt(s, "Confirm", {Val::text("Sure?")}, &result));
    EXPECT_EQ(Val::boolean(true), result);
    EXPECT_EQ(callbackArgs("queryBox"), (std::vector<std::vector<Val>>{{Val::text("Sure?")}}));
    EXPECT_EQ("", callExt(s, "Alert", {Val::text("Look")}, &result));
    EXPECT_EQ(callbackArgs("messageBox"), (std::vector<std::vector<Val>>{{Val::text("Look")}}));
    // The output is the browser host type 2, then the page's version and user agent texts.
    EXPECT_EQ("", callExt(s, "GetPlatformInfo", {Val(), Val(), Val()}, &result, &out));
    EXPECT_EQ(out, (std::vector<Val>{Val::integer(2), Val::text("8.3"), Val::text("Agent/1")}));


    // Queued calls reach the page when its main thread runs them.
    callback->calls.clear();
    // Status line calls are queued, not made at once: nothing reaches the page until the pump,
    // which runs both.
    EXPECT_EQ("", callExt(s, "Connection", {Val::text("SetStatusLine"), Val::text("busy"), Val()}));
    EXPECT_EQ("", callExt(s, "Connection", {Val::text("ResetStatusLine"), Val(), Val()}));
    EXPECT_TRUE(callbacks("setStatusLine").empty());
    EXPECT_EQ(2, browser.pump());
    EXPECT_EQ(callbackArgs("setStatusLine"), (std::vector<std::vector<Val>>{{Val::text("busy")}}));
    EXPECT_EQ(callbackArgs("resetStatusLine"), (std::vector<std::vector<Val>>{{}}));
}

// The browser hands texts as UTF-8: an encoded surrogate, alone or half of a pair, and UTF-8
// cut short are refused with the conversion's error wherever the text stands, never turned into
// other characters.
TEST_F(ComponentTest, TextsThatSpellNoCharactersAreRefused)
{
    folder.add("Fake.bundle", FAKE_COMPONENT_PATH);
    NPObject* s = site();
    // Each text comes with the error its conversion must give, empty when it is accepted; the text
    // stands as the second parameter.
    for (const PageText& t : utf8PageTexts()) {
        SCOPED_TRACE(t.name);
        Val result;
        EXPECT_EQ(t.error, callExt(s, "Defaults", {Val::integer(1), Val::text(t.utf8)}, &result));
        if (t.error.empty()) {
            EXPECT_EQ(Val::text("3:1," + t.utf8 + ",7"), result);
        }
    }
    // An invalid byte in the method name is refused the same way.
    EXPECT_EQ("Invalid UTF-8", callExt(s, "Defaults\xD1", {}));
    EXPECT_EQ("Invalid UTF-8", call(s, "setPropertyValue", {Val::text("ReadWrite"), Val::text("ab\xD1")}));
    Val value;
    EXPECT_EQ("", call(s, "getPropertyValue", {Val::text("ReadWrite")}, &value));
    // The refused set must leave the property holding the value it had before.
    EXPECT_EQ(Val::integer(1), value) << "no refused value reached the property";
}

// Whatever the page answers, the component learns that a browser hosts it (type 2): by that
// it keeps its log in the user's folder. An answer that is no readable text is empty.
TEST_F(ComponentTest, PlatformInfoIsTheBrowsersWhateverThePageAnswers)
{
    folder.add("Fake.bundle", FAKE_COMPONENT_PATH);
    NPObject* s = site();
    using Answer = std::function<Val(const std::vector<Val>&)>;
    const Answer text8 = [](const std::vector<Val>&) { return Val::text("8.3"); };
    const Answer agent = [](const std::vector<Val>&) { return Val::text("Agent/1"); };
    const struct
    {
        const char* name;
        Answer version; // empty: the page has no such method
        Answer userAgent;
        std::vector<Val> info;
    } cases[] = {
        {"texts", text8, agent, {Val::integer(2), Val::text("8.3"), Val::text("Agent/1")}},
        {"a number", [](const std::vector<Val>&) { return Val::integer(8); }, agent,
         {Val::integer(2), Val::text(""), Val::text("Agent/1")}},
        {"null", text8, [](const std::vector<Val>&) { return Val::null(); },
         {Val::integer(2), Val::text("8.3"), Val::text("")}},
        {"an unpaired surrogate", text8, [](const std::vector<Val>&) { return Val::text("Agent \xED\xB0\x80"); },
         {Val::integer(2), Val::text("8.3"), Val::text("")}},
        {"no methods", {}, {}, {Val::integer(2), Val::text(""), Val::text("")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both methods are removed on each pass, so one case's answers cannot leak into the next.
        callback->methods.erase("getVersion");
        callback->methods.erase("getUserAgent");
        if (c.version)
            callback->methods["getVersion"] = c.version;
        if (c.userAgent)
            callback->methods["getUserAgent"] = c.userAgent;
        Val result;
        std::vector<Val> out;
        EXPECT_EQ("", callExt(s, "GetPlatformInfo", {Val(), Val(), Val()}, &result, &out));
        EXPECT_EQ(Val::boolean(true), result);
        EXPECT_EQ(c.info, out);
    }
}

// Off the main thread the page cannot be asked: the texts of the last answer on the main
// thread (none before it), still a browser host.
TEST_F(ComponentTest, PlatformInfoOffTheMainThreadIsTheLastAnswer)
{
    folder.add("Fake.bundle", FAKE_COMPONENT_PATH);
    callback->methods["getUserAgent"] = [](const std::vector<Val>&) { return Val::text("Agent/1"); };
    callback->methods["getVersion"] = [](const std::vector<Val>&) { return Val::text("8.3"); };
    NPObject* s = site();
    // The component asks for platform info from a thread of its own and answers type, version and
    // agent joined by '|'.
    const auto onAThread = [&] {
        Val result;
        EXPECT_EQ("", callExt(s, "Connection", {Val::text("PlatformInfoOnAThread"), Val(), Val()}, &result));
        return result;
    };
    // Before any main-thread answer, both texts are empty.
    EXPECT_EQ(Val::text("2||"), onAThread());
    EXPECT_EQ("", callExt(s, "GetPlatformInfo", {Val(), Val(), Val()}));
    // GetPlatformInfo on the main thread stores the page's texts, which the thread then receives.
    EXPECT_EQ(Val::text("2|8.3|Agent/1"), onAThread());
    EXPECT_TRUE(callbacks("getUserAgent").size() == 1) << "the page is asked on its main thread only";
}

TEST_F(ComponentTest, TheComponentStartsAsItsCapabilitiesAsk)
{
    struct Case
    {
        const char* name;
        const char* library;
        const char* caps;
        std::vector<std::string> calls;
    };
    // With capabilities 3 the language code is passed, with 2 the locale; -1 skips Init; a library
    // without SetPlatformCapabilities gets only Init.
    const Case cases[] = {
        {"capabilities 3", FAKE_COMPONENT_PATH, "3", {"Init", "SetUserInterfaceLanguageCode ru", "setMemManager"}},
        {"capabilities 2", FAKE_COMPONENT_PATH, "2", {"Init", "SetLocale ru_RU", "setMemManager"}},
        {"capabilities -1", FAKE_COMPONENT_PATH, "-1", {"setMemManager"}},
        {"no SetPlatformCapabilities", FAKE_NOCAPS_PATH, "3", {"Init", "setMemManager"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case reopens the page with a fresh copy of the case's library, an empty journal and
        // its own FAKE_CAPS.
        closePage();
        std::remove(folder.path("journal").c_str());
        std::filesystem::remove_all(folder.plugIn("Fake.bundle"));
        folder.add("Fake.bundle", c.library);
        setenv("FAKE_CAPS", c.caps, 1);
        openPage();
        // The locale is set before the site is made, so the start calls carry it.
        ASSERT_EQ("", call(service, "setLocale", {Val::text("ru_RU")}));
        site();
        std::vector<std::string> started;
        // Only the start calls are kept: Init, setMemManager and every "Set..." line except
        // SetPlatformCapabilities itself.
        for (const std::string& line : journal())
            if (line == "Init" || line == "setMemManager" || line.rfind("Set", 0) == 0)
                if (line.rfind("SetPlatformCapabilities", 0) != 0)
                    started.push_back(line);
        EXPECT_EQ(c.calls, started);
    }
}

TEST_F(ComponentTest, WithoutGetClassObjectTheClassIsAnnouncedUndescribed)
{
    // A library without GetClassObject still gets its class announced, but with no methods: the
    // description is empty and every call fails.
    folder.add("Fake.bundle", FAKE_NOOBJECT_PATH);
    NPObject* s = site();
    EXPECT_EQ(callbackArgs("registerClassName"), (std::vector<std::vector<Val>>{{Val::text("AddIn.Fake")}}));
    const Json::Value described = info(s);
    EXPECT_FALSE(described["AutoFill"].asBool());
    EXPECT_EQ(0, described["nMethods"].asInt());
    EXPECT_EQ("Method not found", callExt(s, "None", {}));
}

TEST_F(ComponentTest, WithoutClassNamesNothingIsAnnounced)
{
    folder.add("Fake.bundle", FAKE_NONAMES_PATH);
    EXPECT_EQ("", call(service, "loadAddIn", {Val::text("AddIn"), Val::text("x")}));
    EXPECT_TRUE(callbacks("registerClassName").empty());
    EXPECT_EQ(0, journalCount("GetClassObject "));
    // With no names, even the bare prefix is no class.
    EXPECT_EQ("Invalid arguments", call(service, "createInstance", {Val::text("AddIn.")}));
}

TEST_F(ComponentTest, DoneDestroysTheComponentAndTheSiteStillAnswers)
{
    folder.add("Fake.bundle", FAKE_COMPONENT_PATH);
    NPObject* s = site();
    // The site outlives its component: calls fail afterwards, and a second done is answered
    // without calling Done again. The bundle is unloaded after the first.
    EXPECT_EQ("", call(s, "done", {}));
    EXPECT_EQ(1, journalCount("Done"));
    EXPECT_EQ(1, journalCount("DestroyObject"));
    EXPECT_EQ("Method not found", callExt(s, "None", {}));
    EXPECT_EQ("", call(s, "done", {}));
    EXPECT_EQ(1, journalCount("Done"));
    EXPECT_EQ(0, macos_standin::loadedBundles());
}

TEST_F(ComponentTest, EverythingGoesWithThePage)
{
    folder.add("Fake.bundle", FAKE_COMPONENT_PATH);
    site();
    // Two sites; closing the page destroys both objects and leaves no bundle live or loaded.
    EXPECT_EQ("", call(service, "createInstance", {Val::text("AddIn.Fake")}));
    closePage();
    EXPECT_EQ(2, journalCount("DestroyObject"));
    EXPECT_EQ(0, macos_standin::liveBundles());
    EXPECT_EQ(0, macos_standin::loadedBundles());
}

// The page's "done" of a component whose Done throws: answered, the failure printed, the object
// destroyed and its bundle unloaded all the same.
TEST_F(ComponentTest, AFailingDoneStillEndsTheComponent)
{
    folder.add("Fake.bundle", FAKE_COMPONENT_PATH);
    setenv("FAKE_FAIL", "Done", 1);
    NPObject* s = site();
    testing::internal::CaptureStdout();
    EXPECT_EQ("", call(s, "done", {}));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, printed.find("Done refused")) << printed;
    EXPECT_EQ(1, journalCount("DestroyObject"));
    EXPECT_EQ(0, macos_standin::loadedBundles());
    EXPECT_EQ("Method not found", callExt(s, "None", {}));
}

// An Init that throws fails the load alone: the failure printed, the object destroyed and its
// bundle unloaded.
TEST_F(ComponentTest, AnInitThatThrowsFailsOnlyTheLoad)
{
    folder.add("Fake.bundle", FAKE_COMPONENT_PATH);
    setenv("FAKE_FAIL", "InitThrows", 1);
    testing::internal::CaptureStdout();
    // The load answers "Unknown error", and the object made for it is still destroyed.
    EXPECT_EQ("Unknown error", call(service, "loadAddIn", {Val::text("AddIn"), Val::text("x")}));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, printed.find("Init refused")) << printed;
    EXPECT_EQ(1, journalCount("DestroyObject"));
    EXPECT_EQ(0, macos_standin::loadedBundles());
}

// A class list that throws fails the load: the failure printed and the bundle let go, so that
// the next load finds the component afresh.
TEST_F(ComponentTest, AClassListThatThrowsFailsTheLoadAndLetsTheBundleGo)
{
    folder.add("Fake.bundle", FAKE_COMPONENT_PATH);
    setenv("FAKE_FAIL", "ClassNames", 1);
    testing::internal::CaptureStdout();
    // Both loads fail the same way, and each lets the bundle go, so the second asks for the class
    // names afresh.
    for (int load = 0; load < 2; ++load) {
        EXPECT_EQ("Unknown error", call(service, "loadAddIn", {Val::text("AddIn"), Val::text("x")}));
        EXPECT_EQ(0, macos_standin::liveBundles());
        EXPECT_EQ(0, macos_standin::loadedBundles());
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(2u, occurrences(printed, "Class names refused\n")) << printed;
    EXPECT_EQ(2, journalCount("GetClassNames 1"));
    EXPECT_TRUE(callbacks("registerClassName").empty());
}

TEST_F(ComponentTest, AFailingDestroyIsLoggedNotFatal)
{
    folder.add("Fake.bundle", FAKE_COMPONENT_PATH);
    setenv("FAKE_FAIL", "Done", 1);
    site();
    testing::internal::CaptureStdout();
    // Closing the page with a failing Done prints the failure but still destroys the object and
    // unloads the bundle.
    closePage();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, printed.find("Done refused")) << printed;
    EXPECT_EQ(1, journalCount("DestroyObject"));
    EXPECT_EQ(0, macos_standin::loadedBundles());
}

} // namespace
