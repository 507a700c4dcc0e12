// The rule every site of a component keeps: an end asked while a thread is inside a call into the
// component runs once that thread's outermost call into it has returned. Calls of another thread,
// or into another component, hold nothing back.

#include "ComponentCalls.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

TEST(ComponentCalls, AnEndWaitsForTheOutermostCallOfItsThreadIntoItsComponent)
{
    // Each case gets a fresh component's calls and an empty list of notes from the loop below, so
    // no case sees another's scopes or ends.
    struct Case
    {
        // The name is passed to SCOPED_TRACE, so a failed expectation reports which case it came
        // from.
        const char* name;
        // Runs the case, noting in order what happened; the notes expected.
        std::function<void(const std::shared_ptr<ComponentCalls>& calls, std::vector<std::string>& notes)> run;
        // The whole vector is compared to the notes, so both the order and the count of the notes
        // must match.
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"inside nested calls",
         [](const std::shared_ptr<ComponentCalls>& calls, std::vector<std::string>& notes) {
             {
                 // Two scopes of the same thread nest here. The end asked at depth two is held
                 // past the inner scope's return and runs as the outer scope is destroyed, so
                 // "end" falls between the two notes.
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
             // No scope is open, so the first end runs at once. The second end is asked before the
             // first one notes anything, yet it is expected after "first end". An end asked while
             // an end is running waits for that running end to finish.
             calls->afterCalls([&] {
                 calls->afterCalls([&] { notes.push_back("second end"); });
                 notes.push_back("first end");
             });
         },
         {"first end", "second end"}},
        {"the outer call leaves by an exception",
         [](const std::shared_ptr<ComponentCalls>& calls, std::vector<std::string>& notes) {
             // The scope is destroyed while the exception unwinds, before the handler runs, so the
             // end it held is expected before "caught".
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
             // This scope counts only for this thread, so it holds back nothing asked on the
             // thread started below.
             const ComponentCalls::Scope outer(calls);
             std::thread([&] {
                 // The new thread is not inside any call, although this thread is. Its end
                 // therefore runs at once on that thread, before join returns and "joined" is
                 // noted.
                 EXPECT_FALSE(calls->inside());
                 calls->afterCalls([&] { notes.push_back("end on its own thread"); });
             }).join();
             notes.push_back("joined");
         },
         {"end on its own thread", "joined"}},
        {"inside a call into another component",
         [](const std::shared_ptr<ComponentCalls>& calls, std::vector<std::string>& notes) {
             // The open scope is into the component named "another", so an end asked of `calls` is
             // not held and runs before the next note.
             const ComponentCalls::Scope outer(ComponentCalls::of(u"another"));
             calls->afterCalls([&] { notes.push_back("end"); });
             notes.push_back("after the end");
         },
         {"end", "after the end"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case's scopes have closed by the time this pointer goes at the end of the
        // iteration. SitesOfOneComponentShareItsCallsWhileAnyHoldsThem shows that the instance is
        // then gone, so the next case starts from new calls.
        const std::shared_ptr<ComponentCalls> calls = ComponentCalls::of(u"component");
        std::vector<std::string> notes;
        c.run(calls, notes);
        EXPECT_EQ(c.expected, notes);
        // This checks that every case leaves the thread outside the component, including the case
        // whose scope ends by an exception.
        EXPECT_FALSE(calls->inside());
    }
}

// Notes when it goes, as a host held by a step is let go.
struct Note
{
    // Only a reference to the notes is kept, so the vector must outlive every Note made from it.
    Note(std::vector<std::string>& notes, std::string text) : notes(notes), text(std::move(text)) {}
    // The text is recorded when the last shared_ptr to the Note goes. Put in a step's captures,
    // this marks when that step is let go.
    ~Note() { notes.push_back(text); }
    std::vector<std::string>& notes;
    const std::string text;
};

// The component's own call asks an end, which it leaves for the thread's loop.
void firstEndLeftForTheLoop(const std::shared_ptr<ComponentCalls>& calls, const ComponentCalls::AskLoop& loop,
                            std::vector<std::string>& notes)
{
    // This Callback is destroyed as the function returns. The end is left for the loop, and the
    // loop is asked once, so the caller sees "loop asked" and nothing yet from the end.
    const ComponentCalls::Callback byComponent(calls, loop);
    calls->afterCalls([&notes] { notes.push_back("first end"); });
}

// A call the component makes into its host (from a timer of its own on the page's thread) is still
// followed by the component's own code once it returns: what was asked inside it runs from the
// thread's loop, never as the call returns, unless a call into the component holds it.
TEST(ComponentCalls, AnEndAskedInsideTheComponentsOwnCallWaitsForTheThreadsLoop)
{
    struct Case
    {
        const char* name;
        // Runs the case with a loop that notes when it is asked (and answers whether it can be);
        // the notes expected.
        std::function<void(const std::shared_ptr<ComponentCalls>& calls, const ComponentCalls::AskLoop& loop,
                           std::vector<std::string>& notes)>
            run;
        // This is what the loop lambda returns when asked. The false cases expect the left ends to
        // run at the end of this thread's next call into the component instead.
        bool loopAnswers;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"asked in the component's call, run by the loop",
         [](const std::shared_ptr<ComponentCalls>& calls, const ComponentCalls::AskLoop& loop,
            std::vector<std::string>& notes) {
             {
                 // An end asked inside the component's own call does not run as the Callback ends.
                 // The loop is asked at that point, and the end runs only when runLeft turns this
                 // thread's loop.
                 const ComponentCalls::Callback byComponent(calls, loop);
                 calls->afterCalls([&] { notes.push_back("end"); });
             }
             notes.push_back("the component's code goes on");
             ComponentCalls::runLeft();
         },
         true, {"loop asked", "the component's code goes on", "end"}},
        {"asked in a call of the page's inside the component's own",
         [](const std::shared_ptr<ComponentCalls>& calls, const ComponentCalls::AskLoop& loop,
            std::vector<std::string>& notes) {
             {
                 // The loop is asked only when the Callback ends, not when the inner page scope
                 // returns. So "page call returned" comes before "loop asked", even though the end
                 // was asked inside the page's scope.
                 const ComponentCalls::Callback byComponent(calls, loop);
                 {
                     const ComponentCalls::Scope pageCall(calls);
                     calls->afterCalls([&] { notes.push_back("end"); });
                 }
                 notes.push_back("page call returned");
             }
             ComponentCalls::runLeft();
         },
         true, {"page call returned", "loop asked", "end"}},
        {"the component's call inside a call of the page's",
         [](const std::shared_ptr<ComponentCalls>& calls, const ComponentCalls::AskLoop& loop,
            std::vector<std::string>& notes) {
             {
                 // The outer page scope holds the end until it returns. The loop is never asked,
                 // and the end runs after the Callback but before the page scope ends.
                 const ComponentCalls::Scope pageCall(calls);
                 {
                     const ComponentCalls::Callback byComponent(calls, loop);
                     calls->afterCalls([&] { notes.push_back("end"); });
                 }
                 notes.push_back("component's call returned");
             }
             notes.push_back("page call returned");
         },
         true, {"component's call returned", "end", "page call returned"}},
        {"the loop turning inside a call hands them to it",
         [](const std::shared_ptr<ComponentCalls>& calls, const ComponentCalls::AskLoop& loop,
            std::vector<std::string>& notes) {
             {
                 const ComponentCalls::Callback byComponent(calls, loop);
                 calls->afterCalls([&] { notes.push_back("end"); });
             }
             {
                 const ComponentCalls::Scope pageCall(calls);
                 // runLeft, turned inside an open scope, does not run the left end there. It hands
                 // the end to that scope, which runs it as it returns, after "loop turned inside".
                 ComponentCalls::runLeft();
                 notes.push_back("loop turned inside");
             }
         },
         true, {"loop asked", "loop turned inside", "end"}},
        {"a loop that cannot be asked: the next call's end",
         [](const std::shared_ptr<ComponentCalls>& calls, const ComponentCalls::AskLoop& loop,
            std::vector<std::string>& notes) {
             {
                 // The loop answers false here. The end is still left, and it runs when the next
                 // page call into the same component returns, after "next call".
                 const ComponentCalls::Callback byComponent(calls, loop);
                 calls->afterCalls([&] { notes.push_back("end"); });
             }
             notes.push_back("the component's code goes on");
             {
                 const ComponentCalls::Scope pageCall(calls);
                 notes.push_back("next call");
             }
         },
         false, {"loop asked", "the component's code goes on", "next call", "end"}},
        {"asked twice before the loop turns: asked once, run in order",
         [](const std::shared_ptr<ComponentCalls>& calls, const ComponentCalls::AskLoop& loop,
            std::vector<std::string>& notes) {
             for (const char* end : {"first end", "second end"}) {
                 // A new Callback is made for each end, yet the expectation has the loop asked
                 // only once, and runLeft runs both ends in the order asked.
                 const ComponentCalls::Callback byComponent(calls, loop);
                 calls->afterCalls([&notes, end] { notes.push_back(end); });
             }
             ComponentCalls::runLeft();
         },
         true, {"loop asked", "first end", "second end"}},
        // A site initialised anew with another component lets go of this one inside its call: what
        // waits for the loop (the end of the host it let go) must neither go nor run before.
        {"the last holder lets go before the loop turns",
         [](const std::shared_ptr<ComponentCalls>&, const ComponentCalls::AskLoop& loop,
            std::vector<std::string>& notes) {
             {
                 // `held` is the only pointer the case keeps to this instance, and it is reset
                 // inside the Callback. The expectation shows the left end still runs from the
                 // loop, and that the Note captured by the end goes only after that end has run.
                 std::shared_ptr<ComponentCalls> held = ComponentCalls::of(u"held by one site");
                 const ComponentCalls::Callback byComponent(held, loop);
                 const std::shared_ptr<Note> host = std::make_shared<Note>(notes, "host let go");
                 held->afterCalls([&notes, host] { notes.push_back("end"); });
                 held.reset();
             }
             notes.push_back("the component's code goes on");
             ComponentCalls::runLeft();
         },
         true, {"loop asked", "the component's code goes on", "end", "host let go"}},
        {"a step that throws leaves the others to run",
         [](const std::shared_ptr<ComponentCalls>& calls, const ComponentCalls::AskLoop& loop,
            std::vector<std::string>& notes) {
             {
                 const ComponentCalls::Callback byComponent(calls, loop);
                 // The throwing step leaves no note, yet the end asked after it still runs. The
                 // exception does not leave runLeft, or the case would fail.
                 calls->afterCalls([] { throw std::runtime_error("refused"); });
                 calls->afterCalls([&] { notes.push_back("end"); });
             }
             ComponentCalls::runLeft();
         },
         true, {"loop asked", "end"}},
        // Ends run in the order asked: one the page asks before the loop has turned, in its next
        // call into the component, waits for the loop behind the one left there.
        {"asked in the page's next call: behind them, from the loop",
         [](const std::shared_ptr<ComponentCalls>& calls, const ComponentCalls::AskLoop& loop,
            std::vector<std::string>& notes) {
             firstEndLeftForTheLoop(calls, loop, notes);
             {
                 const ComponentCalls::Scope pageCall(calls);
                 // These ends are asked in the page's next call while the first end still waits
                 // for the loop. They queue behind it: the page scope's return runs none of them,
                 // and runLeft runs them in order, with the throwing one dropped.
                 calls->afterCalls([] { throw std::runtime_error("refused"); });
                 calls->afterCalls([&] { notes.push_back("second end"); });
             }
             notes.push_back("page call returned");
             ComponentCalls::runLeft();
         },
         true, {"loop asked", "page call returned", "first end", "second end"}},
        {"a loop that cannot be asked: the next call's end runs them first",
         [](const std::shared_ptr<ComponentCalls>& calls, const ComponentCalls::AskLoop& loop,
            std::vector<std::string>& notes) {
             // With a loop that cannot be asked, the next page call's return runs the waiting
             // first end and then the end asked in that call, all before "page call returned".
             firstEndLeftForTheLoop(calls, loop, notes);
             {
                 const ComponentCalls::Scope pageCall(calls);
                 calls->afterCalls([&] { notes.push_back("second end"); });
             }
             notes.push_back("page call returned");
         },
         false, {"loop asked", "first end", "second end", "page call returned"}},
        {"the loop turning inside the next call: them first, at its end",
         [](const std::shared_ptr<ComponentCalls>& calls, const ComponentCalls::AskLoop& loop,
            std::vector<std::string>& notes) {
             firstEndLeftForTheLoop(calls, loop, notes);
             {
                 const ComponentCalls::Scope pageCall(calls);
                 calls->afterCalls([&] { notes.push_back("second end"); });
                 // runLeft inside the page's call hands the waiting first end to that call. Both
                 // ends then run in order as the scope returns.
                 ComponentCalls::runLeft();
                 notes.push_back("loop turned inside");
             }
         },
         true, {"loop asked", "loop turned inside", "first end", "second end"}},
        {"a step that asks for another: behind those asked before it",
         [](const std::shared_ptr<ComponentCalls>& calls, const ComponentCalls::AskLoop& loop,
            std::vector<std::string>& notes) {
             {
                 const ComponentCalls::Callback byComponent(calls, loop);
                 calls->afterCalls([&] {
                     notes.push_back("first end");
                     // This end is asked while the loop runs the first end, so it queues behind
                     // "second end", which was asked earlier.
                     calls->afterCalls([&] { notes.push_back("asked by the first end"); });
                 });
                 calls->afterCalls([&] { notes.push_back("second end"); });
             }
             ComponentCalls::runLeft();
         },
         true, {"loop asked", "first end", "second end", "asked by the first end"}},
        {"the last holder lets go after the page's next call asked an end",
         [](const std::shared_ptr<ComponentCalls>&, const ComponentCalls::AskLoop& loop,
            std::vector<std::string>& notes) {
             {
                 std::shared_ptr<ComponentCalls> held = ComponentCalls::of(u"held by one site");
                 firstEndLeftForTheLoop(held, loop, notes);
                 // The page's scope opens after the component's own call has left the first end
                 // for the loop. The expectation has both ends wait for runLeft, and the Note
                 // captured by the second end is let go last, after both have run.
                 const ComponentCalls::Scope pageCall(held);
                 const std::shared_ptr<Note> host = std::make_shared<Note>(notes, "host let go");
                 held->afterCalls([&notes, host] { notes.push_back("second end"); });
                 held.reset();
             }
             notes.push_back("the component's code goes on");
             ComponentCalls::runLeft();
         },
         true, {"loop asked", "the component's code goes on", "first end", "second end", "host let go"}},
        {"another thread's call, or another component's, is not held behind them",
         [](const std::shared_ptr<ComponentCalls>& calls, const ComponentCalls::AskLoop& loop,
            std::vector<std::string>& notes) {
             firstEndLeftForTheLoop(calls, loop, notes);
             // The other thread's call into the component runs its own end as it returns, and so
             // does a call into another component on this thread. The first end still waits for
             // this thread's loop.
             std::thread([&] {
                 const ComponentCalls::Scope pageCall(calls);
                 calls->afterCalls([&] { notes.push_back("the other thread's end"); });
             }).join();
             {
                 const std::shared_ptr<ComponentCalls> another = ComponentCalls::of(u"another");
                 const ComponentCalls::Scope pageCall(another);
                 another->afterCalls([&] { notes.push_back("another component's end"); });
             }
             ComponentCalls::runLeft();
         },
         true, {"loop asked", "the other thread's end", "another component's end", "first end"}},
        {"another thread's loop does not run them",
         [](const std::shared_ptr<ComponentCalls>& calls, const ComponentCalls::AskLoop& loop,
            std::vector<std::string>& notes) {
             {
                 const ComponentCalls::Callback byComponent(calls, loop);
                 calls->afterCalls([&] { notes.push_back("end"); });
             }
             // runLeft on another thread finds nothing that this thread left, so "end" runs only
             // from this thread's own runLeft.
             std::thread([] { ComponentCalls::runLeft(); }).join();
             notes.push_back("other loop turned");
             ComponentCalls::runLeft();
         },
         true, {"loop asked", "other loop turned", "end"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<ComponentCalls> calls = ComponentCalls::of(u"component");
        std::vector<std::string> notes;
        const bool answers = c.loopAnswers;
        // `answers` is captured by value from the case, and `notes` by reference, so each ask is
        // recorded in the same list the case checks.
        const ComponentCalls::AskLoop loop = [&notes, answers] {
            notes.push_back("loop asked");
            return answers;
        };
        c.run(calls, loop, notes);
        EXPECT_EQ(c.expected, notes);
        EXPECT_FALSE(calls->inside());
    }
}

// Two page threads (two tabs) each leave an end of one component for their loop, and its last
// holder lets go: each thread's loop runs its own end, whichever turns first.
TEST(ComponentCalls, StepsLeftOnTwoThreadsEachRunOnTheirOwnLoop)
{
    std::mutex mutex;
    std::vector<std::string> notes;
    // Both threads push notes, so each push is made under the mutex.
    const auto note = [&](const char* text) {
        std::lock_guard<std::mutex> lock(mutex);
        notes.push_back(text);
    };
    // This loop always answers and notes nothing, so only the ends and this thread's turn show in
    // the expected order.
    const ComponentCalls::AskLoop loop = [] { return true; };
    std::shared_ptr<ComponentCalls> held = ComponentCalls::of(u"held by sites on two threads");
    std::promise<void> otherLeft, otherTurns;
    // The other thread holds its own copy of the pointer. It leaves its end and releases that
    // copy, then signals and blocks until this thread has turned its own loop.
    std::thread other([&, calls = held]() mutable {
        {
            const ComponentCalls::Callback byComponent(calls, loop);
            calls->afterCalls([&] { note("the other thread's end"); });
        }
        calls.reset();
        otherLeft.set_value();
        otherTurns.get_future().wait();
        ComponentCalls::runLeft();
    });
    // Waiting here makes the other thread's end already left by the time this thread releases the
    // last holder.
    otherLeft.get_future().wait();
    {
        const ComponentCalls::Callback byComponent(held, loop);
        held->afterCalls([&] { note("this thread's end"); });
        // The other thread's copy is already released, so this reset lets go of the last holder
        // while both threads have ends waiting.
        held.reset();
    }
    // Only this thread's end runs here. The other thread's end is expected after "this loop
    // turned", when that thread turns its own loop.
    ComponentCalls::runLeft();
    note("this loop turned");
    otherTurns.set_value();
    other.join();
    EXPECT_EQ((std::vector<std::string>{"this thread's end", "this loop turned", "the other thread's end"}), notes);
}

TEST(ComponentCalls, SitesOfOneComponentShareItsCallsWhileAnyHoldsThem)
{
    std::shared_ptr<ComponentCalls> first = ComponentCalls::of(u"component");
    // While `first` is held, looking up the same name gives back the same instance, and a
    // different name gives a different one.
    EXPECT_EQ(first, ComponentCalls::of(u"component"));
    EXPECT_NE(first, ComponentCalls::of(u"another"));
    {
        const ComponentCalls::Scope inCall(first);
        // Being inside is shared by every lookup of the same name, and it does not count for
        // another name.
        EXPECT_TRUE(ComponentCalls::of(u"component")->inside());
        EXPECT_FALSE(ComponentCalls::of(u"another")->inside());
    }
    const std::weak_ptr<ComponentCalls> gone = first;
    first.reset();
    // The temporaries returned by the lookups above are already gone. Once `first` is reset
    // nothing holds the instance, so the lookup table does not keep it alive.
    EXPECT_TRUE(gone.expired());
}

} // namespace
