// Calls queued from any thread to the browser's main thread.

#include "Browser.h"
#include "CNPObject.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// The fixture gives each test a started browser and a callback page object that records the calls
// reaching it; the tests queue calls to that object through CNPObject and inspect the record.
class AsynchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The browser is started with the plug-in's entry points before the callback object is
        // made from it.
        browser.start(NP_GetEntryPoints, NP_Initialize);
        callback = browser.makeCallbackObject();
    }
    void TearDown() override
    {
        // The pump first runs whatever a test left queued, so the queue length checked next counts
        // only calls that were neither run nor dropped.
        browser.pump();
        // Some tests lower this static queue limit; restoring it keeps a small limit from dropping
        // calls in later tests.
        AsynchCall::_maxAsynchCallsQueueLen = 100000;
        EXPECT_EQ(0, AsynchCall::_asynchCallsQueueLen.load());
        // The callback is released only after the pump, so no queued call still reaches it;
        // liveBlocks must then be zero, so no browser memory from the test is left.
        browser.release(callback);
        EXPECT_EQ(0u, browser.liveBlocks());
    }

    Browser browser;
    PageObject* callback = nullptr;
};

TEST_F(AsynchTest, AFullQueueDropsTheCallUntilTheMainThreadRunsOne)
{
    CNPObject wrapper(nullptr, callback);
    // With room for one call, "first" fills the queue and "second" is dropped instead of waiting.
    // Once the pump empties the queue, "third" fits, so the record holds "first" and then "third".
    AsynchCall::_maxAsynchCallsQueueLen = 1;
    wrapper.asynchInvoke("setStatusLine", {std::string("first")});
    wrapper.asynchInvoke("setStatusLine", {std::string("second")});
    EXPECT_EQ(1u, browser.queued());
    EXPECT_EQ(1, browser.pump());
    wrapper.asynchInvoke("setStatusLine", {std::string("third")});
    EXPECT_EQ(1, browser.pump());
    ASSERT_EQ(2u, callback->calls.size());
    EXPECT_EQ(Val::text("first"), callback->calls[0].args[0]);
    EXPECT_EQ(Val::text("third"), callback->calls[1].args[0]);
}

TEST_F(AsynchTest, ACallWhoseHolderLetGoIsDropped)
{
    {
        CNPObject wrapper(nullptr, callback);
        // The wrapper is destroyed while its call is still queued. The pump still takes that item,
        // but nothing reaches the callback.
        wrapper.asynchInvoke("resetStatusLine");
    }
    EXPECT_EQ(1, browser.pump());
    EXPECT_TRUE(callback->calls.empty());
    // A default-made wrapper holds no object, so asynchInvoke queues nothing at all.
    CNPObject empty;
    empty.asynchInvoke("resetStatusLine");
    EXPECT_EQ(0u, browser.queued());
}

TEST_F(AsynchTest, ValuesOfEveryKindArrive)
{
    CNPObject wrapper(nullptr, callback);
    // The method answers with a text, so the returned value must be freed too; TearDown's
    // liveBlocks check fails if it is not.
    callback->methods["mixed"] = [](const std::vector<Val>&) { return Val::text("answer released"); };
    // A bool, an int, a double, an empty text and a non-ASCII text must each arrive as the
    // matching Val kind.
    wrapper.asynchInvoke("mixed", {true, 5, 0.5, std::string(), std::string("Штрихкод")});
    browser.pump();
    ASSERT_EQ(1u, callback->calls.size());
    EXPECT_EQ((std::vector<Val>{Val::boolean(true), Val::integer(5), Val::number(0.5), Val::text(""),
                                Val::text("Штрихкод")}),
              callback->calls[0].args);
}

TEST_F(AsynchTest, EventsFromAnotherThreadReachTheMainThreadInOrder)
{
    CNPObject wrapper(nullptr, callback);
    const int count = 1000;
    // The device thread sends 1000 events while this thread pumps until half have arrived, so
    // queueing and running overlap.
    std::thread device([&] {
        for (int i = 0; i < count; ++i)
            wrapper.asynchInvoke("externalEvent",
                                 {std::string("dev"), std::string("Barcode"), std::to_string(i)});
    });
    // The main thread keeps running what arrives while the device thread sends.
    while (callback->calls.size() < static_cast<std::size_t>(count) / 2)
        browser.pump();
    device.join();
    browser.pump();
    ASSERT_EQ(static_cast<std::size_t>(count), callback->calls.size());
    for (int i = 0; i < count; ++i) {
        // Argument 2 carries the index, so the order of arrival must equal the order sent, and
        // each call must run on this test's thread.
        EXPECT_EQ(Val::text(std::to_string(i)), callback->calls[i].args[2]);
        EXPECT_EQ(std::this_thread::get_id(), callback->calls[i].thread);
    }
}

