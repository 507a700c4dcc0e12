// The page's code runs inside a site's calls into its component: getters the site reads and the
// callbacks the component makes during its method or its Done. A "done" asked there waits until
// the outermost call has returned; the call answers as usual and the component goes exactly once.

#include "PageFixture.h"

#include <functional>

namespace {

class InsideCallTest : public PageFixture
{
protected:
    void SetUp() override
    {
        PageFixture::SetUp();
        folder.add("Fake.bundle", FAKE_COMPONENT_PATH);
        for (const auto& answer : usualAnswers())
            callback->methods[answer.first] = answer.second;
    }

    // What the page answers when it does nothing else.
    static std::map<std::string, std::function<Val(const std::vector<Val>&)>> usualAnswers()
    {
        return {
            {"readValue", [](const std::vector<Val>&) { return Val::text("stored"); }},
            {"queryBox", [](const std::vector<Val>&) { return Val::boolean(true); }},
            {"getUserAgent", [](const std::vector<Val>&) { return Val::text("Agent/1"); }},
            {"getVersion", [](const std::vector<Val>&) { return Val::text("8.3"); }},
        };
    }

    // The page ends the site from its own code; how often the component's Done had run then.
    void endFromPage(NPObject* site)
    {
        EXPECT_EQ("", call(site, "done", {}));
        doneSeenInside.push_back(journalCount("Done"));
    }

    // Every component made went exactly once, when the page closed at the latest.
    void expectEachComponentDestroyedOnce()
    {
        closePage();
        EXPECT_EQ(journalCount("DestroyObject"), journalCount("GetClassObject Fake"));
        EXPECT_EQ(0, macos_standin::loadedBundles());
    }

    std::vector<int> doneSeenInside;
};

TEST_F(InsideCallTest, DoneFromACallbackWaitsForTheCallToReturn)
{
    struct Case
    {
        const char* callback;
        const char* method;
        std::vector<Val> params;
        Val result;
    };
    const Case cases[] = {
        {"addError", "Connection", {Val::text("AddError"), Val::text("text"), Val::integer(5)}, Val::boolean(true)},
        {"readValue", "Connection", {Val::text("Read"), Val::text("key"), Val()}, Val::boolean(true)},
        {"writeValue", "Connection", {Val::text("Write"), Val::text("key"), Val::integer(12)}, Val::boolean(true)},
        {"registerProfileAs", "Connection", {Val::text("RegisterProfileAs"), Val::text("prof"), Val()},
         Val::boolean(true)},
        {"messageBox", "Alert", {Val::text("Look")}, Val::boolean(true)},
        {"queryBox", "Confirm", {Val::text("Sure?")}, Val::boolean(true)},
        {"getUserAgent", "GetPlatformInfo", {Val(), Val(), Val()}, Val::boolean(true)},
        {"getVersion", "GetPlatformInfo", {Val(), Val(), Val()}, Val::boolean(true)},
    };
    const auto usual = usualAnswers();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.callback);
        NPObject* s = site();
        const int doneBefore = journalCount("Done");
        const int destroyedBefore = journalCount("DestroyObject");
        doneSeenInside.clear();
        const auto answer = usual.count(c.callback) ? usual.at(c.callback) : [](const std::vector<Val>&) { return Val(); };
        callback->methods[c.callback] = [this, s, answer](const std::vector<Val>& args) {
            endFromPage(s);
            return answer(args);
        };
        Val result;
        EXPECT_EQ("", callExt(s, c.method, c.params, &result));
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(doneSeenInside, std::vector<int>{doneBefore}) << "the component ended inside its own call";
        EXPECT_EQ(doneBefore + 1, journalCount("Done"));
        EXPECT_EQ(destroyedBefore + 1, journalCount("DestroyObject"));
        // The site stays and answers as one whose component is gone.
        EXPECT_EQ("Method not found", callExt(s, "None", {}));
        EXPECT_EQ("", call(s, "done", {}));
        callback->methods[c.callback] = answer;
    }
    expectEachComponentDestroyedOnce();
}

