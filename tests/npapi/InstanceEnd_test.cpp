// The end of a plug-in instance ends what the page made through it, whatever references the
// page's own code left: every component gets Done and DestroyObject once, never inside its own
// call, the plug-in's objects go once the page lets go of them, and the calls the browser drops
// with the instance take nothing from the next one.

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