// Off the main thread the browser may only be asked to queue: a method never named before and
// texts, the empty one included, wait in the plug-in's own memory until the main thread.
TEST_F(AsynchTest, QueueingFromAnotherThreadAsksTheBrowserNothingElse)
{
    CNPObject wrapper(nullptr, callback);
    callback->methods["neverNamedBefore"] = [](const std::vector<Val>&) { return Val(); };
    std::thread([&] { wrapper.asynchInvoke("neverNamedBefore", {std::string(), std::string("text")}); }).join();
    // takeOffThreadCalls lists browser functions called off the main thread; an empty list shows
    // that queueing called none.
    EXPECT_EQ(std::vector<std::string>(), browser.takeOffThreadCalls());
    EXPECT_EQ(1u, browser.queued());
    // No browser blocks are live while the call waits, so the name and texts are held in plug-in
    // memory until the pump.
    EXPECT_EQ(0u, browser.liveBlocks());
    browser.pump();
    ASSERT_EQ(1u, callback->calls.size());
    EXPECT_EQ((std::vector<Val>{Val::text(""), Val::text("text")}), callback->calls[0].args);
}

// The browser runs the queued call from its C code: a failure there must stay in the plug-in.
TEST_F(AsynchTest, AFailedAllocationOnTheMainThreadDropsTheQueuedCall)
{
    CNPObject wrapper(nullptr, callback);
    for (const std::vector<AsynchValue>& args : {std::vector<AsynchValue>{std::string("busy")},
                                                 std::vector<AsynchValue>{1, std::string(), 2.5}}) {
        wrapper.asynchInvoke("setStatusLine", args);
        // Allocations fail only after the call is queued, so only the conversion made during the
        // pump fails.
        browser.failAllocations(true);
        testing::internal::CaptureStdout();
        EXPECT_EQ(1, browser.pump());
        const std::string logged = testing::internal::GetCapturedStdout();
        browser.failAllocations(false);
        EXPECT_NE(std::string::npos, logged.find("Out of memory")) << logged;
        EXPECT_TRUE(callback->calls.empty());
        // The counter must go down even though the call never ran; otherwise dropped calls would
        // slowly fill the queue.
        EXPECT_EQ(0, AsynchCall::_asynchCallsQueueLen.load()) << "the dropped call is no longer counted";
        EXPECT_EQ(0u, browser.liveBlocks());
    }
    // With allocations restored, a new call runs normally, so the failed attempts left nothing
    // behind.
    wrapper.asynchInvoke("setStatusLine", {std::string("later")});
    EXPECT_EQ(1, browser.pump());
    ASSERT_EQ(1u, callback->calls.size());
    EXPECT_EQ(Val::text("later"), callback->calls[0].args[0]);
}

TEST_F(AsynchTest, LettingGoMidBurstDropsTheRest)
{
    // The wrapper is heap-held so both threads use one object, and it is still usable after clear.
    auto wrapper = std::make_unique<CNPObject>(nullptr, callback);
    std::atomic<bool> stop{false};
    std::thread device([&] {
        for (int i = 0; i < 2000 && !stop; ++i)
            wrapper->asynchInvoke("externalEvent", {std::string("dev"), std::string("Barcode"), std::to_string(i)});
    });
    // At least ten calls must arrive first, so the clear lands in the middle of the burst.
    while (callback->calls.size() < 10)
        browser.pump();
    // The holder clears on the main thread while the device thread still sends.
    wrapper->clear();
    stop = true;
    device.join();
    // This runs what was queued before the clear, and the count that follows is the baseline.
    browser.pump();
    const std::size_t seen = callback->calls.size();
    // After clear, a new call must reach nothing; the count must not move.
    wrapper->asynchInvoke("externalEvent", {std::string("late")});
    browser.pump();
    EXPECT_EQ(seen, callback->calls.size());
}

} // namespace
