// Events of the component's own threads reaching the page's callback object, queued to the
// main thread within the event buffer depth.

#include "PageFixture.h"

#include <chrono>

namespace {

// Each test drives the one site made in SetUp over the Fake bundle and reads what reached the page
// through callbacks("externalEvent").
class EventsTest : public PageFixture
{
protected:
    void SetUp() override
    {
        PageFixture::SetUp();
        folder.add("Fake.bundle", FAKE_COMPONENT_PATH);
        s = site();
    }

    // Pumps until the callback object has seen this many events, or a generous deadline.
    std::vector<PageObject::Call> pumpEvents(std::size_t count)
    {
        // Sleeps 1 ms only when a pump dispatched nothing, so the loop does not spin. On timeout
        // it returns the short list, and the caller's size assertion reports it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (callbacks("externalEvent").size() < count && std::chrono::steady_clock::now() < deadline) {
            if (browser.pump() == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return callbacks("externalEvent");
    }

    // Gives "?" when a call did not carry three arguments, so the comparison fails instead of
    // indexing past the end.
    std::string eventData(const PageObject::Call& c) { return c.args.size() == 3 ? c.args[2].s : "?"; }

    NPObject* s = nullptr;
};

TEST_F(EventsTest, EventsFromTheComponentThreadArriveInOrderOnTheMainThread)
{
    EXPECT_EQ("", callExt(s, "Events", {Val::integer(1000), Val::integer(0), Val::integer(0)}));
    const std::vector<PageObject::Call> events = pumpEvents(1000);
    ASSERT_EQ(1000u, events.size());
    // The data must run 0, 1, 2 and on with no gap or reordering, and each callback must have run
    // on the thread running the test.
    for (std::size_t i = 0; i < events.size(); ++i) {
        ASSERT_EQ(std::to_string(i), eventData(events[i]));
        EXPECT_EQ(Val::text("Fake"), events[i].args[0]);
        EXPECT_EQ(Val::text("Event"), events[i].args[1]);
        EXPECT_EQ(std::this_thread::get_id(), events[i].thread);
    }
}

TEST_F(EventsTest, QueuedEventsBeyondTheBufferDepthAreDropped)
{
    Val depth;
    EXPECT_EQ("", callExt(s, "Connection", {Val::text("SetEventBufferDepth"), Val::integer(1), Val()}));
    EXPECT_EQ("", callExt(s, "Connection", {Val::text("GetEventBufferDepth"), Val(), Val()}, &depth));
    EXPECT_EQ(Val::integer(1), depth);
    for (const char* data : {"1", "2"})
        EXPECT_EQ("", callExt(s, "Connection", {Val::text("ExternalEvent"), Val::text("Barcode"), Val::text(data)}));
    // With depth 1, the two events queued before pumping give one dispatch, and the one kept is
    // "1": the later "2" is dropped, not the earlier.
    EXPECT_EQ(1, browser.pump());
    EXPECT_EQ("", callExt(s, "Connection", {Val::text("ExternalEvent"), Val::text("Barcode"), Val::text("3")}));
    EXPECT_EQ(1, browser.pump());
    const std::vector<PageObject::Call> events = callbacks("externalEvent");
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ("1", eventData(events[0]));
    EXPECT_EQ("3", eventData(events[1]));
}

TEST_F(EventsTest, DoneInTheMiddleOfABurst)
{
    EXPECT_EQ("", callExt(s, "Events", {Val::integer(100000), Val::integer(0), Val::integer(0)}));
    pumpEvents(10);
    EXPECT_EQ("", call(s, "done", {}));
    browser.pump();
    const std::vector<PageObject::Call> events = callbacks("externalEvent");
    // At least the ten pumped before done have arrived, and whatever arrived is still a gapless
    // run from 0.
    EXPECT_GE(events.size(), 10u);
    for (std::size_t i = 0; i < events.size(); ++i)
        ASSERT_EQ(std::to_string(i), eventData(events[i]));
    // Nothing arrives once the component is gone.
    EXPECT_EQ(0, browser.pump());
}

TEST_F(EventsTest, EventsQueuedForAPageThatWentAreDropped)
{
    EXPECT_EQ("", callExt(s, "Events", {Val::integer(2000), Val::integer(0), Val::integer(0)}));
    pumpEvents(1);
    const std::size_t before = callbacks("externalEvent").size();
    closePage();
    // Events still queued when the page closed never reach its callback object.
    EXPECT_EQ(before, callbacks("externalEvent").size());
}

} // namespace
