// The cross-process key queue over this program's own shared section: ownership, the owner
// that ended without giving the queue up, what a queue without owner answers, and the table of
// keys given back as the capture's hooks and last Close use it.
#include "PGlobalKeyEventsQueue.h"
#include "PGlobalKeyEventsQueueImplGlobal.h"
#include "PKeysGivenBack_p_win.h"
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
        std::memset(static_cast<void*>(&data.mappedMessages), 0, sizeof data.mappedMessages);
        std::memset(static_cast<void*>(&data.queuedMessages), 0, sizeof data.queuedMessages);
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
    giveUpSharedQueueAfter([&](const std::vector<PKeyMSG>&) { read = true; });
    EXPECT_FALSE(read); // no owner

    ASSERT_TRUE(queue.initialize());
    ASSERT_TRUE(queue.addMessage(key(1)) && queue.addMessage(key(2)));
    std::vector<PKeyMSG> left;
    bool addedDuringRead = true;
    std::thread hook;
    std::thread([&] {
        giveUpSharedQueueAfter([&](const std::vector<PKeyMSG>& keys) {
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
    giveUpSharedQueueAfter([&](const std::vector<PKeyMSG>&) { read = true; });
    EXPECT_FALSE(read);
    EXPECT_EQ(sharedInputData().ownerProcessId, other.pid());
    EXPECT_EQ(sharedInputData().queuedMessages.writeIndex, 1u);
    sharedInputData().queuedMessages.writeIndex = 0;
}

// A thread's keys given back come to it oldest first, whichever of its slots the message it takes
// names, also when a key it takes meanwhile is put behind them; a slot of another thread is left
// alone. Each slot records this process, which alone waits for it and frees what is left.
TEST_F(CrossProcessQueue, AThreadGetsItsKeysGivenBackOldestFirst)
{
    PGlobalKeyEventsQueueImplGlobal queue;
    PKeysGivenBack table;
    const PKeyMSG* slots = sharedInputData().mappedMessages.msgs;
    ASSERT_EQ(queue.mapMSG(key(1, 8)), 0);
    ASSERT_EQ(queue.mapMSG(key(4, 9)), 1);
    EXPECT_EQ(queue.unmapMSG(0).keycode, 1);
    ASSERT_EQ(queue.mapMSG(key(5, 9)), 0); // the newer key in the lower slot
    ASSERT_EQ(queue.mapMSG(key(7, 8)), 2);
    EXPECT_EQ(slots[0].givenBackBy, GetCurrentProcessId());
    std::vector<PKeysGivenBack::Slot> mine = table.givenBackByThisProcess();
    ASSERT_EQ(mine.size(), 3u);
    bool moved = true;
    EXPECT_TRUE(table.onTheirWay(mine, &moved));
    EXPECT_FALSE(moved);

    EXPECT_TRUE(isZero(table.takeBack(2, 9))); // thread 8's
    EXPECT_EQ(slots[2].keycode, 7);
    EXPECT_TRUE(isZero(table.takeBack(3, 9))); // free
    EXPECT_TRUE(isZero(table.takeBack(1024, 9)));

    PKeyMSG typed = key(6, 9);
    ASSERT_TRUE(table.putBehind(typed));
    EXPECT_EQ(typed.keycode, 4);
    EXPECT_EQ(typed.givenBackBy, 0u);
    EXPECT_TRUE(table.onTheirWay(mine, &moved));
    EXPECT_TRUE(moved); // the thread took a key
    EXPECT_EQ(mine.size(), 3u);
    PKeyMSG other = key(9, 10);
    EXPECT_FALSE(table.putBehind(other));
    EXPECT_EQ(other.keycode, 9);

    const PKeyMSG first = table.takeBack(0, 9);
    EXPECT_EQ(first.keycode, 5);
    EXPECT_EQ(first.givenBackOrder, 0);
    EXPECT_TRUE(table.onTheirWay(mine, &moved));
    EXPECT_TRUE(moved);
    EXPECT_EQ(mine.size(), 2u); // slot 0 was taken
    EXPECT_EQ(table.takeBack(1, 9).keycode, 6);
    EXPECT_TRUE(isZero(table.takeBack(1, 9)));

    ASSERT_EQ(queue.mapMSG(key(2, 9)), 0);
    ASSERT_EQ(queue.mapMSG(key(3, 9)), 1);
    EXPECT_TRUE(queue.unmapMSG(0).keycode == 2);
    ASSERT_EQ(queue.mapMSG(key(4, 9)), 0);
    const std::vector<PKeyMSG> all = table.takeAllOf(9);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].keycode, 3);
    EXPECT_EQ(all[1].keycode, 4);

    // Another process's slot is not this one's to free.
    sharedInputData().mappedMessages.msgs[5] = key(8, 8);
    sharedInputData().mappedMessages.msgs[5].givenBackBy = GetCurrentProcessId() + 4;
    table.release(table.givenBackByThisProcess());
    table.release({{5, 8, 0}});
    EXPECT_EQ(slots[2].threadId, 0u);
    EXPECT_EQ(slots[5].keycode, 8);
    EXPECT_FALSE(table.onTheirWay(mine));
}

TEST_F(CrossProcessQueue, SetUpWithALiveOwnerLeavesTheAreasAlone)
{
    PGlobalKeyEventsQueueImplGlobal owner;
    ASSERT_TRUE(owner.initialize());
    ASSERT_TRUE(owner.addMessage(key(1)));
    ASSERT_EQ(owner.mapMSG(key(2, GetCurrentThreadId())), 0);

    PGlobalKeyEventsQueueImplGlobal later; // as in every process the hooks enter
    EXPECT_EQ(later.popMessage().keycode, 1);
    EXPECT_EQ(later.unmapMSG(0).keycode, 2);
    owner.deinitialize();

    // Without owner a Close may be handing keys back: a load keeps what waits for a thread that
    // runs, and frees what a thread that ended never takes.
    ASSERT_FALSE(owner.addMessage(key(3)));
    DWORD ended = 0;
    std::thread([&] { ended = GetCurrentThreadId(); }).join();
    ASSERT_EQ(owner.mapMSG(key(4, GetCurrentThreadId())), 0);
    ASSERT_EQ(owner.mapMSG(key(5, ended)), 1);
    PGlobalKeyEventsQueueImplGlobal withoutOwner;
    EXPECT_EQ(sharedInputData().mappedMessages.msgs[0].keycode, 4);
    EXPECT_EQ(sharedInputData().mappedMessages.msgs[1].threadId, 0u);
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

    // The owner ends without giving the queue up: it counts as none. What it left, its queued keys
    // and the keys it gave back, which no hook of it restores any more, goes when the library is
    // loaded into another process and when the next initialize takes over; keys another process
    // gave back stay.
    other.end();
    EXPECT_FALSE(PGlobalKeyEventsQueueImplGlobal::isClientProcess());
    auto leave = [&] {
        sharedInputData().queuedMessages.writeIndex = 1;
        PKeyMSG* slots = sharedInputData().mappedMessages.msgs;
        slots[3] = key(6, GetCurrentThreadId());
        slots[3].givenBackBy = other.pid();
        slots[4] = key(7, GetCurrentThreadId());
        slots[4].givenBackBy = GetCurrentProcessId();
    };
    leave();
    PGlobalKeyEventsQueueImplGlobal queue;
    EXPECT_FALSE(queue.isInitialized());
    EXPECT_EQ(sharedInputData().queuedMessages.writeIndex, 0u);
    EXPECT_EQ(sharedInputData().mappedMessages.msgs[3].threadId, 0u);
    EXPECT_EQ(sharedInputData().mappedMessages.msgs[4].keycode, 7);
    leave();
    ASSERT_TRUE(queue.initialize());
    EXPECT_EQ(sharedInputData().ownerProcessId, GetCurrentProcessId());
    EXPECT_EQ(sharedInputData().queuedMessages.writeIndex, 0u);
    EXPECT_EQ(sharedInputData().mappedMessages.msgs[3].threadId, 0u);
    EXPECT_EQ(sharedInputData().mappedMessages.msgs[4].keycode, 7);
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
