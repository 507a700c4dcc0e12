#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "PGlobalKeyEventsQueueImplLocal.h"
#include "pkeymsgbuff.h"

using namespace pkeymsgbuff;

namespace {

PKeyMSG key(unsigned n)
{
    PKeyMSG msg{};
    msg.flags = PKeyMSG::KeyDown;
    msg.keycode = static_cast<std::uint8_t>(n);
    msg.timestamp = n;
    return msg;
}

bool isZero(const PKeyMSG& msg)
{
    static const PKeyMSG zero{};
    return std::memcmp(&msg, &zero, sizeof msg) == 0;
}

std::unique_ptr<MSGBUFF> emptyBuffer()
{
    return std::unique_ptr<MSGBUFF>(new MSGBUFF{});
}

TEST(KeyMsgBuffer, SingleWritesFillAllSlotsThenFail)
{
    auto buffer = emptyBuffer();
    for (unsigned i = 0; i < Capacity; ++i)
        ASSERT_TRUE(writeMSG(buffer.get(), key(i))) << i;
    EXPECT_FALSE(writeMSG(buffer.get(), key(7)));
    EXPECT_EQ(buffer->writeIndex, 1024u);
    EXPECT_FALSE(writeMSG(nullptr, key(1)));
}

struct BatchCase
{
    unsigned writeIndex;
    unsigned n;
    unsigned stored;
};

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
    buffer->writeIndex = c.writeIndex;
    std::vector<PKeyMSG> batch;
    for (unsigned i = 0; i < c.n && i < Capacity; ++i)
        batch.push_back(key(i + 1));
    const PKeyMSG* data = batch.empty() ? nullptr : batch.data();
    EXPECT_EQ(writeMSGS(buffer.get(), data, c.n), c.stored);
    EXPECT_EQ(buffer->writeIndex, c.writeIndex + c.stored);
    if (c.stored) {
        EXPECT_EQ(buffer->msgs[c.writeIndex + c.n - 1].timestamp, c.n);
    }
}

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
    EXPECT_TRUE(isZero(popMSG(empty.get())));
    EXPECT_TRUE(isZero(popMSG(nullptr)));
}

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

TEST(LocalKeyQueue, FullQueueDropsNewKeysAndPopMessagesTakesAll)
{
    PGlobalKeyEventsQueueImplLocal queue;
    for (unsigned i = 0; i < Capacity + 10; ++i)
        queue.addMessage(key(i));
    const std::vector<PKeyMSG> all = queue.popMessages();
    ASSERT_EQ(all.size(), 1024u);
    EXPECT_EQ(all.front().timestamp, 0u);
    EXPECT_EQ(all.back().timestamp, 1023u);
    EXPECT_TRUE(queue.popMessages().empty());

    std::vector<PKeyMSG> batch(1000, key(3));
    queue.addMessages(batch.data(), 1000);
    queue.addMessages(batch.data(), 100); // does not fit: dropped whole
    EXPECT_EQ(queue.popMessages().size(), 1000u);
    queue.addMessage(key(9));
    EXPECT_EQ(queue.popMessage().keycode, 9);
    EXPECT_TRUE(isZero(queue.popMessage()));
}

TEST(LocalKeyQueue, MappedTableGivesFreeSlotsAndFreesThemOnUnmap)
{
    PGlobalKeyEventsQueueImplLocal queue;
    PKeyMSG msg = key(1);
    msg.threadId = 77;
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ(queue.mapMSG(msg), i);
    EXPECT_EQ(queue.mapMSG(msg), -1);

    EXPECT_TRUE(isZero(queue.unmapMSG(1024)));
    EXPECT_TRUE(isZero(queue.unmapMSG(-1)));
    EXPECT_EQ(queue.unmapMSG(5).threadId, 77u);
    EXPECT_TRUE(isZero(queue.unmapMSG(5)));
    EXPECT_EQ(queue.mapMSG(msg), 5);
}

TEST(LocalKeyQueue, MapManyLooksOnlyAtTheFirstSlots)
{
    PGlobalKeyEventsQueueImplLocal queue;
    PKeyMSG taken = key(9);
    taken.threadId = 1;
    ASSERT_EQ(queue.mapMSG(taken), 0);
    ASSERT_EQ(queue.mapMSG(taken), 1);
    ASSERT_EQ(queue.unmapMSG(0).threadId, 1u); // only slot 1 stays taken

    PKeyMSG msgs[3] = {key(1), key(2), key(3)};
    for (PKeyMSG& m : msgs)
        m.threadId = 5;
    EXPECT_EQ(queue.mapMSGS(msgs, 3), (std::vector<int>{0, 2}));
    EXPECT_EQ(queue.unmapMSG(0).keycode, 1);
    EXPECT_EQ(queue.unmapMSG(2).keycode, 2);
    EXPECT_EQ(queue.unmapMSG(1).keycode, 9);
}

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
