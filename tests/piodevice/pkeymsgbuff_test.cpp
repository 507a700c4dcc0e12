/*
 * Tests a fixed-capacity key record buffer and the key-event queues built over it. Single writes
 * fill all 1024 slots and then fail. Batches are stored whole or not at all and never reach the
 * last slot. Pops return records in write order and rewind both indices once the buffer empties.
 * The KeyQueueTable suite runs one set of checks on every queue implementation the build has,
 * covering both the queue and a slot table in which mapMSG hands out an index and unmapMSG returns
 * the record and frees the slot. The local queue also keeps separate buffers for registered
 * keyboards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "PGlobalKeyEventsQueueImplGlobal.h"
#include "PGlobalKeyEventsQueueImplLocal.h"
#include "pkeymsgbuff.h"

using namespace pkeymsgbuff;

namespace {

// keycode is cut to 8 bits, but timestamp keeps the full n, so tests identify records and their
// order by timestamp even beyond 255.
PKeyMSG key(unsigned n)
{
    PKeyMSG msg{};
    msg.flags = PKeyMSG::KeyDown;
    msg.keycode = static_cast<std::uint8_t>(n);
    msg.timestamp = n;
    return msg;
}

// The "no message" record. Field by field outside Windows: there the record has padding, which is
// no part of its value and which a copy need not carry.
bool isZero(const PKeyMSG& msg)
{
#ifdef _WIN32
    static const PKeyMSG zero{};
    return std::memcmp(&msg, &zero, sizeof msg) == 0;
#else
    // Only the named fields are compared, so padding bytes cannot make a zero record look
    // non-zero.
    bool zero = msg.window == 0 && msg.threadId == 0 && msg.flags == 0 && msg.keycode == 0 &&
                msg.scancode == 0 && msg.timestamp == 0 && msg.ch == 0;
#if defined(KESTRUNE_ANDROID)
    static const PKeyMSGAndroid noAndroid{};
    zero = zero && msg.repeatCount == 0 && std::memcmp(&msg.android, &noAndroid, sizeof noAndroid) == 0;
#else
    zero = zero && msg.marker == 0;
#endif
#if defined(KESTRUNE_MACOS)
    zero = zero && msg.event == nullptr;
#endif
    return zero;
#endif
}

// Value-initialized, so both indices and every slot start at zero.
std::unique_ptr<MSGBUFF> emptyBuffer()
{
    return std::unique_ptr<MSGBUFF>(new MSGBUFF{});
}

// Writes 0 to 1023 succeed and the 1025th fails, leaving writeIndex at 1024; a null buffer is
// refused.
TEST(KeyMsgBuffer, SingleWritesFillAllSlotsThenFail)
{
    auto buffer = emptyBuffer();
    for (unsigned i = 0; i < Capacity; ++i)
        ASSERT_TRUE(writeMSG(buffer.get(), key(i))) << i;
    EXPECT_FALSE(writeMSG(buffer.get(), key(7)));
    EXPECT_EQ(buffer->writeIndex, 1024u);
    EXPECT_FALSE(writeMSG(nullptr, key(1)));
}

// writeIndex is where the batch starts, n is the count passed to writeMSGS, and stored is the
// count it must return.
struct BatchCase
{
    unsigned writeIndex;
    unsigned n;
    unsigned stored;
};

// Prints the case in gtest failure messages instead of raw bytes.
void PrintTo(const BatchCase& c, std::ostream* os)
{
    *os << "writeIndex " << c.writeIndex << ", n " << c.n;
}

class KeyMsgBatch : public ::testing::TestWithParam<BatchCase>
{
};

// A batch is all or nothing and never takes the last slot.
TEST_P(KeyMsgBatch, StoresAllOrNothing)
{
    const BatchCase c = GetParam();
    auto buffer = emptyBuffer();
    // Setting the index directly stands in for earlier writes.
    buffer->writeIndex = c.writeIndex;
    std::vector<PKeyMSG> batch;
    // The vector is capped at Capacity, so the 0xFFFFFFFF case does not try to build billions of
    // records, while writeMSGS is still told c.n.
    for (unsigned i = 0; i < c.n && i < Capacity; ++i)
        batch.push_back(key(i + 1));
    const PKeyMSG* data = batch.empty() ? nullptr : batch.data();
    EXPECT_EQ(writeMSGS(buffer.get(), data, c.n), c.stored);
    EXPECT_EQ(buffer->writeIndex, c.writeIndex + c.stored);
    if (c.stored) {
        // The batch's last record is key(n), so timestamp n must sit at the batch's last slot.
        EXPECT_EQ(buffer->msgs[c.writeIndex + c.n - 1].timestamp, c.n);
    }
}

// A batch is stored only if writeIndex plus n stays at most 1023. So {1021,2} ends at 1023,
// {1022,2} would reach 1024 and is refused, and {1023,1} is refused though a single write would
// fit. {5,0xFFFFFFFF} wraps to 4 in 32 bits and must still be refused.
INSTANTIATE_TEST_SUITE_P(Cases, KeyMsgBatch,
                         ::testing::Values(BatchCase{0, 3, 3}, BatchCase{1021, 2, 2}, BatchCase{1022, 1, 1},
                                           BatchCase{1022, 2, 0}, BatchCase{1023, 1, 0}, BatchCase{1024, 1, 0},
                                           BatchCase{0, 0, 0}, BatchCase{0, 1023, 1023}, BatchCase{0, 1024, 0},
                                           BatchCase{5, 0xFFFFFFFFu, 0}));

TEST(KeyMsgBuffer, BatchIntoNullBufferStoresNothing)
{
    PKeyMSG msg = key(1);
    EXPECT_EQ(writeMSGS(nullptr, &msg, 1), 0u);
}

// Both indices return to 0 only when the last record is popped; the second fill proves all 1024
// slots are free again.
TEST(KeyMsgBuffer, PopsInOrderAndRewindsWhenEmptied)
{
    auto buffer = emptyBuffer();
    for (unsigned i = 0; i < Capacity; ++i)
        ASSERT_TRUE(writeMSG(buffer.get(), key(i)));
    for (unsigned i = 0; i < Capacity; ++i)
        ASSERT_EQ(popMSG(buffer.get()).timestamp, i);
    EXPECT_EQ(buffer->readIndex, 0u);
    EXPECT_EQ(buffer->writeIndex, 0u);
    for (unsigned i = 0; i < Capacity; ++i)
        ASSERT_TRUE(writeMSG(buffer.get(), key(i)));

    auto empty = emptyBuffer();
    // An empty or null buffer pops the all-zero record.
    EXPECT_TRUE(isZero(popMSG(empty.get())));
    EXPECT_TRUE(isZero(popMSG(nullptr)));
}

// The local queue needs no initialize, and its HID message flag starts false.
TEST(LocalKeyQueue, IsKindZeroAndAlwaysInitialized)
{
    PGlobalKeyEventsQueueImplLocal queue;
    EXPECT_EQ(queue.type(), 0);
    EXPECT_TRUE(queue.isInitialized());
    EXPECT_TRUE(queue.initialize());
    EXPECT_FALSE(queue.hidMessageFlag());
    queue.setHidMessageFlag(true);
    EXPECT_TRUE(queue.hidMessageFlag());
}

// The queue and mapped table every implementation keeps: the in-process one here, and in the
// Windows build also the cross-process one over the library's shared section.
typedef std::unique_ptr<PGlobalKeyEventsQueueImpl> (*QueueFactory)();

std::unique_ptr<PGlobalKeyEventsQueueImpl> localQueue()
{
    return std::unique_ptr<PGlobalKeyEventsQueueImpl>(new PGlobalKeyEventsQueueImplLocal);
}

#ifdef _WIN32
std::unique_ptr<PGlobalKeyEventsQueueImpl> crossProcessQueue()
{
    return std::unique_ptr<PGlobalKeyEventsQueueImpl>(new PGlobalKeyEventsQueueImplGlobal);
}
#endif

class KeyQueueTable : public ::testing::TestWithParam<QueueFactory>
{
protected:
    void SetUp() override
    {
        // Every implementation must initialize before use; TearDown pairs it with deinitialize.
        queue = GetParam()();
        ASSERT_TRUE(queue->initialize());
    }
    void TearDown() override { queue->deinitialize(); }

    PKeyMSG mapped(unsigned n, std::uint32_t threadId = 77)
    {
        PKeyMSG msg = key(n);
        msg.threadId = threadId;
        return msg;
    }

    std::unique_ptr<PGlobalKeyEventsQueueImpl> queue;
};

// The 1025th add fails and is dropped, and popMessages returns all 1024 records in order. After
// the queue empties, it restarts at slot zero.
TEST_P(KeyQueueTable, FullQueueDropsNewKeysAndRestartsAtZeroOnceRead)
{
    for (unsigned i = 0; i < Capacity; ++i)
        ASSERT_TRUE(queue->addMessage(key(i))) << i;
    EXPECT_FALSE(queue->addMessage(key(5000))); // the 1,025th
    const std::vector<PKeyMSG> all = queue->popMessages();
    ASSERT_EQ(all.size(), 1024u);
    EXPECT_EQ(all.front().timestamp, 0u);
    EXPECT_EQ(all.back().timestamp, 1023u);
    EXPECT_TRUE(queue->popMessages().empty());

    ASSERT_TRUE(queue->addMessage(key(9)));
    EXPECT_EQ(queue->popMessage().keycode, 9);
    EXPECT_TRUE(isZero(queue->popMessage()));
}

TEST_P(KeyQueueTable, BatchesAreAllOrNothingAndNeverFillTheLastSlot)
{
    // A batch of 1024 would reach the last slot and is dropped whole.
    std::vector<PKeyMSG> batch(Capacity, key(3));
    queue->addMessages(batch.data(), 1024);
    EXPECT_TRUE(queue->popMessages().empty());
    queue->addMessages(batch.data(), 1000);
    // 1000 plus 100 is 1100, past the 1023 a batch may reach.
    queue->addMessages(batch.data(), 100); // does not fit: dropped whole
    EXPECT_EQ(queue->popMessages().size(), 1000u);
}

// Slots are handed out from 0 upward, and a full table answers -1.
TEST_P(KeyQueueTable, FullMappedTableAnswersMinusOneAndUnmapFreesTheSlot)
{
    for (int i = 0; i < Capacity; ++i)
        ASSERT_EQ(queue->mapMSG(mapped(unsigned(i))), i);
    EXPECT_EQ(queue->mapMSG(mapped(1)), -1);

    // Unmapping returns the record and clears the slot, so a second unmap gets the zero record,
    // and the next map reuses slot 5.
    EXPECT_EQ(queue->unmapMSG(5).timestamp, 5u);
    EXPECT_TRUE(isZero(queue->unmapMSG(5)));
    EXPECT_EQ(queue->mapMSG(mapped(6000)), 5);
    // Freeing every slot leaves the table empty after the test.
    for (int i = 0; i < Capacity; ++i)
        queue->unmapMSG(i);
}

// Indices -1 and 1024 return the zero record and free nothing: the next map still gets 2, and
// slots 0 and 1 keep their records.
TEST_P(KeyQueueTable, UnmapOutsideTheTableChangesNoSlot)
{
    ASSERT_EQ(queue->mapMSG(mapped(1)), 0);
    ASSERT_EQ(queue->mapMSG(mapped(2)), 1);
    EXPECT_TRUE(isZero(queue->unmapMSG(-1)));
    EXPECT_TRUE(isZero(queue->unmapMSG(1024)));
    EXPECT_EQ(queue->mapMSG(mapped(3)), 2);
    EXPECT_EQ(queue->unmapMSG(0).timestamp, 1u);
    EXPECT_EQ(queue->unmapMSG(1).timestamp, 2u);
    EXPECT_EQ(queue->unmapMSG(2).timestamp, 3u);
}

// busy lists the slots held before mapping, n is the number of records to map, and slots lists the
// indices expected back.
struct MapManyCase
{
    std::vector<int> busy;
    unsigned n;
    std::vector<int> slots;
};

// Records go into the next free slots among all of them, so a slot that stays taken never
// keeps later records out.
TEST_P(KeyQueueTable, MapManyTakesTheNextFreeSlots)
{
    // For busy {1}, slots 0 and 1 are taken and 0 is freed again, so three records land in 0, 2
    // and 3: a free slot below a busy one is used first.
    const MapManyCase cases[] = {
        {{0, 1}, 3, {2, 3, 4}},
        {{1}, 3, {0, 2, 3}},
        {{}, 0, {}},
    };
    for (const MapManyCase& c : cases) {
        // Take slots 0 up to the highest busy one, then free those not listed.
        const int top = c.busy.empty() ? -1 : *std::max_element(c.busy.begin(), c.busy.end());
        for (int i = 0; i <= top; ++i)
            ASSERT_EQ(queue->mapMSG(mapped(9, 1)), i);
        for (int i = 0; i <= top; ++i)
            if (std::find(c.busy.begin(), c.busy.end(), i) == c.busy.end())
                queue->unmapMSG(i);

        std::vector<PKeyMSG> msgs;
        for (unsigned i = 0; i < c.n; ++i)
            msgs.push_back(mapped(100 + i, 5));
        EXPECT_EQ(queue->mapMSGS(msgs.data(), c.n), c.slots);
        for (std::size_t i = 0; i < c.slots.size(); ++i)
            EXPECT_EQ(queue->unmapMSG(c.slots[i]).timestamp, 100 + i);
        // Busy records carry thread id 1 and new ones 5, so this proves mapping never overwrote a
        // busy slot. Each case also frees its slots, leaving the table empty for the next.
        for (int b : c.busy)
            EXPECT_EQ(queue->unmapMSG(b).threadId, 1u);
    }
}

// With 1022 slots taken, three records fit only partly: unlike a queue batch, mapMSGS maps what
// fits, slots 1022 and 1023.
TEST_P(KeyQueueTable, MapManyIntoAlmostFullTableMapsWhatFits)
{
    for (int i = 0; i < Capacity - 2; ++i)
        ASSERT_EQ(queue->mapMSG(mapped(unsigned(i))), i);
    PKeyMSG msgs[3] = {mapped(1), mapped(2), mapped(3)};
    EXPECT_EQ(queue->mapMSGS(msgs, 3), (std::vector<int>{1022, 1023}));
    for (int i = 0; i < Capacity; ++i)
        queue->unmapMSG(i);
}

#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(Implementations, KeyQueueTable, ::testing::Values(&localQueue, &crossProcessQueue));
#else
INSTANTIATE_TEST_SUITE_P(Implementations, KeyQueueTable, ::testing::Values(&localQueue));
#endif

// Registering a keyboard twice keeps its records, and records for an unregistered one are dropped.
// popMessage takes key(1) first, leaving one record for popMessages.
TEST(LocalKeyQueue, HidBuffersKeepKeysPerKeyboard)
{
    PGlobalKeyEventsQueueImplLocal queue;
    const PString scanner("Scanner XTEST keyboard"), other("Other");
    EXPECT_EQ(queue.HIDsCount(), 0);
    queue.registerHID(scanner);
    queue.addMesage(scanner, key(1));
    queue.registerHID(scanner); // keeps what is there
    queue.addMesage(scanner, key(2));
    queue.addMesage(other, key(3)); // not registered: dropped
    EXPECT_EQ(queue.HIDsCount(), 1);
    EXPECT_TRUE(queue.isHIDRegistred(scanner));
    EXPECT_FALSE(queue.isHIDRegistred(other));

    EXPECT_EQ(queue.popMessage(scanner).keycode, 1);
    EXPECT_EQ(queue.popMessages(scanner).size(), 1u);
    EXPECT_TRUE(queue.popMessages(scanner).empty());
    EXPECT_TRUE(isZero(queue.popMessage(other)));
    EXPECT_TRUE(queue.popMessages(other).empty());
    EXPECT_TRUE(queue.popMessages().empty()); // the common queue is apart
}

} // namespace
