// The cross-process key queue over this program's own shared section: ownership, the owner
// that ended without giving the queue up, and what a queue without owner answers.
#include "PGlobalKeyEventsQueue.h"
#include "PGlobalKeyEventsQueueImplGlobal.h"
#include "PSharedInputData_p_win.h"
#include "support/SuspendedProcess_p_win.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

PKeyMSG key(unsigned n, std::uint32_t threadId = 0)
{
    PKeyMSG msg{};
    msg.flags = PKeyMSG::KeyDown;
    msg.keycode = static_cast<std::uint8_t>(n);
    msg.timestamp = n;
    msg.threadId = threadId;
    return msg;
}

bool isZero(const PKeyMSG& msg)
{
    static const PKeyMSG zero{};
    return std::memcmp(&msg, &zero, sizeof msg) == 0;
}

class CrossProcessQueue : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PSharedInputData& data = sharedInputData();
        data.ownerProcessId = data.ownerThreadId = 0;
        data.hidMessageFlag = 0;
    }
    void TearDown() override
    {
        PGlobalKeyEventsQueue::deinitialize();
        SetUp();
    }
};

TEST_F(CrossProcessQueue, WithoutOwnerOnlyTheMappedTableWorks)
{
    PGlobalKeyEventsQueueImplGlobal queue;
    EXPECT_EQ(queue.type(), 1);
    EXPECT_FALSE(queue.isInitialized());
    EXPECT_FALSE(PGlobalKeyEventsQueueImplGlobal::isClientProcess());
    EXPECT_FALSE(queue.addMessage(key(1)));
    queue.setHidMessageFlag(true);
    EXPECT_FALSE(queue.hidMessageFlag());
    EXPECT_EQ(sharedInputData().hidMessageFlag, 0);
    EXPECT_TRUE(isZero(queue.popMessage()));
    EXPECT_TRUE(queue.popMessages().empty());
    EXPECT_EQ(sharedInputData().queuedMessages.writeIndex, 0u);

    EXPECT_EQ(queue.mapMSG(key(4, 9)), 0);
    EXPECT_EQ(sharedInputData().mappedMessages.msgs[0].keycode, 4);
    EXPECT_EQ(queue.unmapMSG(0).keycode, 4);
}

// The capture's last stop runs on whatever thread closes the last keyboard: any thread of the
// owner process gives the queue up, through any instance.
TEST_F(CrossProcessQueue, OwnershipIsSharedAndGivenUpOnAnyThreadOfTheOwnerProcess)
{
    PGlobalKeyEventsQueueImplGlobal owner, other;
    ASSERT_TRUE(owner.initialize());
    EXPECT_EQ(sharedInputData().ownerProcessId, GetCurrentProcessId());
    EXPECT_EQ(sharedInputData().ownerThreadId, GetCurrentThreadId());
    EXPECT_TRUE(other.isInitialized());
    EXPECT_FALSE(PGlobalKeyEventsQueueImplGlobal::isClientProcess()); // the owner is this process

    // Each instance sees the other's records and flag: they are the section's.
    ASSERT_TRUE(other.addMessage(key(7)));
    EXPECT_EQ(owner.popMessage().keycode, 7);
    other.setHidMessageFlag(true);
    EXPECT_TRUE(owner.hidMessageFlag());
    EXPECT_EQ(sharedInputData().hidMessageFlag, 1);

    bool answer = false;
    std::thread([&] { answer = other.deinitialize(); }).join();
    EXPECT_TRUE(answer);
    EXPECT_FALSE(owner.isInitialized());
    EXPECT_EQ(sharedInputData().ownerProcessId, 0u);
    EXPECT_EQ(sharedInputData().ownerThreadId, 0u);
    EXPECT_FALSE(other.addMessage(key(8)));
}

// The owner's last read gives the queue up once it handled the keys left, all in one step: no
// key is queued during it or afterwards. Outside the owner process it does nothing.
TEST_F(CrossProcessQueue, LastReadGivesTheQueueUp)
{
    PGlobalKeyEventsQueueImplGlobal queue;
    bool read = false;
    queue.giveUpAfter([&](const std::vector<PKeyMSG>&) { read = true; });
    EXPECT_FALSE(read); // no owner

    ASSERT_TRUE(queue.initialize());
    ASSERT_TRUE(queue.addMessage(key(1)) && queue.addMessage(key(2)));
    std::vector<PKeyMSG> left;
    bool addedDuringRead = true;
    std::thread hook;
    std::thread([&] {
        queue.giveUpAfter([&](const std::vector<PKeyMSG>& keys) {
            left = keys;
            // A hook's key that comes now waits for the lock and finds the queue given up.
            hook = std::thread([&] { addedDuringRead = queue.addMessage(key(3)); });
            Sleep(20);
            EXPECT_EQ(sharedInputData().ownerProcessId, GetCurrentProcessId());
        });
    }).join();
    hook.join();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[1].keycode, 2);
    EXPECT_FALSE(addedDuringRead);
    EXPECT_EQ(sharedInputData().ownerProcessId, 0u);
    EXPECT_EQ(sharedInputData().ownerThreadId, 0u);
    EXPECT_FALSE(queue.addMessage(key(4)));
    EXPECT_EQ(sharedInputData().queuedMessages.writeIndex, 0u);

    SuspendedProcess other;
    ASSERT_TRUE(other.started());
    sharedInputData().ownerProcessId = other.pid();
    sharedInputData().ownerThreadId = other.tid();
    ASSERT_TRUE(queue.addMessage(key(5)));
    queue.giveUpAfter([&](const std::vector<PKeyMSG>&) { read = true; });
    EXPECT_FALSE(read);
    EXPECT_EQ(sharedInputData().ownerProcessId, other.pid());
    EXPECT_EQ(sharedInputData().queuedMessages.writeIndex, 1u);
    sharedInputData().queuedMessages.writeIndex = 0;
}

