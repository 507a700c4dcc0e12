// The event-log channel. Wine's event log is a stub that keeps nothing, so only the answers of
// the channel are checked.
#include "PSysLog.h"

#include "PPropertyBag.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

PPropertyBag tagged(const char* tag)
{
    PPropertyBag bag;
    bag.addValue(PString("tag"), PVariant(tag));
    return bag;
}

// xsputn is protected: a stream reaches it as it would in the driver.
std::streamsize putThrough(PSysLog& log, const char* text, std::streamsize n)
{
    return log.sputn(text, n);
}

TEST(EventLog, AnOpenSourceTakesEntries)
{
    PSysLog log;
    EXPECT_FALSE(log.isOpen());
    ASSERT_TRUE(log.open(tagged("Kestrune")));
    EXPECT_TRUE(log.isOpen());
    EXPECT_TRUE(static_cast<bool>(log));
    EXPECT_TRUE(log.write(4, "one entry", 9));
    EXPECT_EQ(putThrough(log, "abcdef", 3), 3);
    std::ostream out(&log);
    out << "through a stream" << std::endl;
    EXPECT_TRUE(out.good());
}

TEST(EventLog, AClosedChannelRefusesEverything)
{
    PSysLog log;
    EXPECT_FALSE(log.write(4, "x", 1));
    EXPECT_EQ(putThrough(log, "x", 1), 0);
    ASSERT_TRUE(log.open(tagged("Kestrune")));
    log.close();
    EXPECT_FALSE(log.isOpen()) << "close deregisters the source";
    EXPECT_FALSE(log.write(4, "x", 1));
    EXPECT_EQ(putThrough(log, "x", 1), 0);
    std::ostream out(&log);
    out << "lost";
    EXPECT_FALSE(out.good()) << "the stream on top learns of the refusal";
    // It opens again.
    EXPECT_TRUE(log.open(tagged("Kestrune")));
}

} // namespace
