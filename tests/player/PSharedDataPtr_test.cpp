/*
 * Tests copy-on-write sharing. Copies of a value class that holds a PSharedDataPtr point at one
 * record, and a write through data() copies that record only while it is shared. Record counts its
 * copy constructions in a static counter that the fixture resets, so each test can assert how many
 * copies happened. KeyValue, which shares its map the same way, is tested for reads with defaults,
 * overwrites, detach, key listing, moves, and use as a base class through KeyValueInterface.
 */
#include "KeyValue.h"
#include "PSharedDataPtr.h"
#include "PString.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

namespace {

struct Record
{
    int value = 0;
    // Counts copy constructions across all Records; SetUp sets it back to zero before each fixture
    // test.
    static inline int copies = 0;
    Record() = default;
    Record(const Record& other) : value(other.value) { ++copies; }
};

// A value class as the library builds them: reads share, writes detach.
class Counter
{
public:
    Counter() : d(new Record) {}
    int value() const { return d->value; }
    // Writes go through data(), which is where a shared record gets copied.
    void set(int v) { d.data()->value = v; }
    // constData() reads without detaching, so tests can compare record addresses to see whether
    // two Counters share a record.
    const Record* record() const { return d.constData(); }

private:
    PSharedDataPtr<Record> d;
};

class SharedDataTest : public ::testing::Test
{
protected:
    void SetUp() override { Record::copies = 0; }
};

TEST_F(SharedDataTest, CopyThenChangeCopiesOnceAndKeepsOriginal)
{
    Counter a;
    a.set(1);
    Counter b = a;
    // Straight after the copy, both Counters point at one record.
    EXPECT_EQ(b.record(), a.record());
    b.set(2);
    // Only the first write copies; from then on b holds its record alone, so the count stays at 1.
    b.set(3);
    EXPECT_EQ(Record::copies, 1);
    EXPECT_EQ(a.value(), 1);
    EXPECT_EQ(b.value(), 3);
    EXPECT_NE(b.record(), a.record());
}

TEST_F(SharedDataTest, DetachOnSoleHolderKeepsRecord)
{
    PSharedDataPtr<Record> p(new Record);
    const Record* before = p.constData();
    // When one holder owns the record, detach keeps that record and copies nothing.
    p.detach();
    EXPECT_EQ(p.constData(), before);
    EXPECT_EQ(Record::copies, 0);
}

TEST_F(SharedDataTest, DetachWithoutRecordDoesNothing)
{
    PSharedDataPtr<Record> p;
    p.detach();
    EXPECT_TRUE(p.isNull());
}

TEST_F(SharedDataTest, ReadsNeverCopy)
{
    Counter a;
    const Counter b = a;
    EXPECT_EQ(b.value(), 0);
    EXPECT_EQ(a.value(), 0);
    EXPECT_EQ(Record::copies, 0);
}

TEST_F(SharedDataTest, DataCopyerMakesIndependentCopies)
{
    Record r;
    r.value = 7;
    // From a raw pointer, PDataCopyer makes a new heap copy, owned here by unique_ptr. From a
    // shared_ptr it gives a fresh shared_ptr, whose use count of 1 shows it is not the source.
    std::unique_ptr<Record> raw(PDataCopyer<Record>()(&r));
    const auto shared = PDataCopyer<Record>()(std::make_shared<Record>(r));
    EXPECT_EQ(raw->value, 7);
    EXPECT_EQ(shared->value, 7);
    EXPECT_EQ(shared.use_count(), 1);
}

TEST(KeyValueTest, ValueWithAbsentKeyGivesDefaultWithoutInserting)
{
    KeyValue<PString, PString> kv;
    kv.setValue("a", "1");
    EXPECT_EQ(kv.value("b", "none"), PString("none"));
    EXPECT_EQ(kv.size(), 1u);
    EXPECT_FALSE(kv.contains("b"));
    EXPECT_EQ(kv.value("a", "none"), PString("1"));
}

TEST(KeyValueTest, SetValueOverwrites)
{
    KeyValue<PString, int> kv;
    kv.setValue("k", 1);
    kv.setValue("k", 2);
    EXPECT_EQ(kv.value("k", 0), 2);
    EXPECT_EQ(kv.size(), 1u);
}

TEST(KeyValueTest, ChangesToSharedMapStayLocal)
{
    KeyValue<PString, int> a;
    a.setValue("x", 1);
    KeyValue<PString, int> b = a;
    // Copying a KeyValue shares its map until one side writes.
    EXPECT_EQ(&b.map(), &a.map());
    b.setValue("x", 2);
    b.setValue("y", 3);
    EXPECT_EQ(a.value("x", 0), 1);
    EXPECT_FALSE(a.contains("y"));
    EXPECT_EQ(b.value("x", 0), 2);

    KeyValue<PString, int> c = a;
    c.clear();
    EXPECT_EQ(c.size(), 0u);
    EXPECT_EQ(a.size(), 1u);
}

TEST(KeyValueTest, DetachKeepsEntriesAndLoadFactor)
{
    KeyValue<unsigned, unsigned> a;
    a.setValue(1, 10);
    a.setValue(2, 20);
    KeyValue<unsigned, unsigned> b = a;
    b.detach();
    EXPECT_NE(&b.map(), &a.map());
    EXPECT_EQ(b.map(), a.map());
    // The detached map keeps a max load factor of 1.0.
    EXPECT_FLOAT_EQ(b.map().max_load_factor(), 1.0f);
    const void* own = &b.map();
    b.detach();
    // A second detach, with b now the sole holder, keeps the same map.
    EXPECT_EQ(&b.map(), own);
}

TEST(KeyValueTest, KeysListsEachKeyOnce)
{
    KeyValue<PString, int> kv;
    EXPECT_THAT(kv.keys(), IsEmpty());
    kv.setValue("a", 1);
    kv.setValue("b", 2);
    kv.setValue("a", 3);
    EXPECT_THAT(kv.keys(), UnorderedElementsAre(PString("a"), PString("b")));
}

TEST(KeyValueTest, MovedFromStillRefersToAMap)
{
    KeyValue<PString, int> a;
    a.setValue("k", 1);
    KeyValue<PString, int> b(std::move(a));
    EXPECT_EQ(b.value("k", 0), 1);
    // The moved-from map still accepts writes, and they do not reach b.
    a.setValue("z", 2);  // NOLINT(bugprone-use-after-move)
    EXPECT_FALSE(b.contains("z"));
}

// Value classes derive from KeyValue and reach it through the interface.
struct DeviceInfo : KeyValue<PString, int>
{
};

TEST(KeyValueTest, UsableAsBaseAndThroughInterface)
{
    DeviceInfo info;
    KeyValueInterface<PString, int>& iface = info;
    iface.setValue("rssi", -40);
    EXPECT_EQ(iface.value("rssi", 0), -40);
    DeviceInfo copy = info;
    copy.setValue("rssi", 0);
    EXPECT_EQ(info.value("rssi", 1), -40);
}

} // namespace
