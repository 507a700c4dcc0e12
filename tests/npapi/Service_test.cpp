// The service object as the page's script meets it, through dlopen.

#include "Browser.h"

#include <gtest/gtest.h>

namespace {

// Each test loads the built plug-in with dlopen and takes the scriptable object of one instance as
// service. TearDown gives both back and requires every browser memory block to have been freed.
class ServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        browser.load(KESTRUNE_NPAPI_PATH);
        instance = browser.newInstance();
        // getvalue answers 0 on success; service then holds a reference that TearDown releases.
        ASSERT_EQ(0, browser.plugin().getvalue(instance, NPPVpluginScriptableNPObject, &service));
    }
    void TearDown() override
    {
        browser.release(service);
        browser.destroyInstance(instance);
        EXPECT_EQ(0u, browser.liveBlocks());
    }

    // The exception the page saw for a refused call, or "" when the call succeeded.
    std::string call(const std::string& method, const std::vector<Val>& args)
    {
        browser.exceptions.clear();
        const bool ok = browser.invoke(service, method, args);
        // A call fails exactly when it set an exception, so every refusal carries a message for
        // the page.
        EXPECT_EQ(ok, browser.exceptions.empty()) << method;
        return browser.exceptions.empty() ? std::string() : browser.exceptions.back();
    }

    Browser browser;
    NPP instance = nullptr;
    NPObject* service = nullptr;
};

TEST_F(ServiceTest, AnswersOnlyItsMethods)
{
    for (const char* name : {"init", "loadAddIn", "createInstance", "releaseObject", "setLocale"})
        EXPECT_TRUE(browser.hasMethod(service, name)) << name;
    // The service does not offer callExt, and names are case-sensitive: Init is not init.
    EXPECT_FALSE(browser.hasMethod(service, "callExt"));
    EXPECT_FALSE(browser.hasMethod(service, "Init"));
}

TEST_F(ServiceTest, RefusesPropertiesConstructionAndBeingCalled)
{
    Val value;
    EXPECT_FALSE(browser.hasProperty(service, "init"));
    EXPECT_FALSE(browser.getProperty(service, "init", &value));
    EXPECT_FALSE(browser.setProperty(service, "locale", Val::text("ru_RU")));
    NPVariant result;
    result.type = NPVariantType_Void;
    // These class entries are called directly because Browser has no wrapper for them; each must
    // refuse.
    EXPECT_FALSE(service->_class->invokeDefault(service, nullptr, 0, &result));
    EXPECT_FALSE(service->_class->construct(service, nullptr, 0, &result));
    EXPECT_FALSE(service->_class->removeProperty(service, browser.id("init")));
    NPIdentifier* names = nullptr;
    uint32_t count = 0;
    EXPECT_FALSE(service->_class->enumerate(service, &names, &count));
    EXPECT_EQ(NP_CLASS_STRUCT_VERSION, service->_class->structVersion);
}

TEST_F(ServiceTest, InitTakesTheCallbackObjectFromTheArgumentOrTheWindow)
{
    PageObject* callback = browser.makeCallbackObject();
    struct Case
    {
        const char* what;
        std::vector<Val> args;
        bool windowHasCallback;
        const char* exception;
    } cases[] = {
        {"an object", {Val::object(callback)}, false, ""},
        {"null", {Val::null()}, true, "Invalid arguments"},
        {"a text", {Val::text("jsCallBack")}, true, "Invalid arguments"},
        {"nothing, window without jsCallBack", {}, false, "Invalid arguments"},
        {"nothing, window with jsCallBack", {}, true, ""},
        {"undefined, window with jsCallBack", {Val()}, true, ""},
    };
    // A null or a text is refused even when the window holds jsCallBack. No argument, or
    // undefined, falls back to the window's jsCallBack and fails when the window has none.
    auto* window = static_cast<PageObject*>(browser.window());
    for (const Case& c : cases) {
        // Each case starts from a window without jsCallBack, so one case's property cannot leak
        // into the next.
        window->properties.erase("jsCallBack");
        if (c.windowHasCallback)
            window->properties["jsCallBack"] = Val::object(callback);
        EXPECT_EQ(c.exception, call("init", c.args)) << c.what;
    }
    window->properties.erase("jsCallBack");
    // The window's property holds no reference, so held counts the test's own reference plus those
    // the plug-in keeps.
    const uint32_t held = browser.referenceCount(callback);
    PageObject* other = browser.makeObject();
    EXPECT_EQ("", call("init", {Val::object(other)}));
    EXPECT_EQ(held - 1, browser.referenceCount(callback)) << "a later init replaces the callback object";
    browser.release(callback);
    browser.release(other);
}

TEST_F(ServiceTest, RequiredArgumentsAreChecked)
{
    struct Case
    {
        const char* method;
        std::vector<Val> args;
        const char* exception;
    } cases[] = {
        {"loadAddIn", {}, "Invalid arguments"},
        {"loadAddIn", {Val::text("Kestrune")}, "Invalid arguments"}, // a new name needs its location
        {"loadAddIn", {Val::integer(1), Val::text("x")}, "Invalid arguments"},
        {"loadAddIn", {Val::text("Kestrune"), Val::text("anywhere")}, ""},
        {"createInstance", {}, "Invalid arguments"},
        {"createInstance", {Val::text("AddIn.Unknown")}, "Invalid arguments"},
        {"setLocale", {}, "Invalid arguments"},
        {"setLocale", {Val::boolean(true)}, "Invalid arguments"},
        {"setLocale", {Val::text("ru_RU")}, ""},
        {"releaseObject", {}, ""},
        {"releaseObject", {Val::integer(5)}, ""},
    };
    // A location as the second argument is accepted. releaseObject raises no exception for a
    // missing or non-object argument. The message gives the argument count because the same method
    // appears in several cases.
    for (const Case& c : cases)
        EXPECT_EQ(c.exception, call(c.method, c.args)) << c.method << " with " << c.args.size() << " arguments";
}

} // namespace
