/*
 * Stress-tests copy-on-write across threads. Eight threads each copy shared PString, PByteArray,
 * PError and KeyValue values 500 times and write to their copies, and afterwards the originals
 * must read as before. Default-constructed strings and byte arrays are written too, because they
 * start out sharing one record.
 */
#include "KeyValue.h"
#include "PByteArray.h"
#include "PError.h"
#include "PString.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 500;

template <class Work>
void runOnThreads(Work work)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(work, t);
    for (auto& th : threads)
        th.join();
}

// Copies of one value live on different threads; each thread changes its
// own copy, which must detach without disturbing the others.
TEST(SharedDataThreads, CopiesChangedOnTheirOwnThreads)
{
    const PString text("shared text");
    const PByteArray bytes("shared bytes");
    const PError error(2, "shared", "m", "f", 1);
    KeyValue<PString, int> map;
    map.setValue("k", 1);

    runOnThreads([&](int t) {
        for (int i = 0; i < kRounds; ++i) {
            PString s = text;
            s += PString("!");
            PByteArray b = bytes;
            b.set(0, 'S');
            PError e = error;
            e.setError(t, "mine");
            KeyValue<PString, int> m = map;
            m.setValue("k", t);
            // Empty values share one process-wide record until written.
            PString empty;
            empty += PString("x");
            PByteArray none;
            none.add(reinterpret_cast<const unsigned char*>("y"), 1);
            ASSERT_EQ(s.toStdString(), "shared text!");
            // Byte 0 reads 'S' only if this thread's write landed in its own detached copy.
            ASSERT_EQ(b[0ul], 'S');
            ASSERT_EQ(e.code(), t);
            ASSERT_EQ(m.value("k", -1), t);
            ASSERT_EQ(empty.size(), 1u);
            ASSERT_EQ(none.size(), 1u);
        }
    });

    EXPECT_EQ(text.toStdString(), "shared text");
    EXPECT_EQ(bytes[0ul], 's');
    EXPECT_EQ(error.code(), 2);
    EXPECT_EQ(map.value("k", -1), 1);
    // Fresh empty values still have size 0, so no thread's append reached the shared empty record.
    EXPECT_EQ(PString().size(), 0u);
    EXPECT_EQ(PByteArray().size(), 0u);
}

} // namespace
