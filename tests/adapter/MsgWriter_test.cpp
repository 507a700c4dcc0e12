// The writer and the chunking of long messages, read back from this process's own writer.

#include "MsgWriter.h"
#include "ObjectHolder.h"
#include "Probe.h"
#include "WriterCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

constexpr std::size_t kLimit = 1048566;

Message next()
{
    return readMessage(capturedFrames(), std::chrono::seconds(10));
}

// A JSON message of exactly `size` bytes whose string member holds `lead` letters, then
// repeats `unit`.
std::string messageOfSize(std::size_t size, const std::string& unit = "a", std::size_t lead = 0)
{
    std::string text = "{\"x\":\"" + std::string(lead, 'a');
    while (text.size() + unit.size() + 2 <= size)
        text += unit;
    text.append(size - text.size() - 2, 'a');
    return text + "\"}";
}

class Writer : public ::testing::Test
{
protected:
    void SetUp() override { capturedFrames(); }
    void TearDown() override { ObjectHolder::get()->clear(); }

    Probe& probe() { return *m_probe; }
    Probe* m_probe = make_object<Probe>();
};

// How a text of a given size and escaping goes out: in one frame, or in how many chunks,
// of which how many carry nothing (the count follows the escaped length).
TEST_F(Writer, LongTextsGoOutInChunks)
{
    const struct
    {
        std::size_t size;
        const char* unit;
        std::size_t chunks; // 0: a single frame
        std::size_t emptyChunks;
        std::size_t lead;
    } cases[] = {
        {kLimit, "a", 0, 0, 0},
        {kLimit + 1, "a", 2, 0, 0},
        {2000000, "a", 2, 0, 0},
        // Two budgets' worth less a little: the envelope does not fit in two, so three.
        {2 * 1038336 - 10, "a", 3, 0, 0},
        {3000000, "a", 3, 0, 0},
        // Escaping doubles the length: the count is taken from it, the pieces halve, and
        // the chunks past the end of the text are empty.
        {1500000, "\\\"", 6, 3, 0},
        // Escaping uneven along the text: pieces cut by the average would escape beyond a
        // frame, so each is cut by its own escaped length.
        {2400000, "\\\"", 4, 0, 1200000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes of " + c.unit + " after " + std::to_string(c.lead));
        const std::string text = messageOfSize(c.size, c.unit, c.lead);
        // The bytes written are those of the frames' texts, envelopes included.
        const uint32_t written = probe().write_message(text);
        if (c.chunks == 0)
            EXPECT_EQ(written, text.size());
        else
            EXPECT_GT(written, text.size());
        const Message m = next();
        ASSERT_EQ(m.kind, Frame::Text);
        EXPECT_TRUE(m.errors.empty()) << m.errors.front();
        EXPECT_EQ(m.text, text);
        ASSERT_EQ(m.chunks.size(), c.chunks);
        std::size_t empty = 0;
        for (std::size_t i = 0; i < m.chunks.size(); ++i) {
            EXPECT_EQ(m.chunks[i]["num"].asUInt(), i + 1);
            EXPECT_EQ(m.chunks[i]["count"].asUInt(), c.chunks);
            EXPECT_EQ(m.chunks[i]["query_id"], m.chunks[0]["query_id"]);
            if (m.chunks[i]["chunk"].asUInt() == 0)
                ++empty;
            else
                EXPECT_EQ(empty, 0u) << "an empty chunk before the end";
        }
        EXPECT_EQ(empty, c.emptyChunks);
    }
    EXPECT_EQ(capturedFrames().violations(), std::vector<std::string>{});
}

TEST_F(Writer, ChunksCarryTheSendersQueryId)
{
    Json::Value describe;
    describe["type"] = 4;
    describe["query_id"] = 77;
    probe().handleMessage(describe);
    next();
    Json::Value params(Json::arrayValue);
    params.append(std::string(2 * kLimit, 'z'));
    probe().callback(params);
    const Message m = next();
    ASSERT_GT(m.chunks.size(), 1u);
    for (const Json::Value& chunk : m.chunks)
        EXPECT_EQ(chunk["query_id"].asUInt(), 77u);
    EXPECT_EQ(m.value["query_id"].asUInt(), 78u) << "the callback keeps its own query id";
    EXPECT_EQ(m.value["params"], params);
}

TEST_F(Writer, TrailingLineEndsAreStripped)
{
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"{}\r\n", "{}"}, {"{}\n\r\n\n", "{}"}, {"{\r\n}", "{\r\n}"}, {"\r\n", ""}, {"", ""},
    };
    for (const auto& c : cases) {
        std::string text = c.in;
        probe().stripMsg(text);
        EXPECT_EQ(text, c.out) << c.in;
    }
}

TEST_F(Writer, CalcLenCountsEscapedBytes)
{
    const struct
    {
        std::string text;
        uint32_t length;
    } cases[] = {
        {"abc", 3}, {"\"", 2}, {"\\", 2}, {"\n\t", 4}, {std::string(1, '\x01'), 6}, {"\xD1\x8F", 6}, {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(probe().calcLen(c.text), c.length) << c.text;
}

TEST_F(Writer, LogGetsEveryFrameOnItsOwnLine)
{
    char path[] = "/tmp/kestrune-writer-log-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::write(fd, "old\n", 4);
    ::close(fd);
    const std::shared_ptr<MsgWriter> writer = MsgWriter::get();
    writer->use_log_file(path);
    writer->log("line");
    writer->log(-12);
    const std::string text = messageOfSize(kLimit + 100);
    probe().write_message(text);
    writer->use_log_file("/nonexistent/log"); // closes the log

    std::string expected = "line\n-12\n";
    for (;;) {
        Frame f = capturedFrames().next(std::chrono::seconds(10));
        ASSERT_EQ(f.kind, Frame::Text);
        expected += f.text + "\n";
        Json::Value chunk;
        ASSERT_TRUE(parseJson(f.text, chunk));
        if (chunk["num"] == chunk["count"])
            break;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream log;
    log << in.rdbuf();
    EXPECT_EQ(log.str(), expected);
    std::filesystem::remove(path);
}

} // namespace
