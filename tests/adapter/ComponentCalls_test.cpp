// The rule every site of a component keeps: an end asked while a thread is inside a call into the
// component runs once that thread's outermost call into it has returned. Calls of another thread,
// or into another component, hold nothing back.

#include "ComponentCalls.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(ComponentCalls, AnEndWaitsForTheOutermostCallOfItsThreadIntoItsComponent)
{
    struct Case
    {
        const char* name;
        // Runs the case, noting in order what happened; the notes expected.
        std::function<void(const std::shared_ptr<ComponentCalls>& calls, std::vector<std::string>& notes)> run;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"inside nested calls",
         [](const std::shared_ptr<ComponentCalls>& calls, std::vector<std::string>& notes) {
             {
                 const ComponentCalls::Scope outer(calls);
                 {
                     const ComponentCalls::Scope inner(calls);
                     calls->afterCalls([&] { notes.push_back("end"); });
                 }
                 notes.push_back("inner returned");
             }
             notes.push_back("outer returned");
         },
         {"inner returned", "end", "outer returned"}},
        {"asked by an end that runs now",
         [](const std::shared_ptr<ComponentCalls>& calls, std::vector<std::string>& notes) {
             calls->afterCalls([&] {
                 calls->afterCalls([&] { notes.push_back("second end"); });
                 notes.push_back("first end");
             });
         },
         {"first end", "second end"}},
        {"the outer call leaves by an exception",
         [](const std::shared_ptr<ComponentCalls>& calls, std::vector<std::string>& notes) {
             try {
                 const ComponentCalls::Scope outer(calls);
                 calls->afterCalls([&] { notes.push_back("end"); });
                 throw std::runtime_error("refused");
             } catch (const std::runtime_error&) {
                 notes.push_back("caught");
             }
         },
         {"end", "caught"}},
        {"on another thread while this one is inside",
         [](const std::shared_ptr<ComponentCalls>& calls, std::vector<std::string>& notes) {
             const ComponentCalls::Scope outer(calls);
             std::thread([&] {
                 EXPECT_FALSE(calls->inside());
                 calls->afterCalls([&] { notes.push_back("end on its own thread"); });
             }).join();
             notes.push_back("joined");
         },
         {"end on its own thread", "joined"}},
        {"inside a call into another component",
         [](const std::shared_ptr<ComponentCalls>& calls, std::vector<std::string>& notes) {
             const ComponentCalls::Scope outer(ComponentCalls::of(u"another"));
             calls->afterCalls([&] { notes.push_back("end"); });
             notes.push_back("after the end");
         },
         {"end", "after the end"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<ComponentCalls> calls = ComponentCalls::of(u"component");
        std::vector<std::string> notes;
        c.run(calls, notes);
        EXPECT_EQ(c.expected, notes);
        EXPECT_FALSE(calls->inside());
    }
}

TEST(ComponentCalls, SitesOfOneComponentShareItsCallsWhileAnyHoldsThem)
{
    std::shared_ptr<ComponentCalls> first = ComponentCalls::of(u"component");
    EXPECT_EQ(first, ComponentCalls::of(u"component"));
    EXPECT_NE(first, ComponentCalls::of(u"another"));
    {
        const ComponentCalls::Scope inCall(first);
        EXPECT_TRUE(ComponentCalls::of(u"component")->inside());
        EXPECT_FALSE(ComponentCalls::of(u"another")->inside());
    }
    const std::weak_ptr<ComponentCalls> gone = first;
    first.reset();
    EXPECT_TRUE(gone.expired());
}

} // namespace
