// A component calls its connection from a timer of its own on the browser's main thread, outside
// any call of the page's, and the page's answer ends the site (its done) or the whole instance.
// The end waits until the component's timer procedure has returned to the browser's loop: nothing
// waits for its own thread, the procedure goes on with its object and code, and each object ends
// once. A second site of the component works on meanwhile and keeps its code loaded. Where the
// instance has ended, no call can be queued to the loop for it: the end runs when the next
// instance starts (or ends, or the plug-in shuts down). Whatever the component does at its end.

#include "PageFixture.h"
#include "support/SiteEndings.h"
#include "support/Watchdog.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Component = siteendings::Component;

struct TimerCase
{
    std::string name;
    // What the component's timer calls, and the callback method that answers it.
    const char* call;
    const char* callback;
    // The answer ends the instance, not only the site.
    bool instanceEnds;
    // A second site of the component is there throughout.
    bool second;
};

void PrintTo(const TimerCase& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<TimerCase> timerCases()
{
    std::vector<TimerCase> cases;
    for (const bool second : {false, true}) {
        const TimerCase alone[] = {
            {"ConfirmDone", "Confirm", "queryBox", false, second},
            {"ConfirmInstanceEnd", "Confirm", "queryBox", true, second},
            {"AlertDone", "Alert", "messageBox", false, second},
            {"ReadDone", "Read", "readValue", false, second},
            {"PlatformInfoDone", "PlatformInfo", "getUserAgent", false, second},
            // Queued to the loop: its answer runs outside the component, as it always did.
            {"EventDone", "ExternalEvent", "externalEvent", false, second},
        };
        for (TimerCase c : alone) {
            c.name += second ? "WithASecondSite" : "";
            cases.push_back(c);
        }
    }
    return cases;
}

// A page with the component's library in its bundle folder, whose armed timers the test fires.
class TimerFixture : public PageFixture
{
protected:
    void useComponent(const Component& component)
    {
        // Kept by an earlier test in this process.
        keptBefore = macos_standin::loadedBundles();
        const char* library = component.hasDestroy ? FAKE_COMPONENT_PATH : FAKE_NODESTROY_PATH;
        folder.add("Fake.bundle", library);
        m_library = (folder.plugIn("Fake.bundle") / "Contents/MacOS" / std::filesystem::path(library).filename()).string();
        if (component.destroyThrows)
            setenv("FAKE_FAIL", "Destroy", 1);
        for (const char* method : {"queryBox", "readValue", "getUserAgent", "getVersion"})
            callback->methods[method] = [method](const std::vector<Val>&) {
                return std::string(method) == "queryBox" ? Val::boolean(true) : Val::text("page text");
            };
    }

    // The component's armed timers fire on this thread, as the browser's loop would make them.
    void fireTimers()
    {
        void* library = dlopen(m_library.c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(nullptr, library) << "the component's library is not loaded";
        auto run = reinterpret_cast<void (*)()>(dlsym(library, "FakeRunTimers"));
        // Its own reference only: the component's loads decide whether the library stays.
        dlclose(library);
        ASSERT_NE(nullptr, run);
        run();
    }

    // Where the line is first in the journal; -1 when it is not.
    int firstInJournal(const std::string& line) const
    {
        const std::vector<std::string> lines = journal();
        const auto found = std::find(lines.begin(), lines.end(), line);
        return found == lines.end() ? -1 : static_cast<int>(found - lines.begin());
    }

    long keptBefore = 0;

private:
    std::string m_library;
};

class ComponentTimer : public TimerFixture, public ::testing::WithParamInterface<std::tuple<TimerCase, Component>>
{
protected:
    static const TimerCase& timerCase() { return std::get<0>(GetParam()); }
    static const Component& component() { return std::get<1>(GetParam()); }

    void SetUp() override
    {
        PageFixture::SetUp();
        useComponent(component());
    }
};

TEST_P(ComponentTimer, EndsOnceTheComponentsCodeHasLeftTheThread)
{
    const TimerCase& c = timerCase();
    NPObject* s = site();
    NPObject* other = c.second ? site() : nullptr;
    int asked = 0;
    int doneInside = -1;
    const auto usual = callback->methods[c.callback];
    callback->methods[c.callback] = [&](const std::vector<Val>& args) {
        if (asked++ == 0) {
            if (c.instanceEnds) {
                browser.destroyInstance(instance);
                instance = nullptr;
            } else {
                EXPECT_EQ("", call(s, "done", {}));
                EXPECT_EQ("Method not found", callExt(s, "None", {}));
                browser.exceptions.clear();
            }
            doneInside = journalCount("Done");
        }
        return usual ? usual(args) : Val();
    };
    Val armed;
    EXPECT_EQ("", callExt(s, "Connection", {Val::text("Timer"), Val::text(c.call)}, &armed));
    ASSERT_EQ(Val::boolean(true), armed) << "the component armed no timer";
    {
        // An end that waits for its own thread never returns from the component's timer.
        const Watchdog watchdog("The component's timer procedure, with the page's answer to it,");
        fireTimers();
    }
    EXPECT_NE(-1, firstInJournal("Timer went on Fake")) << "the timer procedure did not go on";
    EXPECT_EQ(0, journalCount("Done")) << "the component ended before the loop turned";
    browser.pump();
    EXPECT_EQ(1, asked);
    // An event's answer runs from the loop, where the end runs at once.
    const bool queued = std::string(c.call) == "ExternalEvent";
    EXPECT_EQ(queued ? 1 : 0, doneInside) << "the component ended inside its own call, or a queued answer waited";
    if (c.instanceEnds) {
        EXPECT_EQ(0, journalCount("Done")) << "an end ran with no loop to run it";
        // The next instance's start, the page having let go of the ended one's service.
        browser.release(service);
        openPage();
    }
    const int ends = c.instanceEnds && c.second ? 2 : 1;
    EXPECT_EQ(ends, journalCount("Done"));
    EXPECT_LT(firstInJournal("Timer went on Fake"), firstInJournal("Done"))
        << "the component ended before its timer procedure had returned";
    EXPECT_EQ(0, journalCount("Destroyed inside its own call"));
    EXPECT_EQ(component().hasDestroy ? ends : 0, journalCount("DestroyObject"));
    // An object ended and destroyed lets its bundle go; one kept keeps it.
    const bool destroyed = component().hasDestroy && !component().destroyThrows;
    const int alive = c.second && !c.instanceEnds ? 1 : 0;
    EXPECT_EQ(keptBefore + alive + (destroyed ? 0 : ends), macos_standin::loadedBundles())
        << "the component's code went, or stayed";
    if (alive) {
        EXPECT_EQ("", callExt(other, "None", {})) << "the second site stopped working";
    }

    closePage();
    EXPECT_EQ(journalCount("GetClassObject Fake"), journalCount("Done"));
    EXPECT_EQ(component().hasDestroy ? journalCount("GetClassObject Fake") : 0, journalCount("DestroyObject"));
    EXPECT_EQ(0, journalCount("Destroyed inside its own call"));
}

INSTANTIATE_TEST_SUITE_P(Timer, ComponentTimer,
                         ::testing::Combine(::testing::ValuesIn(timerCases()),
                                            ::testing::ValuesIn(siteendings::components())),
                         [](const ::testing::TestParamInfo<std::tuple<TimerCase, Component>>& info) {
                             return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name;
                         });

// Where an end left for the browser's loop runs when the instance whose loop was to run it goes: at
// that instance's end, from another instance's loop, or, with no instance left, as the plug-in shuts
// down. Each time after the component's timer procedure has returned, and once.
struct LeftEnd
{
    std::string name;
    // The page's answer ends the instance; else it ends the site.
    bool answerEndsTheInstance;
    // Another instance lives throughout.
    bool secondInstance;
    // What the browser does once the timer procedure has returned; the end has run after it.
    enum Then { InstanceEnds, LoopTurns, PlugInShutsDown } then;
};

void PrintTo(const LeftEnd& c, std::ostream* out)
{
    *out << c.name;
}

class EndLeftForTheLoop : public TimerFixture, public ::testing::WithParamInterface<LeftEnd>
{
protected:
    void SetUp() override
    {
        PageFixture::SetUp();
        useComponent(siteendings::components().front());
    }
};

TEST_P(EndLeftForTheLoop, RunsOnceWhereverTheLoopGoes)
{
    const LeftEnd& c = GetParam();
    NPObject* s = site();
    NPP second = c.secondInstance ? browser.newInstance() : nullptr;
    callback->methods["queryBox"] = [&](const std::vector<Val>&) {
        if (c.answerEndsTheInstance) {
            browser.destroyInstance(instance);
            instance = nullptr;
        } else {
            EXPECT_EQ("", call(s, "done", {}));
        }
        return Val::boolean(true);
    };
    Val armed;
    EXPECT_EQ("", callExt(s, "Connection", {Val::text("Timer"), Val::text("Confirm")}, &armed));
    ASSERT_EQ(Val::boolean(true), armed) << "the component armed no timer";
    {
        const Watchdog watchdog("The component's timer procedure, with the page's answer to it,");
        fireTimers();
    }
    EXPECT_EQ(0, journalCount("Done")) << "the component ended before its timer procedure had returned";
    switch (c.then) {
    case LeftEnd::InstanceEnds:
        browser.release(service);
        service = nullptr;
        browser.destroyInstance(instance);
        instance = nullptr;
        break;
    case LeftEnd::LoopTurns:
        browser.pump();
        break;
    case LeftEnd::PlugInShutsDown:
        browser.pump();
        EXPECT_EQ(0, journalCount("Done")) << "an end ran with no loop to run it";
        closePage();
        EXPECT_EQ(0, journalCount("Done")) << "an end ran with no loop to run it";
        browser.unload();
        break;
    }
    EXPECT_EQ(1, journalCount("Done")) << "the end did not run there";
    EXPECT_EQ(1, journalCount("DestroyObject"));
    EXPECT_LT(firstInJournal("Timer went on Fake"), firstInJournal("Done"));
    EXPECT_EQ(0, journalCount("Destroyed inside its own call"));
    if (second)
        browser.destroyInstance(second);
    browser.pump();
    EXPECT_EQ(1, journalCount("Done"));
}

const LeftEnd kLeftEnds[] = {
    {"InstanceEndsBeforeTheLoopTurns", false, false, LeftEnd::InstanceEnds},
    {"AnotherInstancesLoop", true, true, LeftEnd::LoopTurns},
    {"PlugInShutsDown", true, false, LeftEnd::PlugInShutsDown},
};

INSTANTIATE_TEST_SUITE_P(Timer, EndLeftForTheLoop, ::testing::ValuesIn(kLeftEnds),
                         [](const ::testing::TestParamInfo<LeftEnd>& info) { return info.param.name; });

// Two sites of the component, each answering through a callback object of its own. A's end is asked
// in A's timer procedure and waits for the browser's loop; before the loop turns, the page calls B,
// and its answer to B's confirmation asks B's end. The page sees the two components end in the
// order it asked, both from the loop.
class EndsInOrder : public TimerFixture
{
protected:
    void SetUp() override
    {
        PageFixture::SetUp();
        useComponent(siteendings::components().front());
    }
};

TEST_F(EndsInOrder, AnEndAskedInThePagesNextCallRunsAfterTheOneLeftForTheLoop)
{
    // Each object says goodbye to its own page callback as it ends.
    setenv("FAKE_DONE_CALLS", "Alert", 1);
    std::vector<std::string> ended;
    NPObject* a = site();
    PageObject* ofB = browser.makeCallbackObject();
    ASSERT_EQ("", call(service, "init", {Val::object(ofB)}));
    NPObject* b = site();
    callback->methods["messageBox"] = [&](const std::vector<Val>&) {
        ended.push_back("A");
        return Val();
    };
    ofB->methods["messageBox"] = [&](const std::vector<Val>&) {
        ended.push_back("B");
        return Val();
    };
    callback->methods["queryBox"] = [&](const std::vector<Val>&) {
        EXPECT_EQ("", call(a, "done", {}));
        return Val::boolean(true);
    };
    ofB->methods["queryBox"] = [&](const std::vector<Val>&) {
        EXPECT_EQ("", call(b, "done", {}));
        return Val::boolean(true);
    };
    Val armed;
    EXPECT_EQ("", callExt(a, "Connection", {Val::text("Timer"), Val::text("Confirm")}, &armed));
    ASSERT_EQ(Val::boolean(true), armed) << "the component armed no timer";
    {
        const Watchdog watchdog("The component's timer procedure, with the page's answer to it,");
        fireTimers();
    }
    EXPECT_EQ("", callExt(b, "Confirm", {Val::text("Go on?")}));
    EXPECT_EQ(std::vector<std::string>{}, ended) << "B ended before A, whose end was asked first";
    browser.pump();
    EXPECT_EQ((std::vector<std::string>{"A", "B"}), ended);
    EXPECT_EQ(2, journalCount("Done"));
    EXPECT_EQ(2, journalCount("DestroyObject"));
    EXPECT_EQ(0, journalCount("Destroyed inside its own call"));
    closePage();
    browser.release(ofB);
    EXPECT_EQ((std::vector<std::string>{"A", "B"}), ended);
}

} // namespace
