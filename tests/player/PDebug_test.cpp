/*
 * Checks how PDebug messages reach handlers: the process-wide handler, which hears a message only
 * when its level is at or below the global debug level, and an own handler passed to the
 * constructor. Recorder hands out handlers that append every call to one shared list, so a test
 * can see who heard what and in which order. The fixture swaps the global handler for a recorder
 * and puts the old one back afterwards. defaultLine calls whatever handler is installed, with a
 * logger on a string stream, to capture the exact line the default handler writes.
 */
#include "PDebug.h"

#include "PCurrentThread.h"
#include "PLogger.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// One handler call as a handler saw it; who names the handler that was called.
struct Delivery {
    std::string who;
    int type;
    unsigned short level;
    std::string text;
};

// Records what reaches the handlers it makes, in order.
class Recorder {
public:
    PDebugMessageHandler handler(std::string who)
    {
        // The handler captures this, so the Recorder must outlive every handler it made and every
        // PDebug holding one.
        return [this, who](DebugMessageContext const& context, std::string const& text) {
            deliveries.push_back({who, context.type, context.level, text});
        };
    }

    std::vector<Delivery> deliveries;
};

// Puts a recording process-wide handler in place and restores the previous handler and a
// fresh default logger afterwards; the debug level is set by each test.
class PDebugTest : public testing::Test {
protected:
    void SetUp() override { previous = pInstallDebugMessageHandler(recorder.handler("global")); }
    void TearDown() override
    {
        pInstallDebugMessageHandler(previous);
        // A fresh logger is needed because defaultLine and several tests install loggers on local
        // streams that are destroyed when they return; leaving one in place would let later output
        // go to a dead stream.
        pInstallDebugLogger(new PLogger(&std::cerr));
    }

    Recorder recorder;
    PDebugMessageHandler previous;
};

// Calls the installed handler directly, with no level check, so callers must first install the
// handler whose output they want. The returned text is exactly what reached the logger, empty when
// nothing was written.
std::string defaultLine(int type, unsigned short level, std::string const& text)
{
    std::ostringstream out;
    pInstallDebugLogger(new PLogger(&out));
    PDebugMessageHandler const handler = pDebugMessageHandler();
    DebugMessageContext context;
    context.type = type;
    context.level = level;
    handler(context, text);
    return out.str();
}

} // namespace

