/*
 * Exercises PLogger over a stream the caller hands in and over a file the logger opens itself.
 * Helpers read a log back as text and provide a stream buffer that fails exactly once, which shows
 * that a failed write leaves the logger usable. The tests cover value formatting, printf-style
 * notes and their length cap, open modes, who owns the stream on close, and concurrency: lines
 * from parallel writers must not interleave, and writes racing with close and reopen must leave
 * only whole lines. The last two tests pin down the time-stamp and log-file-name helpers.
 */
#include "PLogger.h"

#include "PCurrentThread.h"

#include "../support/LogFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <streambuf>
#include <thread>
#include <vector>

namespace {

// The file as text: the logger writes in text mode, with CR LF line ends on Windows.
std::string readText(std::string const& path)
{
    std::ifstream in(path);
    // Reads the whole stream through istreambuf iterators; a file that failed to open yields an
    // empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A stream buffer that refuses its first write and accepts every later one.
class FailOnceBuf : public std::streambuf {
public:
    std::string text;

protected:
    // Returning 0 on the first call tells the wrapping ostream that no character was written, so
    // that write is lost.
    std::streamsize xsputn(char const* s, std::streamsize n) override
    {
        if (!failed) {
            failed = true;
            return 0;
        }
        text.append(s, static_cast<size_t>(n));
        return n;
    }
    int_type overflow(int_type c) override
    {
        // A real character goes through xsputn so that it shares the one-time refusal and lands in
        // text; EOF is answered with not_eof.
        if (!traits_type::eq_int_type(c, traits_type::eof()))
            xsputn(reinterpret_cast<char const*>(&c), 1);
        return traits_type::not_eof(c);
    }

private:
    // Set by the first xsputn call, whatever its length.
    bool failed = false;
};

} // namespace

TEST(PLogger, WithoutStreamWritesNothing)
{
    PLogger logger;
    EXPECT_FALSE(logger.isOpened());
    // Without a stream, addNote reports -1 and streaming does nothing, yet close still reports
    // success.
    EXPECT_EQ(logger.addNote("%d", 5), -1);
    logger << 5 << std::string("abc");
    EXPECT_TRUE(logger.close());
}

TEST(PLogger, WritesValuesBackToBackInStreamFormat)
{
    std::ostringstream out;
    PLogger logger(&out);
    EXPECT_TRUE(logger.isOpened());
    logger << 5 << std::string("abc");
    EXPECT_EQ(out.str(), "5abc");
    // Values go out with default stream formatting and no separator: bools print as 1 and 0, and
    // 3.14159265 shows six significant digits as 3.14159.
    logger << short(-2) << (unsigned short)3 << -4L << 5UL << -6LL << 7ULL << 8U << true << false;
    logger << 1.5f << 3.14159265 << (long double)0.25;
    EXPECT_EQ(out.str(), "5abc-23-45-678101.53.141590.25");
}

TEST(PLogger, AddNoteFormatsAndCutsLongNotes)
{
    std::ostringstream out;
    PLogger logger(&out);
    // The return value is the count of characters written, 3 for "5-a".
    EXPECT_EQ(logger.addNote("%d-%s", 5, "a"), 3);
    EXPECT_EQ(out.str(), "5-a");
    out.str("");
    EXPECT_EQ(logger.addNote("%s", ""), 0);
    EXPECT_EQ(out.str(), "");
    std::string const longNote(5000, 'x');
    // A 5000-character note is cut to 4095 characters, and that shortened length is what addNote
    // returns.
    EXPECT_EQ(logger.addNote("%s", longNote.c_str()), 4095);
    EXPECT_EQ(out.str(), std::string(4095, 'x'));
}

TEST(PLogger, AFailedWriteDoesNotSilenceTheNext)
{
    FailOnceBuf buf;
    std::ostream out(&buf);
    PLogger logger(&out);
    // This first write meets the buffer's one refusal and is lost; isOpened must stay true, so a
    // single failure does not turn the logger off.
    logger << std::string("lost");
    EXPECT_TRUE(logger.isOpened());
    logger << std::string("kept");
    EXPECT_EQ(buf.text, "kept");
}

TEST(PLogger, OpenModesTruncateOrAppend)
{
    TempDir dir;
    std::string const path = dir.file("log.txt");
    {
        // A temporary ofstream seeds the file with old content and closes at the end of the
        // statement.
        std::ofstream(path) << "old\n";
    }
    {
        PLogger logger(path, 17); // out | append
        ASSERT_TRUE(logger.isOpened());
        logger << std::string("more\n");
    }
    // Append mode kept the seeded line ahead of the new one.
    EXPECT_EQ(readText(path), "old\nmore\n");
    {
        PLogger logger(path, 48); // out | truncate
        ASSERT_TRUE(logger.isOpened());
        logger << std::string("fresh\n");
        EXPECT_EQ(readText(path), "fresh\n"); // flushed at once
    }
    EXPECT_EQ(readText(path), "fresh\n");
}

TEST(PLogger, OpenKeepsAUsableStreamAndRetriesAFailedOne)
{
    TempDir dir;
    std::ostringstream out;
    PLogger handed(&out);
    // With a usable handed stream already set, open still reports true but keeps writing to that
    // stream, and access confirms that no file appeared at the given path.
    EXPECT_TRUE(handed.open(dir.file("unused.txt"), 48));
    handed << 1;
    EXPECT_EQ(out.str(), "1");
    EXPECT_NE(access(dir.file("unused.txt").c_str(), F_OK), 0);

    PLogger logger;
    // Opening under a folder that does not exist fails and leaves the logger closed; a later open
    // with a good path must still succeed.
    EXPECT_FALSE(logger.open(dir.file("missing/dir/log.txt"), 48));
    EXPECT_FALSE(logger.isOpened());
    EXPECT_EQ(logger.addNote("x"), -1);
    EXPECT_TRUE(logger.open(dir.file("log.txt"), 48));
    logger << std::string("ok");
    EXPECT_EQ(readText(dir.file("log.txt")), "ok");
}

TEST(PLogger, CloseDestroysOnlyAnOwnedStream)
{
    TempDir dir;
    std::ostringstream out;
    PLogger handed(&out);
    // Closing a handed stream only detaches it: the ostringstream stays alive and takes direct
    // writes, but logger writes to it are dropped.
    EXPECT_TRUE(handed.close());
    EXPECT_FALSE(handed.isOpened());
    out << "still usable";
    EXPECT_EQ(out.str(), "still usable");
    handed << std::string("ignored");
    EXPECT_EQ(out.str(), "still usable");

    // A file the logger opened itself is closed for good: data written before close reaches the
    // file, and data written after it is discarded.
    PLogger owned(dir.file("log.txt"), 48);
    owned << std::string("a");
    EXPECT_TRUE(owned.close());
    EXPECT_FALSE(owned.isOpened());
    owned << std::string("b");
    EXPECT_EQ(readText(dir.file("log.txt")), "a");
}

TEST(PLogger, LinesFromSeveralThreadsNeverMix)
{
    std::ostringstream out;
    PLogger logger(&out);
    int const threads = 4, lines = 200;
    std::vector<std::thread> writers;
    // Each thread writes 200 lines of 40 copies of its own letter; a torn write would show up as a
    // short line or a line of mixed letters.
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([&logger, t] {
            std::string const line = std::string(40, char('a' + t)) + "\n";
            for (int i = 0; i < lines; ++i)
                logger << line;
        });
    for (auto& w : writers)
        w.join();
    std::istringstream in(out.str());
    std::string line;
    int count = 0;
    // Every line must hold 40 copies of one letter, and the total must be 4 x 200 = 800, so no
    // line was lost or split.
    while (std::getline(in, line)) {
        ++count;
        ASSERT_EQ(line.size(), 40u);
        EXPECT_EQ(line.find_first_not_of(line[0]), std::string::npos) << line;
    }
    EXPECT_EQ(count, threads * lines);
}

TEST(PLogger, WritesRaceWithCloseAndOpenWithoutTouchingAClosedStream)
{
    TempDir dir;
    std::string const path = dir.file("log.txt");
    PLogger logger(path, 48);
    std::atomic<bool> done{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t)
        writers.emplace_back([&logger, &done, t] {
            while (!done) {
                if (t == 0)
                    logger.addNote("note %d\n", t);
                else
                    logger << std::string("text\n");
            }
        });
    // Reopening in append mode keeps the lines already written; only the first open truncates.
    for (int i = 0; i < 300; ++i) {
        logger.close();
        logger.open(path, 17);
    }
    done = true;
    for (auto& w : writers)
        w.join();
    std::istringstream in(readText(path));
    // Any partial or mixed line fails this match.
    for (std::string line; std::getline(in, line);)
        ASSERT_TRUE(line == "note 0" || line == "text") << line;
}

TEST(PLoggerNames, CurrentTimeString)
{
    // An empty format gives an empty result.
    EXPECT_EQ(getCurrentTimeString(""), "");
    // The format %Y%m%d%H%M%S must produce exactly 14 digits.
    std::string const stamp = getCurrentTimeString("%Y%m%d%H%M%S");
    EXPECT_TRUE(std::regex_match(stamp, std::regex("[0-9]{14}"))) << stamp;
    EXPECT_TRUE(std::regex_match(getCurrentTimeString("%Y-%m-%d::%H:%M:%S"),
                                 std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}::[0-9]{2}:[0-9]{2}:[0-9]{2}")));
    // Text without conversion specifiers is copied through: 255 characters fit, but 256 give an
    // empty string, so the output limit lies between them.
    EXPECT_EQ(getCurrentTimeString(std::string(255, 'x')), std::string(255, 'x'));
    EXPECT_EQ(getCurrentTimeString(std::string(256, 'x')), "");
}

TEST(PLoggerNames, LogFileNameAndDefaultFolder)
{
#if defined(_WIN32)
    // The default folder is fixed for each platform and ends in a separator.
    EXPECT_EQ(pGetDefaultLogFilePath(), "C:\\temp\\");
#else
    EXPECT_EQ(pGetDefaultLogFilePath(), "/tmp/");
#endif
    std::ostringstream id;
    id << PCurrentThread::getId();
    std::string const name = pGetLogFileName("dev", ".log");
    // The expected name is the prefix, then the pointer width in bits (for example x64 on a 64-bit
    // build), then the current thread id, and after that a 14-digit stamp and the extension.
    std::string const head = "dev_x" + std::to_string(sizeof(void*) * 8) + "_t" + id.str() + "_";
    ASSERT_EQ(name.compare(0, head.size(), head), 0) << name;
    EXPECT_TRUE(std::regex_match(name.substr(head.size()), std::regex("[0-9]{14}\\.log"))) << name;
}
