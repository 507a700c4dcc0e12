/*
 * Checks PSysLog against the system log by reading back what it sends, through the SysLogSocket
 * support class. Each test opens a channel with a property bag that holds a "tag" and, optionally,
 * "flags". It then writes through write, sputn, overflow or an ostream built on the channel. Each
 * received datagram is parsed into priority, identity and text. The fixture skips every test when
 * the socket is not ready, and a global environment is registered once for the whole test binary.
 */
#include "PSysLog.h"

#include "PPropertyBag.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <syslog.h>
#include <unistd.h>

#include "../support/SysLogSocket.h"

namespace {

// Registering at static initialisation makes gtest run the environment before any test; the
// pointer is kept only so that the call is made.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new SysLogEnvironment);

class SysLogDaemon : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP in SetUp marks the test skipped and its body does not run; the socket's own
        // reason becomes the skip message.
        if (!m_socket.ready())
            GTEST_SKIP() << m_socket.problem();
    }

    // The 2000 ms default bounds how long a test waits for one datagram before receive gives up.
    std::string receive(int timeoutMs = 2000) { return m_socket.receive(timeoutMs); }
    bool nothingReceived() { return m_socket.nothingReceived(); }

    // A null tag leaves the "tag" key out, and a negative flags value leaves "flags" out, so the
    // -1 default means no flags at all; settings("t", LOG_PID) gives both keys.
    static PPropertyBag settings(const char* tag, int flags = -1)
    {
        PPropertyBag bag;
        if (tag)
            bag.addValue("tag", PVariant(tag));
        if (flags >= 0)
            bag.addValue("flags", PVariant(flags));
        return bag;
    }

private:
    SysLogSocket m_socket;
};

using Entry = SysLogSocket::Entry;

Entry parse(const std::string& datagram)
{
    return SysLogSocket::parse(datagram);
}

// Re-exports the protected overflow and xsputn so that a test can feed single characters and
// blocks straight to the channel without a stream in between.
class SysLogStreamBuf : public PSysLog
{
public:
    using PSysLog::overflow;
    using PSysLog::xsputn;
};

} // namespace

TEST_F(SysLogDaemon, WithoutTagNothingOpensAndNothingIsLogged)
{
    // Covers both a missing tag and an empty one; either must leave the channel closed and
    // refusing.
    for (const PPropertyBag& bag : {settings(nullptr), settings("")}) {
        PSysLog log;
        EXPECT_FALSE(log.open(bag));
        EXPECT_FALSE(log.isOpen());
        EXPECT_FALSE(static_cast<bool>(log));
        EXPECT_FALSE(log.write(0, "x", 1));
        EXPECT_EQ(log.sputn("abc", 3), 0);
        std::ostream os(&log);
        // A character the channel refuses through overflow sets badbit on the stream, which the
        // next line expects.
        os.put('x');
        EXPECT_TRUE(os.bad());
    }
    // Checked once after both cases, so neither refused channel may have sent anything.
    EXPECT_TRUE(nothingReceived());
}

TEST_F(SysLogDaemon, WriteLogsTheTextVerbatimAsOneDebugEntryOfTheUserFacility)
{
    PSysLog log;
    ASSERT_TRUE(log.open(settings("kestrune-test")));
    EXPECT_TRUE(log.isOpen());
    // The printf conversions and the trailing newline show that the text is sent as data, not used
    // as a format string.
    const std::string text = "scan %s %d %n 100%\n";
    // The level argument 3 does not change the entry's priority: the expected value stays the
    // debug level of the user facility.
    EXPECT_TRUE(log.write(3, text.data(), text.size()));
    const Entry e = parse(receive());
    EXPECT_EQ(e.priority, "15"); // user facility (8) + debug level (7)
    EXPECT_EQ(e.identity, "kestrune-test");
    EXPECT_EQ(e.text, text);
}

TEST_F(SysLogDaemon, WriteTakesExactlyTheGivenLength)
{
    PSysLog log;
    ASSERT_TRUE(log.open(settings("kestrune-test")));
    // Only 4 of the 6 characters are given, so the entry must stop at "abcd" and not read up to
    // the terminator.
    EXPECT_TRUE(log.write(0, "abcdef", 4));
    EXPECT_EQ(parse(receive()).text, "abcd");
}

