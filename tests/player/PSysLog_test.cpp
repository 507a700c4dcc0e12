#include "PSysLog.h"

#include "PPropertyBag.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

namespace {

const char* const kDevLog = "/dev/log";
const char* const kSaved = "/dev/log.kestrune-test-saved";
const char* const kLock = "/tmp/kestrune-dev-log.lock";

// Plays the system log daemon: binds /dev/log (moving a real one aside and
// putting it back afterwards) and receives what the C library sends there.
class SysLogDaemon : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // ctest runs each case as its own process, in parallel: one /dev/log
        // owner at a time.
        m_lock = ::open(kLock, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(m_lock, 0);
        ASSERT_EQ(::flock(m_lock, LOCK_EX), 0);
        struct stat st;
        if (::lstat(kDevLog, &st) == 0) {
            if (::rename(kDevLog, kSaved) != 0)
                GTEST_SKIP() << "cannot move " << kDevLog << " aside: " << std::strerror(errno);
            m_moved = true;
        }
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(m_fd, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, kDevLog);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            GTEST_SKIP() << "cannot bind " << kDevLog << ": " << std::strerror(errno);
        m_bound = true;
    }

    void TearDown() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (m_bound)
            ::unlink(kDevLog);
        if (m_moved)
            ::rename(kSaved, kDevLog);
        if (m_lock >= 0)
            ::close(m_lock);
    }

    // The next datagram, or empty text when none arrives in time.
    std::string receive(int timeoutMs = 2000)
    {
        timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char buf[4096];
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    }

    bool nothingReceived() { return receive(150).empty(); }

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
    int m_lock = -1;
    int m_fd = -1;
    bool m_bound = false;
    bool m_moved = false;
};

// A syslog datagram: "<priority>timestamp identity: text".
struct Entry {
    std::string priority;
    std::string identity;
    std::string text;
};

Entry parse(const std::string& datagram)
{
    Entry e;
    const size_t close = datagram.find('>');
    if (datagram.empty() || datagram[0] != '<' || close == std::string::npos)
        return e;
    e.priority = datagram.substr(1, close - 1);
    // The timestamp "Mmm dd hh:mm:ss " has a fixed width.
    const size_t identityStart = close + 1 + 16;
    const size_t sep = datagram.find(": ", identityStart);
    if (identityStart > datagram.size() || sep == std::string::npos)
        return e;
    e.identity = datagram.substr(identityStart, sep - identityStart);
    e.text = datagram.substr(sep + 2);
    return e;
}

class SysLogStreamBuf : public PSysLog
{
public:
    using PSysLog::overflow;
    using PSysLog::xsputn;
};

} // namespace

TEST_F(SysLogDaemon, WithoutTagNothingOpensAndNothingIsLogged)
{
    for (const PPropertyBag& bag : {settings(nullptr), settings("")}) {
        PSysLog log;
        EXPECT_FALSE(log.open(bag));
        EXPECT_FALSE(log.isOpen());
        EXPECT_FALSE(static_cast<bool>(log));
        EXPECT_FALSE(log.write(0, "x", 1));
        EXPECT_EQ(log.sputn("abc", 3), 0);
        std::ostream os(&log);
        os.put('x');
        EXPECT_TRUE(os.bad());
    }
    EXPECT_TRUE(nothingReceived());
}

TEST_F(SysLogDaemon, WriteLogsTheTextVerbatimAsOneDebugEntryOfTheUserFacility)
{
    PSysLog log;
    ASSERT_TRUE(log.open(settings("kestrune-test")));
    EXPECT_TRUE(log.isOpen());
    const std::string text = "scan %s %d %n 100%\n";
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
    EXPECT_TRUE(log.write(0, "abcdef", 4));
    EXPECT_EQ(parse(receive()).text, "abcd");
}

TEST_F(SysLogDaemon, FlagsAreTheOpenOptions)
{
    PSysLog log;
    ASSERT_TRUE(log.open(settings("kestrune-test", LOG_PID)));
    EXPECT_TRUE(log.write(0, "x", 1));
    EXPECT_EQ(parse(receive()).identity, "kestrune-test[" + std::to_string(::getpid()) + "]");
}

TEST_F(SysLogDaemon, StreamBlocksAndLoneCharactersAreEntries)
{
    SysLogStreamBuf log;
    ASSERT_TRUE(log.open(settings("kestrune-test")));
    EXPECT_EQ(log.sputn("abcdef", 3), 3);
    EXPECT_EQ(parse(receive()).text, "abc");

    EXPECT_EQ(log.overflow('z'), 'z');
    EXPECT_EQ(parse(receive()).text, "z");

    std::ostream os(&log);
    os << "line one" << std::endl;
    EXPECT_TRUE(os.good());
    EXPECT_EQ(parse(receive()).text, "line one");
    EXPECT_EQ(parse(receive()).text, "\n");

    // End of file is no character: nothing logged, no failure.
    EXPECT_NE(log.overflow(std::char_traits<char>::eof()), std::char_traits<char>::eof());
    EXPECT_TRUE(nothingReceived());
}

TEST_F(SysLogDaemon, ReopeningTakesTheNewTag)
{
    PSysLog log;
    ASSERT_TRUE(log.open(settings("kestrune-first-tag-long-enough-to-live-on-the-heap")));
    ASSERT_TRUE(log.open(settings("kestrune-second")));
    EXPECT_TRUE(log.write(0, "x", 1));
    EXPECT_EQ(parse(receive()).identity, "kestrune-second");
}

TEST_F(SysLogDaemon, CloseKeepsTheLogOpenForLaterWrites)
{
    PSysLog log;
    ASSERT_TRUE(log.open(settings("kestrune-test")));
    log.close();
    EXPECT_TRUE(log.isOpen());
    EXPECT_TRUE(log.write(0, "after close", 11));
    EXPECT_EQ(parse(receive()).text, "after close");
}
