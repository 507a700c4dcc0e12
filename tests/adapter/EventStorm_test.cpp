// External events from the component's own thread while the page calls, disconnects,
// destroys the site or quits: frames stay whole, events keep their order, and nothing of a
// site comes after it has let its component go.

#include "ComponentHost.h"

#include <gtest/gtest.h>

namespace {

// Each test starts the host with the "fake" component in SetUp and ends with quit(), whose
// returned frames are the ones still unread.
class EventStorm : public ::testing::Test
{
protected:
    void SetUp() override { m_host.start(); }

    // Starts an endless stream and waits for its first events.
    void startStream()
    {
        m_host.send(m_host.callMessage("callExt", jsonArray({"Events", 100000000, 0, 20}), 1u));
        int events = 0;
        bool answered = false;
        // Events and the answer to call 1 may come in any order, so the loop runs until both 20
        // events have been counted and a type 3 frame has arrived.
        while (events < 20 || !answered) {
            const Message m = m_host.read();
            ASSERT_EQ(m.kind, Frame::Text) << "the stream stalled";
            ASSERT_TRUE(m.errors.empty()) << m.errors.front();
            // An event's third parameter is its running count as text, so the first must be "0",
            // the next "1", and so on.
            if (isExternalEvent(m))
                EXPECT_EQ(m.value["params"][2].asString(), std::to_string(events++));
            else
                answered = m.value["type"].asInt() == 3;
        }
    }

    ComponentHost m_host{"fake"};
};

TEST_F(EventStorm, EventsDuringCallsArriveWholeAndInOrder)
{
    constexpr int kEvents = 1000, kCalls = 200;
    // The stream and all 200 TypeOf calls are sent before anything is read, so the answers must
    // come through while events are still being sent.
    m_host.send(m_host.callMessage("callExt", jsonArray({"Events", kEvents, 0, 50}), 1u));
    for (int i = 0; i < kCalls; ++i)
        m_host.send(m_host.callMessage("callExt", jsonArray({"TypeOf", i}), 100u + i));

    int events = 0, answers = 0;
    bool started = false;
    while (events < kEvents || answers < kCalls || !started) {
        const Message m = m_host.read();
        ASSERT_EQ(m.kind, Frame::Text) << events << " events and " << answers << " answers arrived";
        ASSERT_TRUE(m.errors.empty()) << m.errors.front();
        if (isExternalEvent(m)) {
            // Comparing the whole params array catches any event that arrives split, merged or out
            // of place.
            ASSERT_EQ(m.value["params"], jsonArray({"Fake", "Event", std::to_string(events)}));
            ++events;
            continue;
        }
        ASSERT_EQ(m.value["type"].asInt(), 3) << m.text;
        // The stream's own answer (query 1) can arrive at any point among the events; it only sets
        // started.
        if (m.value["query_id"].asUInt() == 1u) {
            started = true;
            continue;
        }
        // The TypeOf answers must come in the order sent: query 100 first, then 101, and so on up
        // to 299.
        EXPECT_EQ(m.value["query_id"].asUInt(), 100u + answers);
        EXPECT_EQ(m.value["retVal"].asString(), "3");
        ++answers;
    }
    EXPECT_EQ(m_host.quit().size(), 0u);
}

TEST_F(EventStorm, NoEventOfASiteAfterItsDone)
{
    startStream();
    m_host.send(m_host.callMessage("done", jsonArray({}), 9u));
    // Until done (query 9) is answered, only events may arrive; afterwards not even one may.
    for (Message m = m_host.read(); !(m.value["type"].asInt() == 3 && m.value["query_id"].asUInt() == 9u);
         m = m_host.read()) {
        ASSERT_EQ(m.kind, Frame::Text) << "done was not answered";
        ASSERT_TRUE(isExternalEvent(m)) << m.text;
    }
    EXPECT_EQ(m_host.readUntilDescribed().size(), 0u) << "an event after done";
    const Message m = m_host.call("callExt", jsonArray({"None"}));
    EXPECT_EQ(m.value["error_descr"].asString(), "Method not found") << m.text;
    EXPECT_EQ(m_host.quit().size(), 0u);
}

TEST_F(EventStorm, DestroyingAStreamingSiteStopsItsComponent)
{
    startStream();
    for (const Message& m : m_host.destroySite())
        EXPECT_TRUE(isExternalEvent(m)) << m.text;
    EXPECT_EQ(m_host.readUntilDescribed().size(), 0u) << "an event after the site was destroyed";
    EXPECT_EQ(m_host.quit().size(), 0u);
    const std::string journal = m_host.folder().journal();
    // The last 19 characters are "Done\n" (5) plus "DestroyObject\n" (14), so the journal must end
    // with Done followed by DestroyObject.
    EXPECT_EQ(journal.substr(journal.size() - 19), "Done\nDestroyObject\n") << journal;
}

TEST_F(EventStorm, QuitWhileStreamingEndsCleanly)
{
    startStream();
    Json::Value quit(Json::objectValue);
    // Quit (type 12) is sent while events are still flowing; quit() then accepts only events
    // before the end of output.
    quit["type"] = 12;
    m_host.send(quit);
    for (const Message& m : m_host.quit())
        EXPECT_TRUE(isExternalEvent(m)) << m.text;
}

} // namespace
