#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "PGlobalKeyEventsQueue.h"

namespace {

PKeyMSG key(unsigned n)
{
    PKeyMSG msg{};
    msg.flags = PKeyMSG::KeyDown;
    msg.keycode = static_cast<std::uint8_t>(n);
    msg.timestamp = n;
    return msg;
}

class KeyEventsQueueTest : public ::testing::Test
{
protected:
    void SetUp() override { PGlobalKeyEventsQueue::deinitialize(); }
    void TearDown() override { PGlobalKeyEventsQueue::deinitialize(); }
};

TEST_F(KeyEventsQueueTest, WithoutQueueEverythingGivesItsEmptyAnswer)
{
    EXPECT_FALSE(PGlobalKeyEventsQueue::isInitialized());
    EXPECT_EQ(PGlobalKeyEventsQueue::type(), -1);
    EXPECT_FALSE(PGlobalKeyEventsQueue::addMessage(key(1)));
    EXPECT_EQ(PGlobalKeyEventsQueue::popMessage().keycode, 0);
    EXPECT_TRUE(PGlobalKeyEventsQueue::popMessages().empty());
    EXPECT_EQ(PGlobalKeyEventsQueue::mapMSG(key(1)), -1);
    EXPECT_TRUE(PGlobalKeyEventsQueue::mapMSGS(nullptr, 0).empty());
    PGlobalKeyEventsQueue::registerHID(PString("kbd"));
    EXPECT_FALSE(PGlobalKeyEventsQueue::isHIDRegistred(PString("kbd")));
    EXPECT_FALSE(PGlobalKeyEventsQueue::hasHIDs());
    EXPECT_TRUE(PGlobalKeyEventsQueue::deinitialize());
}

TEST_F(KeyEventsQueueTest, KeysQueuedBeforeInitializeAreDropped)
{
    PGlobalKeyEventsQueue::addMessage(key(1));
    ASSERT_TRUE(PGlobalKeyEventsQueue::initialize(0));
    EXPECT_TRUE(PGlobalKeyEventsQueue::popMessages().empty());
}

// A capture that owns something in its records releases it when the queue drops them.
TEST_F(KeyEventsQueueTest, AddMessageTellsWhetherTheRecordWasKept)
{
    ASSERT_TRUE(PGlobalKeyEventsQueue::initialize(0));
    for (unsigned i = 0; i < 1024; ++i)
        ASSERT_TRUE(PGlobalKeyEventsQueue::addMessage(key(i))) << i;
    EXPECT_FALSE(PGlobalKeyEventsQueue::addMessage(key(1)));
    PGlobalKeyEventsQueue::popMessages();
    EXPECT_TRUE(PGlobalKeyEventsQueue::addMessage(key(1)));
}

TEST_F(KeyEventsQueueTest, InitializedQueueStaysWhateverKindIsAsked)
{
    ASSERT_TRUE(PGlobalKeyEventsQueue::initialize(0));
    PGlobalKeyEventsQueue::addMessage(key(4));
    EXPECT_TRUE(PGlobalKeyEventsQueue::initialize(1));
    EXPECT_TRUE(PGlobalKeyEventsQueue::initialize(7));
    EXPECT_EQ(PGlobalKeyEventsQueue::type(), 0);
    EXPECT_EQ(PGlobalKeyEventsQueue::popMessage().keycode, 4);
}

#ifndef _WIN32
// Only the Windows build shares a queue between processes (tested with its section).
TEST_F(KeyEventsQueueTest, CrossProcessKindIsNotAvailableHere)
{
    EXPECT_FALSE(PGlobalKeyEventsQueue::initialize(1));
    EXPECT_FALSE(PGlobalKeyEventsQueue::isInitialized());
    EXPECT_EQ(PGlobalKeyEventsQueue::type(), -1);
    EXPECT_FALSE(PGlobalKeyEventsQueue::initialize(7));
}
#endif

TEST_F(KeyEventsQueueTest, ForwardsToTheInstalledQueue)
{
    ASSERT_TRUE(PGlobalKeyEventsQueue::initialize(0));
    const PKeyMSG batch[3] = {key(1), key(2), key(3)};
    PGlobalKeyEventsQueue::addMessages(batch, 3);
    EXPECT_EQ(PGlobalKeyEventsQueue::popMessage().keycode, 1);
    EXPECT_EQ(PGlobalKeyEventsQueue::popMessages().size(), 2u);

    PKeyMSG mapped = key(5);
    mapped.threadId = 12;
    EXPECT_EQ(PGlobalKeyEventsQueue::mapMSG(mapped), 0);
    EXPECT_EQ(PGlobalKeyEventsQueue::unmapMSG(0).threadId, 12u);

    const PString hid("Scanner");
    PGlobalKeyEventsQueue::registerHID(hid);
    EXPECT_TRUE(PGlobalKeyEventsQueue::hasHIDs());
    PGlobalKeyEventsQueue::addMesage(hid, key(8));
    EXPECT_EQ(PGlobalKeyEventsQueue::popMessage(hid).keycode, 8);
    EXPECT_TRUE(PGlobalKeyEventsQueue::popMessages(hid).empty());

    PGlobalKeyEventsQueue::setHidMessageFlag(true);
    EXPECT_TRUE(PGlobalKeyEventsQueue::hidMessageFlag());

    EXPECT_TRUE(PGlobalKeyEventsQueue::deinitialize());
    EXPECT_FALSE(PGlobalKeyEventsQueue::hasHIDs());
    EXPECT_FALSE(PGlobalKeyEventsQueue::hidMessageFlag());
}

TEST_F(KeyEventsQueueTest, SubscribersAreCalledAfterEachQueuing)
{
    std::vector<bool> nullEvents;
    int b = 0;
    const std::uint64_t a = PGlobalKeyEventsQueue::registerSubscriber([&](PEvent* e) { nullEvents.push_back(e == nullptr); });
    const std::uint64_t bId = PGlobalKeyEventsQueue::registerSubscriber([&](PEvent*) { ++b; });

    PGlobalKeyEventsQueue::addMessage(key(1)); // no queue: nobody is called
    EXPECT_TRUE(nullEvents.empty());

    ASSERT_TRUE(PGlobalKeyEventsQueue::initialize(0));
    PGlobalKeyEventsQueue::addMessage(key(1));
    const PKeyMSG two[2] = {key(2), key(3)};
    PGlobalKeyEventsQueue::addMessages(two, 2);
    EXPECT_EQ(nullEvents, (std::vector<bool>{true, true}));
    EXPECT_EQ(b, 2);

    PGlobalKeyEventsQueue::unregisterSubscriber(a);
    PGlobalKeyEventsQueue::unregisterSubscriber(a);
    PGlobalKeyEventsQueue::addMessage(key(4));
    EXPECT_EQ(nullEvents.size(), 2u);
    EXPECT_EQ(b, 3);
    PGlobalKeyEventsQueue::unregisterSubscriber(bId);
}

TEST_F(KeyEventsQueueTest, SubscriberIdsStayUniqueWhileRegistered)
{
    const auto none = [](PEvent*) {};
    const std::uint64_t a = PGlobalKeyEventsQueue::registerSubscriber(none);
    const std::uint64_t b = PGlobalKeyEventsQueue::registerSubscriber(none);
    EXPECT_GT(a, 0u);
    EXPECT_NE(a, b);
    PGlobalKeyEventsQueue::unregisterSubscriber(a);
    const std::uint64_t c = PGlobalKeyEventsQueue::registerSubscriber(none);
    EXPECT_NE(c, b);
    EXPECT_GT(c, 0u);
    PGlobalKeyEventsQueue::unregisterSubscriber(b);
    PGlobalKeyEventsQueue::unregisterSubscriber(c);
}

// A capture thread queues while the timer thread takes: keys arrive in capture order and
// none twice (a queue the timer lets fill drops new keys), and subscribers see every queuing.
TEST_F(KeyEventsQueueTest, CaptureAndTimerThreadsShareTheQueue)
{
    ASSERT_TRUE(PGlobalKeyEventsQueue::initialize(0));
    std::atomic<int> notified{0};
    const std::uint64_t id = PGlobalKeyEventsQueue::registerSubscriber([&](PEvent*) { ++notified; });

    const unsigned total = 20000;
    std::atomic<bool> done{false};
    std::vector<PKeyMSG> taken;
    std::thread timer([&] {
        for (;;) {
            const bool last = done.load();
            for (const PKeyMSG& m : PGlobalKeyEventsQueue::popMessages())
                taken.push_back(m);
            if (last)
                break;
            std::this_thread::yield();
        }
    });
    for (unsigned i = 0; i < total; ++i) {
        PGlobalKeyEventsQueue::addMessage(key(i));
        if (i % 512 == 511)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    done = true;
    timer.join();
    PGlobalKeyEventsQueue::unregisterSubscriber(id);

    EXPECT_EQ(notified.load(), int(total));
    ASSERT_FALSE(taken.empty());
    for (std::size_t i = 1; i < taken.size(); ++i)
        ASSERT_LT(taken[i - 1].timestamp, taken[i].timestamp);
}

// The capture's hooks use the queue on their own threads while the service's start and stop
// install and remove it: a hook that took the queue just before a stop still uses it after.
TEST_F(KeyEventsQueueTest, StartAndStopDoNotPullTheQueueFromUnderItsUsers)
{
    constexpr int kHooks = 3;
    std::atomic<bool> done{false};
    std::atomic<unsigned long> queued[kHooks] = {};
    std::vector<std::thread> hooks;
    for (int t = 0; t < kHooks; ++t)
        hooks.emplace_back([&, t] {
            while (!done) {
                if (!PGlobalKeyEventsQueue::initialize(-1))
                    continue;
                PGlobalKeyEventsQueue::hasHIDs();
                queued[t] += PGlobalKeyEventsQueue::addMessage(key(1));
                PGlobalKeyEventsQueue::addMesage(PString("scanner"), key(2));
                PGlobalKeyEventsQueue::unmapMSG(0);
            }
        });
    const auto everyHookQueued = [&] {
        for (const auto& n : queued) {
            if (n.load() == 0)
                return false;
        }
        return true;
    };
    // Enough switches to meet the hooks in the middle of one, and on until every hook has used
    // an installed queue: on a loaded machine a hook may not run for a long while.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int i = 0; i < 3000 || (!everyHookQueued() && std::chrono::steady_clock::now() < deadline); ++i) {
        if (!PGlobalKeyEventsQueue::initialize(0)) {
            ADD_FAILURE() << "no queue at switch " << i;
            break;
        }
        if (PGlobalKeyEventsQueue::isHIDRegistred(PString("scanner"))) {
            ADD_FAILURE() << "the queue put in place at switch " << i << " holds a keyboard of the one before";
            break;
        }
        PGlobalKeyEventsQueue::registerHID(PString("scanner"));
        PGlobalKeyEventsQueue::popMessages();
        PGlobalKeyEventsQueue::deinitialize();
    }
    done = true;
    for (std::thread& t : hooks)
        t.join();
    for (int t = 0; t < kHooks; ++t)
        EXPECT_GT(queued[t].load(), 0u) << "hook " << t;
}

} // namespace