// Keys given back wait in the mapped table until their thread's hook takes them; a key of a
// thread with keys waiting there is mapped behind them, a key of any other thread is not.
TEST_F(CrossProcessQueue, KeyOfAThreadWithKeysGivenBackIsMappedBehindThem)
{
    PGlobalKeyEventsQueueImplGlobal queue;
    EXPECT_FALSE(queue.hasMappedFor(9));
    EXPECT_EQ(queue.mapBehindMappedOfItsThread(key(4, 9)), -1);
    const int first = queue.mapMSG(key(4, 9));
    ASSERT_GE(first, 0);
    EXPECT_TRUE(queue.hasMappedFor(9));
    EXPECT_FALSE(queue.hasMappedFor(8));
    EXPECT_FALSE(queue.hasMappedFor(0)); // free slots
    EXPECT_EQ(queue.mapBehindMappedOfItsThread(key(5, 8)), -1);
    const int behind = queue.mapBehindMappedOfItsThread(key(5, 9));
    ASSERT_GE(behind, 0);
    EXPECT_NE(behind, first);
    EXPECT_EQ(queue.unmapMSG(first).keycode, 4);
    EXPECT_TRUE(queue.hasMappedFor(9));
    EXPECT_EQ(queue.unmapMSG(behind).keycode, 5);
    EXPECT_FALSE(queue.hasMappedFor(9));
}

TEST_F(CrossProcessQueue, SetUpWithALiveOwnerLeavesTheAreasAlone)
{
    PGlobalKeyEventsQueueImplGlobal owner;
    ASSERT_TRUE(owner.initialize());
    ASSERT_TRUE(owner.addMessage(key(1)));
    ASSERT_EQ(owner.mapMSG(key(2, 5)), 0);

    PGlobalKeyEventsQueueImplGlobal later; // as in every process the hooks enter
    EXPECT_EQ(later.popMessage().keycode, 1);
    EXPECT_EQ(later.unmapMSG(0).keycode, 2);
    owner.deinitialize();

    ASSERT_FALSE(owner.addMessage(key(3)));
    ASSERT_EQ(owner.mapMSG(key(4, 5)), 0);
    PGlobalKeyEventsQueueImplGlobal withoutOwner; // nobody owns: starts from empty areas
    EXPECT_EQ(sharedInputData().mappedMessages.msgs[0].threadId, 0u);
}

TEST_F(CrossProcessQueue, ALiveOwnerInAnotherProcessMakesThisOneItsClient)
{
    SuspendedProcess other;
    ASSERT_TRUE(other.started());
    sharedInputData().ownerProcessId = other.pid();
    sharedInputData().ownerThreadId = other.tid();

    EXPECT_TRUE(PGlobalKeyEventsQueueImplGlobal::isClientProcess());
    ASSERT_TRUE(PGlobalKeyEventsQueue::initialize(0)); // kind 0 asked, the shared queue taken
    EXPECT_EQ(PGlobalKeyEventsQueue::type(), 1);
    EXPECT_TRUE(PGlobalKeyEventsQueue::addMessage(key(8)));
    EXPECT_EQ(sharedInputData().queuedMessages.writeIndex, 1u);
    EXPECT_EQ(sharedInputData().ownerProcessId, other.pid());
    PGlobalKeyEventsQueue::deinitialize(); // a client gives nothing up
    EXPECT_EQ(sharedInputData().ownerProcessId, other.pid());

    // The owner ends without giving the queue up: it counts as none, and the next
    // initialize takes over and starts from empty areas.
    other.end();
    EXPECT_FALSE(PGlobalKeyEventsQueueImplGlobal::isClientProcess());
    PGlobalKeyEventsQueueImplGlobal queue;
    EXPECT_FALSE(queue.isInitialized());
    sharedInputData().queuedMessages.writeIndex = 1;
    sharedInputData().mappedMessages.msgs[3] = key(6, 12);
    ASSERT_TRUE(queue.initialize());
    EXPECT_EQ(sharedInputData().ownerProcessId, GetCurrentProcessId());
    EXPECT_EQ(sharedInputData().queuedMessages.writeIndex, 0u);
    EXPECT_EQ(sharedInputData().mappedMessages.msgs[3].threadId, 0u);
    EXPECT_TRUE(queue.deinitialize());
}

TEST_F(CrossProcessQueue, FacadeTakesTheKindAskedForWithoutAnotherOwner)
{
    ASSERT_TRUE(PGlobalKeyEventsQueue::initialize(1));
    EXPECT_EQ(PGlobalKeyEventsQueue::type(), 1);
    EXPECT_EQ(sharedInputData().ownerProcessId, GetCurrentProcessId());
    EXPECT_TRUE(PGlobalKeyEventsQueue::deinitialize());
    EXPECT_EQ(sharedInputData().ownerProcessId, 0u);

    ASSERT_TRUE(PGlobalKeyEventsQueue::initialize(0));
    EXPECT_EQ(PGlobalKeyEventsQueue::type(), 0);
    EXPECT_EQ(sharedInputData().ownerProcessId, 0u);
}

} // namespace