// The component's Done calls the page, whose code ends the same site again: the end under way
// answers it and does nothing more; Done and DestroyObject run once, on the living object.
TEST_F(InsideCallTest, DoneAskedWhileTheComponentEndsIsAnsweredByTheEndUnderWay)
{
    struct Case
    {
        const char* doneCalls;
        const char* callback;
    };
    const Case cases[] = {
        {"Confirm", "queryBox"}, {"Alert", "messageBox"},         {"Read", "readValue"},
        {"Write", "writeValue"}, {"PlatformInfo", "getUserAgent"}, {"PlatformInfo", "getVersion"},
    };
    const auto usual = usualAnswers();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.callback);
        setenv("FAKE_DONE_CALLS", c.doneCalls, 1);
        NPObject* s = site();
        const int doneBefore = journalCount("Done");
        const int destroyedBefore = journalCount("DestroyObject");
        doneSeenInside.clear();
        const auto answer = usual.count(c.callback) ? usual.at(c.callback) : [](const std::vector<Val>&) { return Val(); };
        bool asked = false;
        callback->methods[c.callback] = [this, s, answer, &asked](const std::vector<Val>& args) {
            // Once: a component that ended twice would ask again.
            if (!asked) {
                asked = true;
                endFromPage(s);
            }
            return answer(args);
        };
        EXPECT_EQ("", call(s, "done", {}));
        callback->methods[c.callback] = answer;
        unsetenv("FAKE_DONE_CALLS");
        EXPECT_EQ(doneSeenInside, std::vector<int>{doneBefore + 1}) << "the page was not asked during Done";
        EXPECT_EQ(doneBefore + 1, journalCount("Done"));
        EXPECT_EQ(destroyedBefore + 1, journalCount("DestroyObject"));
        EXPECT_EQ("Method not found", callExt(s, "None", {}));
        EXPECT_EQ("", call(s, "done", {}));
    }
    expectEachComponentDestroyedOnce();
}

