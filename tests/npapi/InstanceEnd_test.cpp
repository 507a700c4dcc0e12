// The end of a plug-in instance ends what the page made through it, whatever references the
// page's own code left: every component gets Done and DestroyObject once, never inside its own
// call, the plug-in's objects go once the page lets go of them, no browser call names the
// instance once its end has returned, and the calls the browser drops with the instance take
// nothing from the next one.

#include "PageFixture.h"

#include <functional>

namespace {

class InstanceEndTest : public PageFixture
{
protected:
    void SetUp() override
    {
        PageFixture::SetUp();
        folder.add("Fake.bundle", FAKE_COMPONENT_PATH);
        usual = callback->methods;
    }

    struct Ends
    {
        int done;
        int destroyed;
    };

    // A page for the next case, with the components' ends so far.
    Ends nextCase()
    {
        if (!instance)
            openPage();
        callback->methods = usual;
        return {journalCount("Done"), journalCount("DestroyObject")};
    }

    // Exactly one component more has ended, once.
    void expectOneMoreEnded(const Ends& before) const
    {
        EXPECT_EQ(before.done + 1, journalCount("Done"));
        EXPECT_EQ(before.destroyed + 1, journalCount("DestroyObject"));
    }

    std::map<std::string, std::function<Val(const std::vector<Val>&)>> usual;
};

TEST_F(InstanceEndTest, EveryComponentEndsWhateverThePageLeftHeld)
{
    struct Case
    {
        const char* name;
        // The page's code before the site is made, and with the site.
        std::function<void()> before;
        std::function<void(NPObject* site)> with;
        // The page still holds the service and the site when the instance ends.
        bool pageHolds;
    };
    const Case cases[] = {
        {"the service is its own callback object",
         [this] { EXPECT_EQ("", call(service, "init", {Val::object(service)})); }, nullptr, false},
        {"the callback object answers with the service",
         [this] {
             callback->methods["registerClassName"] = [this](const std::vector<Val>&) { return Val::object(service); };
         },
         nullptr, false},
        {"the callback object answers a site with the site", nullptr,
         [this](NPObject* s) {
             callback->methods["readValue"] = [s](const std::vector<Val>&) { return Val::object(s); };
             EXPECT_EQ("", callExt(s, "Connection", {Val::text("Read"), Val::text("key"), Val()}));
         },
         false},
        {"the page holds the service and the site", nullptr, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Ends before = nextCase();
        const int made = journalCount("GetClassObject Fake");
        if (c.before)
            c.before();
        NPObject* const s = site();
        if (c.with)
            c.with(s);
        NPObject* const serviceObject = service;
        if (c.pageHolds) {
            browser.retain(serviceObject);
            browser.retain(s);
        }
        closePage();
        expectOneMoreEnded(before);
        EXPECT_EQ(0, macos_standin::loadedBundles());
        if (c.pageHolds) {
            // Past the end the service takes no callback object and makes no component.
            EXPECT_EQ("", call(serviceObject, "init", {Val::object(serviceObject)}));
            EXPECT_EQ("", call(serviceObject, "loadAddIn", {Val::text("Other"), Val::text("x")}));
            EXPECT_EQ(made + 1, journalCount("GetClassObject Fake"));
            browser.release(s);
            browser.release(serviceObject);
        }
        EXPECT_FALSE(browser.alive(s));
        EXPECT_FALSE(browser.alive(serviceObject));
    }
}

TEST_F(InstanceEndTest, AnEndFromThePagesCodeWaitsForTheComponentsCall)
{
    int doneAtTheEnd = -1;
    const auto endNow = [&](const std::vector<Val>&) {
        browser.destroyInstance(instance);
        instance = nullptr;
        doneAtTheEnd = journalCount("Done");
        return Val();
    };
    struct Case
    {
        const char* name;
        // The page's call during which its code ends the instance; the exception it saw, or "".
        std::function<std::string()> run;
        bool insideTheComponentsCall;
    };
    const Case cases[] = {
        {"registerClassName while loading",
         [&] {
             callback->methods["registerClassName"] = endNow;
             return call(service, "loadAddIn", {Val::text("AddIn"), Val::text("x")});
         },
         false},
        {"messageBox during the component's method",
         [&] {
             NPObject* s = site();
             callback->methods["messageBox"] = endNow;
             return callExt(s, "Alert", {Val::text("look")});
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Ends before = nextCase();
        NPObject* const serviceObject = service;
        doneAtTheEnd = -1;
        EXPECT_EQ("", c.run());
        ASSERT_NE(-1, doneAtTheEnd) << "the page's code never ran";
        if (c.insideTheComponentsCall) {
            EXPECT_EQ(before.done, doneAtTheEnd) << "the component ended inside its own call";
        }
        // While the page still holds the service and the site.
        expectOneMoreEnded(before);
        closePage();
        EXPECT_FALSE(browser.alive(serviceObject));
        expectOneMoreEnded(before);
        EXPECT_EQ(0, macos_standin::loadedBundles());
    }
}

// The page's code ends the instance inside a call of a method with out-parameters: before the
// component's method runs (a getter the call reads), while it runs (the page's answer to it) or
// while the out-values are written back (a setter of the output). The browser has freed the
// instance once NPP_Destroy returned: no call names it after, and the out-values are dropped.
TEST_F(InstanceEndTest, NoBrowserCallNamesAnInstanceEndedInsideACall)
{
    int doneAtTheEnd = -1;
    const auto endNow = [&] {
        browser.destroyInstance(instance);
        instance = nullptr;
        doneAtTheEnd = journalCount("Done");
    };
    // The page's answer, given after its code has ended the instance.
    const auto endingAnswer = [&](const char* method, const Val& answer) {
        callback->methods[method] = [&endNow, answer](const std::vector<Val>&) {
            endNow();
            return answer;
        };
    };
    struct Arrays
    {
        PageObject* input;
        PageObject* output;
    };
    // Writing back the first out-value runs the page's code.
    const auto endingSetter = [&](const Arrays& a) { a.output->setters["0"] = [&endNow](const Val&) { endNow(); }; };
    struct Case
    {
        const char* name;
        const char* method;
        std::vector<Val> params;
        // The parameters and the output are the callback object's, not the call's arguments.
        bool fromCallbackObject;
        // Puts the end into the page's code that the call runs.
        std::function<void(const Arrays&)> hook;
        const char* refused;
        Val result;
    };
    const std::vector<Val> read = {Val::text("Read"), Val::text("key"), Val()};
    const Case cases[] = {
        {"a getter of the parameters", "OutParam", {Val::integer(1), Val::text("page text")}, false,
         [&](const Arrays& a) {
             a.input->getters["length"] = [&endNow] {
                 endNow();
                 return Val::integer(2);
             };
         },
         "Invalid arguments", Val()},
        {"a setter of the out-values", "OutParam", {Val::integer(1), Val::text("page text")}, false, endingSetter, "",
         Val::boolean(true)},
        {"the page's answer to the component", "Connection", read, false,
         [&](const Arrays&) { endingAnswer("readValue", Val::text("stored")); }, "", Val::boolean(true)},
        {"the page's answer to a method whose parameters are all out", "GetPlatformInfo", {Val(), Val(), Val()}, false,
         [&](const Arrays&) { endingAnswer("getUserAgent", Val::text("Agent/1")); }, "", Val::boolean(true)},
        // The page still hears that the method failed.
        {"a setter of the out-values of a method that fails", "Connection", {Val::text("Unknown"), Val(), Val()},
         false, endingSetter, "Error calling method", Val()},
        {"the page's answer, the output being the callback object's", "Connection", read, true,
         [&](const Arrays&) { endingAnswer("readValue", Val::text("stored")); }, "", Val::boolean(true)},
        {"the callback object's getter of the output", "Connection", read, true,
         [&](const Arrays& a) {
             callback->getters["callExtOutputParams"] = [&endNow, a] {
                 endNow();
                 return Val::object(a.output);
             };
         },
         "Invalid arguments", Val()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Ends before = nextCase();
        NPObject* const s = site();
        doneAtTheEnd = -1;
        const Arrays arrays{browser.makeArray(c.params), browser.makeObject()};
        c.hook(arrays);
        Val result;
        std::string refused;
        if (c.fromCallbackObject) {
            callback->properties["callExtInputParams"] = Val::object(arrays.input);
            callback->properties["callExtOutputParams"] = Val::object(arrays.output);
            refused = call(s, "callExt", {Val::text(c.method)}, &result);
        } else {
            refused = call(s, "callExt", {Val::text(c.method), Val::object(arrays.input), Val::object(arrays.output)},
                           &result);
        }
        callback->getters.clear();
        callback->properties.clear();
        ASSERT_NE(-1, doneAtTheEnd) << "the page's code never ran";
        EXPECT_EQ(std::vector<std::string>(), browser.takeEndedInstanceCalls());
        EXPECT_EQ(c.refused, refused);
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(before.done, doneAtTheEnd) << "the component ended inside its own call";
        expectOneMoreEnded(before);
        EXPECT_EQ(0, journalCount("Destroyed inside its own call"));
        browser.release(arrays.input);
        browser.release(arrays.output);
        closePage();
        EXPECT_EQ(0, macos_standin::loadedBundles());
    }
}

TEST_F(InstanceEndTest, CallsDroppedWithTheInstanceLeaveTheQueueToTheNext)
{
    NPObject* s = site();
    const int depth = 50;
    EXPECT_EQ("", callExt(s, "Connection", {Val::text("SetEventBufferDepth"), Val::integer(depth), Val()}));
    for (int i = 0; i < depth; ++i)
        EXPECT_EQ("", callExt(s, "Connection", {Val::text("ExternalEvent"), Val::text("Barcode"),
                                                Val::text(std::to_string(i))}));
    EXPECT_EQ(static_cast<std::size_t>(depth), browser.queued());
    closePage();
    EXPECT_TRUE(callbacks("externalEvent").empty());

    openPage();
    s = site();
    EXPECT_EQ("", callExt(s, "Connection", {Val::text("ExternalEvent"), Val::text("Barcode"), Val::text("next")}));
    EXPECT_EQ(1, browser.pump());
    const std::vector<PageObject::Call> events = callbacks("externalEvent");
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(Val::text("next"), events[0].args.at(2));
}

} // namespace