TEST_F(SysLogDaemon, FlagsAreTheOpenOptions)
{
    PSysLog log;
    // LOG_PID is a standard openlog option; it makes the identity read "tag[pid]".
    ASSERT_TRUE(log.open(settings("kestrune-test", LOG_PID)));
    EXPECT_TRUE(log.write(0, "x", 1));
    EXPECT_EQ(parse(receive()).identity, "kestrune-test[" + std::to_string(::getpid()) + "]");
}

TEST_F(SysLogDaemon, StreamBlocksAndLoneCharactersAreEntries)
{
    SysLogStreamBuf log;
    ASSERT_TRUE(log.open(settings("kestrune-test")));
    // sputn answers the count it took, 3, and sends those characters as one entry.
    EXPECT_EQ(log.sputn("abcdef", 3), 3);
    EXPECT_EQ(parse(receive()).text, "abc");

    EXPECT_EQ(log.overflow('z'), 'z');
    EXPECT_EQ(parse(receive()).text, "z");

    std::ostream os(&log);
    // std::endl writes '\n' and then flushes; the test expects the text block and the lone newline
    // as two separate entries.
    os << "line one" << std::endl;
    EXPECT_TRUE(os.good());
    EXPECT_EQ(parse(receive()).text, "line one");
    EXPECT_EQ(parse(receive()).text, "\n");

    // End of file is no character: nothing logged, no failure.
    EXPECT_NE(log.overflow(std::char_traits<char>::eof()), std::char_traits<char>::eof());
    // The eof call above must not have produced an entry either.
    EXPECT_TRUE(nothingReceived());
}

TEST_F(SysLogDaemon, ReopeningTakesTheNewTag)
{
    PSysLog log;
    // The first tag is long enough that its characters live in separately allocated storage; after
    // reopening, entries must carry the second tag.
    ASSERT_TRUE(log.open(settings("kestrune-first-tag-long-enough-to-live-on-the-heap")));
    ASSERT_TRUE(log.open(settings("kestrune-second")));
    EXPECT_TRUE(log.write(0, "x", 1));
    EXPECT_EQ(parse(receive()).identity, "kestrune-second");
}

TEST_F(SysLogDaemon, CloseKeepsTheLogOpenForLaterWritesUnderItsTag)
{
    PSysLog log;
    ASSERT_TRUE(log.open(settings("kestrune-test")));
    // close here leaves the log open, and later writes still carry the tag given to open.
    log.close();
    EXPECT_TRUE(log.isOpen());
    EXPECT_TRUE(log.write(0, "after close", 11));
    const Entry e = parse(receive());
    EXPECT_EQ(e.identity, "kestrune-test");
    EXPECT_EQ(e.text, "after close");
}

// The system log's identity belongs to the whole process; each entry still carries the tag
// of the channel that wrote it, whatever the others opened, closed or destroyed.
TEST_F(SysLogDaemon, EachChannelsEntriesCarryItsOwnTag)
{
    PSysLog first;
    ASSERT_TRUE(first.open(settings("kestrune-first")));
    auto second = std::make_unique<PSysLog>();
    ASSERT_TRUE(second->open(settings("kestrune-second", LOG_PID)));

    EXPECT_TRUE(first.write(0, "one", 3));
    EXPECT_EQ(parse(receive()).identity, "kestrune-first");
    EXPECT_TRUE(second->write(0, "two", 3));
    EXPECT_EQ(parse(receive()).identity, "kestrune-second[" + std::to_string(::getpid()) + "]");

    // Closing one channel must not take away the identity of another channel that is still in use.
    second->close();
    EXPECT_TRUE(first.write(0, "three", 5));
    EXPECT_EQ(parse(receive()).identity, "kestrune-first") << "after another channel's close";

    // Destroying the second channel runs its destructor while the first channel keeps writing.
    second.reset();
    EXPECT_TRUE(first.write(0, "four", 4));
    const Entry e = parse(receive());
    EXPECT_EQ(e.identity, "kestrune-first") << "after another channel is destroyed";
    EXPECT_EQ(e.text, "four");
}