// Before any global call the level reads -1, which lies below every unsigned short level, so even
// level 0 text and write output are dropped. The level still reading -1 afterwards shows that
// building and destroying a PDebug does not set it.
TEST(PDebugFresh, NothingPassesBeforeAnyGlobalCall)
{
    // A process of its own, so that no earlier test has created the global state.
    EXPECT_EXIT(
        {
            bool ok = PDebug::debugLevel() == -1;
            Recorder recorder;
            { PDebug(0) << "text"; }
            { PDebug(0).write("%d", 1); }
            ok = ok && !PDebug(0).isDebuging() && PDebug::debugLevel() == -1;
            { PDebug(recorder.handler("own")) << "own"; } // an own handler still hears it
            ok = ok && recorder.deliveries.size() == 1;
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(PDebugTest, LevelDecidesWhatReachesTheGlobalHandler)
{
    // At level 0 a level 0 message passes and a level 1 message does not, so exactly two
    // deliveries are expected once 65535 is set.
    PDebug::setDebugLevel(0);
    EXPECT_EQ(PDebug::debugLevel(), 0);
    PDebug(0) << "zero";
    PDebug(1) << "one";
    EXPECT_FALSE(PDebug(1).isDebuging());
    PDebug::setDebugLevel(65535);
    EXPECT_EQ(PDebug::debugLevel(), 65535);
    PDebug(65535) << "max";
    ASSERT_EQ(recorder.deliveries.size(), 2u);
    EXPECT_EQ(recorder.deliveries[0].text, "zero");
    EXPECT_EQ(recorder.deliveries[0].type, 0);
    EXPECT_EQ(recorder.deliveries[0].level, 0);
    EXPECT_EQ(recorder.deliveries[1].text, "max");
}

// An own-handler message always carries type 0 and level 10. The global handler gets a copy only
// when the global level is at least 10, and it hears it before the own handler: at level 9 only
// "own" is recorded, at level 10 "global" then "own".
TEST_F(PDebugTest, OwnHandlerHearsLevelTenWhateverTheGlobalLevel)
{
    struct Case {
        unsigned short globalLevel;
        std::vector<std::string> order;
    };
    for (auto const& c : {Case{0, {"own"}}, Case{9, {"own"}}, Case{10, {"global", "own"}}, Case{20, {"global", "own"}}}) {
        SCOPED_TRACE(c.globalLevel);
        recorder.deliveries.clear();
        PDebug::setDebugLevel(c.globalLevel);
        PDebug::getInstance(recorder.handler("own")) << "abc";
        ASSERT_EQ(recorder.deliveries.size(), c.order.size());
        for (size_t i = 0; i < c.order.size(); ++i) {
            EXPECT_EQ(recorder.deliveries[i].who, c.order[i]);
            EXPECT_EQ(recorder.deliveries[i].type, 0);
            EXPECT_EQ(recorder.deliveries[i].level, 10);
            EXPECT_EQ(recorder.deliveries[i].text, "abc");
        }
    }
}

// Neither a PDebug with nothing streamed into it nor one holding only an empty string calls any
// handler, even at level 100.
TEST_F(PDebugTest, EmptyMessageReachesNobody)
{
    PDebug::setDebugLevel(100);
    { PDebug own(recorder.handler("own")); }
    { PDebug plain(0); }
    PDebug(0) << "";
    EXPECT_TRUE(recorder.deliveries.empty());
}

TEST_F(PDebugTest, AppendsValuesInDefaultStreamFormat)
{
    PDebug::setDebugLevel(0);
    PDebug(0) << short(-1) << " " << (unsigned short)2 << " " << -3 << " " << 4u << " " << -5L << " " << 6UL << " "
              << -7LL << " " << 8ULL << " " << true << false << " " << 1.5f << " " << 3.14159265 << " "
              << (long double)1e20 << " " << std::string("s") << " " << static_cast<char const*>(nullptr) << "|";
    ASSERT_EQ(recorder.deliveries.size(), 1u);
    // The bools print as 1 and 0, giving "10"; the null char pointer adds nothing; floats use the
    // default six significant digits, so 3.14159265 becomes 3.14159 and 1e20 becomes 1e+20.
    EXPECT_EQ(recorder.deliveries[0].text, "-1 2 -3 4 -5 6 -7 8 10 1.5 3.14159 1e+20 s |");
}

TEST_F(PDebugTest, WriteFormatsPrintfStyleAndCutsToSize)
{
    PDebug::setDebugLevel(0);
    // write appends printf-style output to the same message. With a size, write(3, "%s", "abcdef")
    // keeps only "abc", and write(10, "%s", "ab") keeps "ab" with no padding, so a chained write
    // adds "c" to the same delivery.
    PDebug(0).write("%d-%s", 5, "a");
    PDebug(0).write(3, "%s", "abcdef");
    PDebug(0).write(10, "%s", "ab").write("%c", 'c');
    ASSERT_EQ(recorder.deliveries.size(), 3u);
    EXPECT_EQ(recorder.deliveries[0].text, "5-a");
    EXPECT_EQ(recorder.deliveries[1].text, "abc");
    EXPECT_EQ(recorder.deliveries[2].text, "abc");
    // A size larger than the formatted text must not leave zero bytes in the message.
    for (auto const& d : recorder.deliveries)
        EXPECT_EQ(d.text.find('\0'), std::string::npos);
}

TEST_F(PDebugTest, EmptyGlobalHandlerSilencesOnlyTheGlobalPath)
{
    PDebug::setDebugLevel(100);
    // An empty std::function as the global handler drops global-path messages without throwing,
    // while the own handler is still called.
    pInstallDebugMessageHandler(PDebugMessageHandler());
    PDebug(0) << "nobody";
    PDebug(recorder.handler("own")) << "own only";
    ASSERT_EQ(recorder.deliveries.size(), 1u);
    EXPECT_EQ(recorder.deliveries[0].who, "own");
}

// The global handler runs first, so when it throws, the own handler never hears the message; when
// the own handler throws, the global copy has already been recorded. In both cases the exception
// stays inside PDebug.
TEST_F(PDebugTest, ThrowingHandlerEndsDeliveryQuietly)
{
    PDebug::setDebugLevel(100);
    pInstallDebugMessageHandler([](DebugMessageContext const&, std::string const&) { throw std::runtime_error("x"); });
    EXPECT_NO_THROW({ PDebug(recorder.handler("own")) << "lost"; });
    EXPECT_TRUE(recorder.deliveries.empty());

    pInstallDebugMessageHandler(recorder.handler("global"));
    EXPECT_NO_THROW({
        PDebug([](DebugMessageContext const&, std::string const&) { throw 1; }) << "own throws";
    });
    ASSERT_EQ(recorder.deliveries.size(), 1u);
    EXPECT_EQ(recorder.deliveries[0].who, "global");
}

TEST_F(PDebugTest, MovedMessagesAreDeliveredOnce)
{
    // Level 0 keeps the global handler out of these own-handler messages, which are sent at level
    // 10, so each delivery counted here is the own handler's.
    PDebug::setDebugLevel(0);
    {
        PDebug source(recorder.handler("own"));
        source << "moved";
        PDebug target(std::move(source));
        // After the move the source no longer holds a message, so later streaming into it is
        // ignored and its destruction delivers nothing.
        EXPECT_FALSE(source.isDebuging());
        source << "ignored";
    }
    ASSERT_EQ(recorder.deliveries.size(), 1u);
    EXPECT_EQ(recorder.deliveries[0].text, "moved");

    recorder.deliveries.clear();
    {
        PDebug target(recorder.handler("old"));
        target << "never";
        PDebug source(recorder.handler("new"));
        source << "once";
        // Move assignment drops the text the target held ("never") without delivering it; only the
        // moved-in message is delivered, once, when the target is destroyed.
        target = std::move(source);
    }
    ASSERT_EQ(recorder.deliveries.size(), 1u);
    EXPECT_EQ(recorder.deliveries[0].who, "new");
    EXPECT_EQ(recorder.deliveries[0].text, "once");
}

TEST_F(PDebugTest, DefaultHandlerWritesTaggedLines)
{
    // The first install in the fixture answered the handler in place before, which is the
    // default one unless an earlier test left another.
    pInstallDebugMessageHandler(previous);
    // The thread id is printed through a stream, the same form the debug line shows it in.
    std::ostringstream id;
    id << PCurrentThread::getId();
    struct Case {
        int type;
        unsigned short level;
        std::string text, line;
    };
    // Type 1 gives "[W]" and type 2 gives "[F]", with no thread id. Type 0 gives "[D(level)]"
    // followed by the thread id in braces. Any other type, such as 7 or -1, writes nothing. The
    // text is cut at its first zero byte, so "ab\0cd" becomes "ab".
    Case const cases[] = {
        {1, 0, "x", "[W]x\n"},
        {2, 0, "x", "[F]x\n"},
        {7, 0, "x", ""},
        {-1, 0, "x", ""},
        {0, 3, "opening port", "[D(3)]{" + id.str() + "}opening port\n"},
        {1, 0, std::string("ab\0cd", 5), "[W]ab\n"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(defaultLine(c.type, c.level, c.text), c.line);
    }
}

TEST_F(PDebugTest, DefaultHandlerDropsLinesWithoutAUsableLogger)
{
    pInstallDebugMessageHandler(previous);
    PDebug::setDebugLevel(0);
    // With no logger, pDebugLogger answers nullptr and the default handler drops the line instead
    // of failing.
    pInstallDebugLogger(nullptr);
    EXPECT_EQ(pDebugLogger(), nullptr);
    EXPECT_NO_THROW({ PDebug(0) << "dropped"; });

    std::ostringstream bad;
    bad.setstate(std::ios::badbit);
    pInstallDebugLogger(new PLogger(&bad));
    // Nothing is written to a stream in a bad state, so its buffer stays empty.
    PDebug(0) << "dropped";
    bad.clear();
    EXPECT_EQ(bad.str(), "");

    std::ostringstream good;
    PLogger* logger = new PLogger(&good);
    pInstallDebugLogger(logger);
    EXPECT_EQ(pDebugLogger(), logger);
    pInstallDebugLogger(logger); // installing the same logger again keeps it alive
    PDebug(0) << "kept";
    // The search starts at the closing brace because the thread id comes before the text.
    EXPECT_NE(good.str().find("}kept\n"), std::string::npos);
}

// In a fresh process the first install returns the built-in default handler, and that handler
// writes a type 1 message as "[W]x\n".
TEST(PDebugFreshDefault, FirstInstallAnswersTheDefaultHandler)
{
    EXPECT_EXIT(
        {
            std::ostringstream out;
            pInstallDebugLogger(new PLogger(&out));
            PDebugMessageHandler const first = pInstallDebugMessageHandler(PDebugMessageHandler());
            DebugMessageContext context;
            context.type = 1;
            first(context, "x");
            std::exit(out.str() == "[W]x\n" ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