// Once the page has had the answer to its done, the site answers as one whose component has gone,
// while the end is still to run or under way: the page's code reaches no component through it.
TEST_F(InsideCallTest, ASiteAnswersAsEndedFromItsDoneOn)
{
    const auto expectAnsweredAsEnded = [this](NPObject* s) {
        EXPECT_EQ("Method not found", callExt(s, "None", {}));
        EXPECT_EQ("Property not found", call(s, "getPropertyValue", {Val::text("ReadWrite")}));
        EXPECT_EQ("Property not found", call(s, "setPropertyValue", {Val::text("ReadWrite"), Val::integer(42)}));
        // Seen: the call around these is to leave without one.
        browser.exceptions.clear();
    };
    struct Case
    {
        const char* name;
        // The component's Done asks the page; else the site's own method does.
        bool duringDone;
    };
    const Case cases[] = {{"during the end's own Done", true}, {"during the site's own call", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NPObject* s = site();
        const int doneBefore = journalCount("Done");
        int asked = 0;
        callback->methods["queryBox"] = [&](const std::vector<Val>&) {
            if (asked++ == 0) {
                if (!c.duringDone) {
                    EXPECT_EQ("", call(s, "done", {}));
                }
                expectAnsweredAsEnded(s);
            }
            return Val::boolean(true);
        };
        if (c.duringDone) {
            setenv("FAKE_DONE_CALLS", "Confirm", 1);
            EXPECT_EQ("", call(s, "done", {}));
            unsetenv("FAKE_DONE_CALLS");
        } else {
            EXPECT_EQ("", callExt(s, "Confirm", {Val::text("Sure?")}));
        }
        callback->methods["queryBox"] = usualAnswers().at("queryBox");
        EXPECT_EQ(1, asked);
        EXPECT_EQ(doneBefore + 1, journalCount("Done"));
        expectAnsweredAsEnded(s);
    }
    expectEachComponentDestroyedOnce();
}

TEST_F(InsideCallTest, DoneFromAGetterTheSiteReadsWaitsForTheCallToReturn)
{
    struct Case
    {
        const char* name;
        // The page's call, with a getter that ends the site; the exception it saw, or "".
        std::function<std::string(NPObject* site, Val& result)> run;
        Val result;
    };
    const Case cases[] = {
        {"the parameters' length",
         [this](NPObject* s, Val& result) {
             PageObject* input = browser.makeArray({Val::integer(4)});
             input->getters["length"] = [this, s] {
                 endFromPage(s);
                 return Val::integer(1);
             };
             PageObject* output = browser.makeObject();
             const std::string refused =
                 call(s, "callExt", {Val::text("Defaults"), Val::object(input), Val::object(output)}, &result);
             browser.release(input);
             browser.release(output);
             return refused;
         },
         Val::text("3:4,def,7")},
        {"the callback object's value to write",
         [this](NPObject* s, Val& result) {
             callback->getters["setPropertyValueParam"] = [this, s] {
                 endFromPage(s);
                 return Val::integer(42);
             };
             const std::string refused = call(s, "setPropertyValue", {Val::text("ReadWrite")}, &result);
             callback->getters.clear();
             return refused;
         },
         Val()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NPObject* s = site();
        const int doneBefore = journalCount("Done");
        doneSeenInside.clear();
        Val result;
        EXPECT_EQ("", c.run(s, result));
        EXPECT_EQ(c.result, result);
        ASSERT_FALSE(doneSeenInside.empty());
        EXPECT_EQ(doneSeenInside.front(), doneBefore) << "the component ended inside its own call";
        EXPECT_EQ(doneBefore + 1, journalCount("Done"));
    }
    expectEachComponentDestroyedOnce();
}

TEST_F(InsideCallTest, ANestedCallKeepsItsOwnBuffersAndTheEndWaitsForTheOutermost)
{
    NPObject* s = site();
    callback->methods["messageBox"] = [this, s](const std::vector<Val>&) {
        endFromPage(s);
        return Val();
    };
    std::vector<Val> innerOut;
    int doneAfterInner = -1;
    callback->methods["readValue"] = [&](const std::vector<Val>&) {
        // Both calls pass page text the component overwrites without freeing: each call must
        // free its own.
        EXPECT_EQ("", callExt(s, "OutParam", {Val::integer(0), Val::text("inner page text")}, nullptr, &innerOut));
        EXPECT_EQ("", callExt(s, "Alert", {Val::text("Look")}));
        doneAfterInner = journalCount("Done");
        return Val::text("stored");
    };
    Val result;
    std::vector<Val> out;
    EXPECT_EQ("", callExt(s, "Connection", {Val::text("Read"), Val::text("key"), Val::text("outer page text")},
                          &result, &out));
    EXPECT_EQ(Val::boolean(true), result);
    EXPECT_EQ(Val::text("stored"), out.at(2));
    EXPECT_EQ(Val::integer(5), innerOut.at(1));
    EXPECT_EQ(0, doneAfterInner) << "the end ran before the outermost call returned";
    EXPECT_EQ(1, journalCount("Done"));
    expectEachComponentDestroyedOnce();
}

// The page's code answers a nested call with text while the outer call to the same page object
// waits for its own answer: each answer is freed, once.
TEST_F(InsideCallTest, ANestedCallToThePageKeepsItsOwnAnswer)
{
    NPObject* s = site();
    callback->methods["queryBox"] = [](const std::vector<Val>&) { return Val::text("yes"); };
    Val inner;
    const auto confirm = [&] { EXPECT_EQ("", callExt(s, "Confirm", {Val::text("sure?")}, &inner)); };
    struct Case
    {
        const char* name;
        // The outer call, whose page code makes the nested one; the exception the page saw, or "".
        std::function<std::string()> run;
    };
    const Case cases[] = {
        {"a callback the component makes",
         [&] {
             callback->methods["messageBox"] = [&](const std::vector<Val>&) {
                 confirm();
                 return Val();
             };
             return callExt(s, "Alert", {Val::text("look")});
         }},
        {"a getter the site reads",
         [&] {
             callback->getters["setPropertyValueParam"] = [&] {
                 confirm();
                 return Val::integer(42);
             };
             return call(s, "setPropertyValue", {Val::text("ReadWrite")});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        inner = Val();
        EXPECT_EQ("", c.run());
        EXPECT_EQ(Val::text("yes"), inner);
        EXPECT_EQ(0u, browser.liveBlocks()) << "an answer of the page was never freed";
    }
    Val written;
    EXPECT_EQ("", call(s, "getPropertyValue", {Val::text("ReadWrite")}, &written));
    EXPECT_EQ(Val::integer(42), written);
}

} // namespace
