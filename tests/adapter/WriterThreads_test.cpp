// Component threads send callbacks while others do: every frame must arrive whole, and the
// callbacks of one object must keep distinct query ids.

#include "ObjectHolder.h"
#include "Probe.h"
#include "WriterCapture.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

namespace {

constexpr int kThreads = 8;
constexpr int kPerThread = 10000;
constexpr int kObjects = 4;

// Mostly small, some non-ASCII, and now and then longer than one frame may be.
std::string fillerFor(int seq)
{
    // This hits seq 1249, 3749, 6249 and 8749: four texts of 1100000 bytes per thread.
    if (seq % 2500 == 1249)
        return std::string(1100000, 'L');
    if (seq % 7 == 0) {
        std::string text;
        // Each pair of bytes is one non-ASCII character, so seq 7 gives 14 bytes and seq 0 an
        // empty text.
        for (int i = 0; i < seq % 300; ++i)
            text += "\xD1\x8F";
        return text;
    }
    return std::string(seq % 500, 'x');
}

TEST(WriterThreads, FramesOfManyThreadsStayWhole)
{
    FrameStream& frames = capturedFrames();
    Probe* objects[kObjects];
    for (Probe*& p : objects)
        p = make_object<Probe>();

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &objects] {
            Probe& target = *objects[t % kObjects];
            for (int seq = 0; seq < kPerThread; ++seq) {
                Json::Value params(Json::arrayValue);
                params.append(t);
                params.append(seq);
                params.append(fillerFor(seq));
                target.callback(params);
            }
        });
    }

    std::map<uint32_t, std::set<uint32_t>> queryIds;
    std::vector<int> nextSeq(kThreads, 0);
    int received = 0;
    // Exactly 80000 messages are read before any thread is joined, each waiting at most 60
    // seconds.
    for (; received < kThreads * kPerThread; ++received) {
        const Message m = readMessage(frames, std::chrono::seconds(60));
        ASSERT_EQ(m.kind, Frame::Text) << "after " << received << " messages";
        ASSERT_TRUE(m.errors.empty()) << m.errors.front();
        // Every byte must be below 0x80, so the filler's two-byte characters have to reach the
        // frame escaped.
        for (char c : m.text)
            ASSERT_LT(static_cast<unsigned char>(c), 0x80) << "serialised text is not ASCII";
        const Json::Value& params = m.value["params"];
        const int t = params[0].asInt();
        const int seq = params[1].asInt();
        ASSERT_TRUE(t >= 0 && t < kThreads);
        // Threads interleave freely, but one thread's callbacks must arrive in the order sent.
        EXPECT_EQ(seq, nextSeq[t]++) << "thread " << t;
        ASSERT_EQ(params[2].asString(), fillerFor(seq)) << "thread " << t << " message " << seq;
        if (!m.chunks.empty()) {
            // A message split over several frames keeps one query id across all of its chunks.
            for (const Json::Value& chunk : m.chunks)
                EXPECT_EQ(chunk["query_id"], m.chunks.front()["query_id"]);
        }
        // insert answers false in .second for an id already seen under the same cls_id.
        EXPECT_TRUE(queryIds[m.value["cls_id"].asUInt()].insert(m.value["query_id"].asUInt()).second)
            << "query id repeated";
    }
    for (std::thread& t : threads)
        t.join();
    for (Probe* p : objects)
        EXPECT_EQ(queryIds[p->id()].size(), static_cast<std::size_t>(kThreads / kObjects * kPerThread));
    EXPECT_EQ(frames.violations(), std::vector<std::string>{});
    // Clearing the holder keeps the four objects from reaching later tests.
    ObjectHolder::get()->clear();
}

} // namespace
