#include "PBuffer.h"
#include "PThreadSafeBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

std::string readString(PIODevice& b, unsigned long n)
{
    std::string out(n, '\0');
    out.resize(b.read(&out[0], n));
    return out;
}

unsigned long writeString(PIODevice& b, const std::string& s)
{
    return b.write(s.data(), s.size());
}

template <class Buffer>
class BufferTest : public ::testing::Test {};
using BufferTypes = ::testing::Types<PBuffer, PThreadSafeBuffer>;
TYPED_TEST_SUITE(BufferTest, BufferTypes);

TYPED_TEST(BufferTest, LinearBufferGivesSpaceBackOnlyWhenPositionsReturnToZero)
{
    TypeParam b(4);
    ASSERT_TRUE(b.open(3));
    EXPECT_EQ(4u, writeString(b, "abcd"));
    EXPECT_EQ("ab", readString(b, 2));
    EXPECT_EQ(0u, writeString(b, "e"));
    EXPECT_EQ("cd", readString(b, 10));
    EXPECT_EQ(0u, writeString(b, "e")) << "without 0x20000 the positions stay at the end";
}

TYPED_TEST(BufferTest, ResetFlagRewindsOnceDrained)
{
    TypeParam b(4);
    ASSERT_TRUE(b.open(0x20003));
    EXPECT_EQ(4u, writeString(b, "abcd"));
    EXPECT_EQ("abcd", readString(b, 4));
    EXPECT_EQ(4u, writeString(b, "wxyz"));
    EXPECT_EQ(2u, b.skip(2));
    EXPECT_EQ("yz", readString(b, 8));
    EXPECT_EQ(4u, b.availibleSpace());
}

TYPED_TEST(BufferTest, ReopenForReadingShowsWhatWasHeldAtClose)
{
    TypeParam b(8);
    ASSERT_TRUE(b.open(3));
    writeString(b, "xyz");
    ASSERT_TRUE(b.close());
    EXPECT_FALSE(b.close()) << "closing a closed buffer";
    EXPECT_EQ(0u, b.availibleBytes());
    EXPECT_EQ("xyz", std::string(reinterpret_cast<const char*>(b.buffer().constData()), 3));
    ASSERT_TRUE(b.open(1));
    EXPECT_EQ(3u, b.availibleBytes());
    EXPECT_EQ("xyz", readString(b, 3));
    EXPECT_EQ(0u, writeString(b, "q")) << "opened without the write bit";
}

TYPED_TEST(BufferTest, NeverWrittenBufferOpenedForReadingExposesWholeStorage)
{
    TypeParam b(PByteArray("hello"), 5);
    // The constructor remembers the given bytes as the saved fill.
    ASSERT_TRUE(b.open(1));
    EXPECT_EQ("hello", readString(b, 10));

    TypeParam fresh(6);
    ASSERT_TRUE(fresh.open(1));
    EXPECT_EQ(6u, fresh.availibleBytes());
}

TYPED_TEST(BufferTest, FlagsGateReadPeekAndWrite)
{
    TypeParam b(4);
    char c;
    EXPECT_EQ(0u, b.read(&c, 1)) << "closed";
    ASSERT_TRUE(b.open(2));
    EXPECT_EQ(2u, writeString(b, "ab"));
    EXPECT_EQ(0u, b.read(&c, 1)) << "no read bit";
    EXPECT_EQ(0u, b.peek(&c, 1)) << "no read bit";
    EXPECT_EQ(2u, b.availibleBytes());
}

TYPED_TEST(BufferTest, PeekDoesNotMove)
{
    TypeParam b(4);
    ASSERT_TRUE(b.open(3));
    writeString(b, "ab");
    char two[2];
    EXPECT_EQ(2u, b.peek(two, 5));
    EXPECT_EQ("ab", readString(b, 2));
}

TYPED_TEST(BufferTest, ShrinkingWhileClosedLimitsWhatTheNextOpenExposes)
{
    TypeParam b(8);
    ASSERT_TRUE(b.open(3));
    writeString(b, "abcdef");
    ASSERT_TRUE(b.close());
    b.setCapasity(4);
    EXPECT_EQ(4u, b.capacity());
    EXPECT_EQ(4u, b.buffer().size());
    ASSERT_TRUE(b.open(1));
    EXPECT_EQ(4u, b.availibleBytes());
    EXPECT_EQ("abcd", readString(b, 10));
}

