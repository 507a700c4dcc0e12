// An object that cannot be destroyed (its DestroyObject throws, or its component exports none)
// lives on, with a thread that keeps calling its connection. However the page ends it,
// everything that thread reaches stays for the rest of the process: the component's bundle, the
// connection object (answering as without a site, none of its events reaching the page) and the
// plug-in's own code, even once the browser has unloaded the plug-in. The plug-in prints it once.

#include "PageFixture.h"
#include "support/Occurrences.h"
#include "support/Watchdog.h"

#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <tuple>

namespace {

// Why the object cannot be destroyed: the component in the bundle, and what the plug-in prints
// of it.
struct Kept
{
    const char* name;
    const char* component;
    // DestroyObject is there to be called, and throws.
    bool destroyThrows;
    const char* keptLine;
};

const Kept kKept[] = {
    {"DestroyObjectThrows", FAKE_COMPONENT_PATH, true, "Object kept: its DestroyObject failed\n"},
    {"NoDestroyObject", FAKE_NODESTROY_PATH, false, "Object kept: its library exports no DestroyObject\n"},
};

void PrintTo(const Kept& kept, std::ostream* out)
{
    *out << kept.name;
}

class FailingDestroy;

// One way the page ends the component, given the page with the object's worker running; the
// objects kept in all.
struct Ending
{
    const char* name;
    std::function<void(FailingDestroy&)> run;
    int objects;
};

void PrintTo(const Ending& ending, std::ostream* out)
{
    *out << ending.name;
}

class FailingDestroy : public PageFixture, public ::testing::WithParamInterface<std::tuple<Ending, Kept>>
{
public:
    static std::vector<Ending> endings()
    {
        return {
            {"Done",
             [](FailingDestroy& t) {
                 EXPECT_EQ("", t.call(t.s, "done", {}));
                 // Queued before the answer, or never.
                 t.browser.pump();
                 const std::size_t events = t.callbacks("externalEvent").size();
                 t.waitForWorker("Worker false none");
                 EXPECT_EQ(events, t.callbacks("externalEvent").size()) << "an event after done";
                 EXPECT_EQ("Method not found", t.callExt(t.s, "None", {}));
             },
             1},
            // The component's Done calls the page, whose code ends the same site again: answered,
            // and nothing more is done, nor waited for.
            {"DoneAskedWhileItEnds",
             [](FailingDestroy& t) {
                 setenv("FAKE_DONE_CALLS", "Confirm", 1);
                 const auto usual = t.callback->methods["queryBox"];
                 int asked = 0;
                 t.callback->methods["queryBox"] = [&t, &asked, usual](const std::vector<Val>& args) {
                     if (asked++ == 0) {
                         EXPECT_EQ("", t.call(t.s, "done", {}));
                     }
                     return usual(args);
                 };
                 {
                     const Watchdog watchdog("the page's done");
                     EXPECT_EQ("", t.call(t.s, "done", {}));
                 }
                 t.callback->methods["queryBox"] = usual;
                 EXPECT_EQ(1, asked);
                 t.waitForWorker("Worker false none");
                 EXPECT_EQ("Method not found", t.callExt(t.s, "None", {}));
             },
             1},
            // The page still holds the site and the service while the instance ends; they go
            // when it lets go of them.
            {"InstanceEnd",
             [](FailingDestroy& t) {
                 t.browser.destroyInstance(t.instance);
                 t.instance = nullptr;
                 t.waitForWorker("Worker false none");
             },
             1},
            // The page lets go of everything first: the site goes with the instance.
            {"Release", [](FailingDestroy&) {}, 1},
            // Another page after the first has gone, with an object of its own that fails too.
            {"SecondInstance",
             [](FailingDestroy& t) {
                 t.closePage();
                 t.waitForWorker("Worker false none");
                 t.openPage();
                 t.startWorker();
             },
             2},
        };
    }

protected:
    static const Kept& kept() { return std::get<1>(GetParam()); }

    void SetUp() override
    {
        PageFixture::SetUp();
        folder.add("Fake.bundle", kept().component);
        if (kept().destroyThrows)
            setenv("FAKE_FAIL", "Destroy", 1);
        startWorker();
    }

    // A site of the page, whose object's worker has begun.
    void startWorker()
    {
        s = site();
        EXPECT_EQ("", callExt(s, "Connection", {Val::text("Worker"), Val(), Val()}));
        waitForWorker("Worker true record");
    }

    std::vector<std::string> workerLines() const
    {
        std::vector<std::string> lines;
        for (const std::string& line : journal())
            if (line.rfind("Worker", 0) == 0)
                lines.push_back(line);
        return lines;
    }

    // Two more of the worker's rounds have been journalled since the call, the last one with
    // this line: it made at least one whole round after the call. Meanwhile what it queued
    // reaches the page.
    void waitForWorker(const std::string& line)
    {
        const std::size_t before = workerLines().size();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            if (browser.pump() == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const std::vector<std::string> lines = workerLines();
            if (lines.size() >= before + 2 && lines.back() == line)
                return;
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the worker did not journal \"" << line << "\" again; last: "
                              << (lines.empty() ? "none" : lines.back());
                return;
            }
        }
    }

    NPObject* s = nullptr;
};

TEST_P(FailingDestroy, KeepsWhatTheObjectReaches)
{
    testing::internal::CaptureStdout();
    std::get<0>(GetParam()).run(*this);
    // Whatever is left goes, the instance ends, and then the browser unloads the plug-in.
    closePage();
    waitForWorker("Worker false none");
    browser.unload();
    waitForWorker("Worker false none");
    void* plugIn = dlopen(KESTRUNE_NPAPI_PATH, RTLD_LAZY | RTLD_NOLOAD);
    EXPECT_NE(nullptr, plugIn) << "the plug-in's code went";
    if (plugIn)
        dlclose(plugIn);
    const int objects = std::get<0>(GetParam()).objects;
    const int destroyed = kept().destroyThrows ? objects : 0;
    EXPECT_EQ(objects, macos_standin::loadedBundles()) << "the component's code went";
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(static_cast<std::size_t>(destroyed), occurrences(printed, "Destroy refused\n")) << printed;
    EXPECT_EQ(static_cast<std::size_t>(objects), occurrences(printed, "Object kept")) << printed;
    EXPECT_EQ(static_cast<std::size_t>(objects), occurrences(printed, kept().keptLine)) << printed;
    EXPECT_EQ(objects, journalCount("Done"));
    EXPECT_EQ(destroyed, journalCount("DestroyObject"));
}

INSTANTIATE_TEST_SUITE_P(PageEndings, FailingDestroy,
                         ::testing::Combine(::testing::ValuesIn(FailingDestroy::endings()), ::testing::ValuesIn(kKept)),
                         [](const ::testing::TestParamInfo<std::tuple<Ending, Kept>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

} // namespace