TEST(PBuffer, CapacityChangesKeepContentAndClampPositions)
{
    PBuffer b(8);
    ASSERT_TRUE(b.open(3));
    writeString(b, "abcdef");
    b.setCapasity(4);
    EXPECT_EQ(4u, b.capacity());
    EXPECT_EQ(4u, b.availibleBytes()) << "writePos lowered to the new capacity";
    EXPECT_EQ("abcd", readString(b, 10));
    b.setCapasity(4); // unchanged: nothing happens
    b.setCapasity(6);
    EXPECT_EQ(6u, b.capacity());

    PBuffer cut(PByteArray("abcdef"), 3);
    EXPECT_EQ(3u, cut.capacity());
    ASSERT_TRUE(cut.open(1));
    EXPECT_EQ("abc", readString(cut, 10));

    b.close();
    b.setData(PByteArray("zz"));
    EXPECT_EQ(6u, b.capacity()) << "setData keeps the former capacity";
    ASSERT_TRUE(b.open(1));
    EXPECT_EQ("zz", readString(b, 10));
}

TEST(PThreadSafeBuffer, WaitAnswersAtOnceWhenItCannotBeReady)
{
    PThreadSafeBuffer closed(16);
    EXPECT_FALSE(closed.waitForReadyRead(-1));
    PThreadSafeBuffer noCapacity(0);
    noCapacity.open(3);
    EXPECT_FALSE(noCapacity.waitForReadyRead(-1));
    PThreadSafeBuffer writeOnly(16);
    writeOnly.open(2);
    EXPECT_FALSE(writeOnly.waitForReadyRead(-1));
    PThreadSafeBuffer empty(16);
    empty.open(3);
    EXPECT_FALSE(empty.waitForReadyRead(0));
    writeString(empty, "x");
    EXPECT_TRUE(empty.waitForReadyRead(0));
    EXPECT_TRUE(empty.waitForReadyRead(-1));
}

TEST(PThreadSafeBuffer, WriterWakesWaitingReader)
{
    PThreadSafeBuffer b(64);
    ASSERT_TRUE(b.open(3));
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        writeString(b, "data");
    });
    EXPECT_TRUE(b.waitForReadyRead(-1));
    writer.join();
    EXPECT_EQ("data", readString(b, 10));
}

TEST(PThreadSafeBuffer, CloseFromAnotherThreadEndsTheWaitWithFalse)
{
    PThreadSafeBuffer b(64);
    ASSERT_TRUE(b.open(3));
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        b.close();
    });
    EXPECT_FALSE(b.waitForReadyRead(-1));
    closer.join();
}

TEST(PThreadSafeBuffer, TimedWaitEndsFalseWhenNothingCame)
{
    PThreadSafeBuffer b(64);
    ASSERT_TRUE(b.open(3));
    EXPECT_FALSE(b.waitForReadyRead(10));
    EXPECT_FALSE(b.waitForBytesWriten(10));
}

TEST(PThreadSafeBuffer, ConcurrentWritersAndReaderLoseNothing)
{
    PThreadSafeBuffer b(1 << 16);
    ASSERT_TRUE(b.open(0x20003));
    std::atomic<bool> done{false};
    std::thread w1([&] { for (int i = 0; i < 1000; ++i) while (!writeString(b, "a")) std::this_thread::yield(); });
    std::thread w2([&] { for (int i = 0; i < 1000; ++i) while (!writeString(b, "b")) std::this_thread::yield(); });
    std::size_t got = 0;
    std::thread r([&] {
        char buf[64];
        while (!done || b.availibleBytes())
            got += b.read(buf, sizeof buf);
    });
    w1.join();
    w2.join();
    done = true;
    r.join();
    EXPECT_EQ(2000u, got);
}

// Resizing, refilling and asking for the size and the space take the same lock as the
// data flow; the thread sanitizer run shows a missing one.
TEST(PThreadSafeBuffer, SizeChangesAndQueriesTakeTheLockOfTheDataFlow)
{
    PThreadSafeBuffer b(64);
    ASSERT_TRUE(b.open(0x20003));
    std::atomic<bool> done{false};
    std::thread flow([&] {
        char buf[16];
        while (!done) {
            writeString(b, "data");
            b.read(buf, sizeof buf);
            b.waitForReadyRead(0);
        }
    });
    unsigned long seen = 0;
    for (int i = 0; i < 2000; ++i) {
        b.setCapasity(i % 2 ? 64 : 32);
        seen += b.capacity() + b.availibleSpace();
    }
    done = true;
    flow.join();
    b.close();
    b.setData(PByteArray("zz"));
    EXPECT_EQ(64u, b.capacity());
    EXPECT_GT(seen, 0u);
}

} // namespace
