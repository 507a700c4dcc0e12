/*
 * Tests the device log helpers: how formatLogLine marks and lays out a line, how control
 * characters are escaped in parameter dumps, how DeviceLogSettings are read from a property bag,
 * and which LogType values yield a handler. The file handler is checked end to end by writing a
 * warning to a temporary file and reading back its two lines.
 */
#include "PPropertyBag.h"
#include "devicelog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../support/LogFiles.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(DeviceLog, LineFormatByMessageType)
{
    const struct {
        int type;
        const char* mark;
    } cases[] = {{0, "[D]"}, {1, "[W]"}, {2, "[F]"}, {3, ""}, {-1, ""}};
    for (const auto& c : cases) {
        DebugMessageContext context;
        context.type = c.type;
        context.level = 77;
        const std::string line = formatLogLine(context, "Dev#1", "Keyboard mode");
        EXPECT_THAT(line, StartsWith(std::string(c.mark) + "{")) << c.type;
        EXPECT_THAT(line, ::testing::EndsWith(")Dev#1: Keyboard mode\n")) << c.type;
        // The thread id and the time may hold any digits; the level must show nowhere else.
        const std::string outside = line.substr(0, line.find('{')) + line.substr(line.rfind(')'));
        EXPECT_THAT(outside, ::testing::Not(HasSubstr("77")));
    }
    // A message that already ends in a newline still gets the line's own newline, so the line ends
    // with two.
    const std::string multi = formatLogLine(DebugMessageContext(), "D", "a\nb\n");
    EXPECT_THAT(multi, ::testing::EndsWith("D: a\nb\n\n"));
}

TEST(DeviceLog, ParameterDumpWritesControlCharactersAsEscapes)
{
    const struct {
        const char* what;
        std::string text;
        std::string written;
    } cases[] = {
        {"plain text", "ttyUSB0", "ttyUSB0"},
        {"line breaks", "a\r\nb\n", "a\\r\\nb\\n"},
        {"other controls", std::string("\t\x1b[31m\x7f\0", 8), "\\x09\\x1B[31m\\x7F\\x00"},
        {"UTF-8, backslash and quotes stay", "Сканер C:\\temp\\ \"x\"", "Сканер C:\\temp\\ \"x\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(escapeControlChars(c.text), c.written) << c.what;

    // A line break in a key or a value is escaped, so each parameter stays on one dump line,
    // whatever the value contains.
    const PPropertyBag bag = bagOf({{"Port", PVariant("ttyS0")}, {"Evil\nKey", PVariant("x\r\n[D]{1}(now)Dev: forged")}});
    EXPECT_EQ(formatParameterDump(bag), "Evil\\nKey = x\\r\\n[D]{1}(now)Dev: forged\nPort = ttyS0\n");
    // An empty bag gives empty text.
    EXPECT_EQ(formatParameterDump(PPropertyBag()), "");
}

TEST(DeviceLog, SettingsFromTheBag)
{
    // With an empty bag the type is -1 and the name is generated: a prefix and two digit runs. A
    // second call gives a different name.
    DeviceLogSettings s = readDeviceLogSettings(PPropertyBag());
    EXPECT_EQ(s.type, -1);
    EXPECT_TRUE(std::regex_match(s.name, std::regex(R"(Kestrune_\d+_\d+)"))) << s.name;
    EXPECT_NE(readDeviceLogSettings(PPropertyBag()).name, s.name) << "a fresh name each time";

    const struct {
        PVariant logType;
        int type;
    } types[] = {{PVariant(1), 1}, {PVariant("1"), 1}, {PVariant(""), 0}, {PVariant("file"), 0}, {PVariant(2), 2}};
    for (const auto& t : types)
        EXPECT_EQ(readDeviceLogSettings(bagOf({{"LogType", t.logType}})).type, t.type) << t.logType.toStdString();

    // A number beyond int is read as a long: cut to its low 32 bits where long has 64, held at
    // 2147483647 where it has 32 (Windows).
    const bool longHas64Bits = sizeof(long) == 8;
    // An absent key and "true" in any case give true. Otherwise the leading number counts:
    // positive is true, zero or negative is false, and " 3 lines" reads as 3. For 2147483648 with
    // a 64-bit long, the low 32 bits give a negative int, so false. With a 32-bit long it is held
    // at 2147483647, so true.
    const struct {
        PVariant value;
        bool cleanUp;
    } cleanUps[] = {{PVariant(), true},          {PVariant("TRUE"), true},        {PVariant("tRuE"), true},
                    {PVariant("1"), true},       {PVariant("2"), true},           {PVariant(" 3 lines"), true},
                    {PVariant("2147483647"), true}, {PVariant("4294967297"), true}, {PVariant(1), true},
                    {PVariant("yes"), false},    {PVariant("no"), false},         {PVariant(""), false},
                    {PVariant("0"), false},      {PVariant("-1"), false},         {PVariant("2147483648"), !longHas64Bits},
                    {PVariant("false"), false},  {PVariant(false), false}};
    for (const auto& c : cleanUps) {
        PPropertyBag bag = bagOf({{"LogType", PVariant(0)}});
        // An invalid PVariant means the key is left out of the bag, which tests the absent case.
        if (c.value.isValid())
            bag.addValue(PString("AutoCleanUpLog"), c.value);
        EXPECT_EQ(readDeviceLogSettings(bag).cleanUp, c.cleanUp) << c.value.toStdString();
    }
}

TEST(DeviceLog, HandlersByLogType)
{
    TempDir dir;
    const std::string log = dir.file("free.txt");
    // An empty bag and LogType 2 give no handler. LogType 1 gives one without a file path.
    EXPECT_FALSE(makeDebugMessageHandler(PPropertyBag()));
    EXPECT_FALSE(makeDebugMessageHandler(bagOf({{"LogType", PVariant(2)}})));
    EXPECT_TRUE(makeDebugMessageHandler(bagOf({{"LogType", PVariant(1)}})));

    PDebugMessageHandler handler =
        makeDebugMessageHandler(bagOf({{"LogType", PVariant(0)}, {"LogFilePath", PVariant(log)}, {"DevId", PVariant("T#1")}}));
    ASSERT_TRUE(handler);
    DebugMessageContext warning;
    warning.type = DebugMessageContext::Warning;
    handler(warning, "careful");
    // The file holds a "log opened" header and then the warning line, marked [W] and ending with
    // the DevId and the message.
    const std::vector<std::string> all = lines(readFile(log));
    ASSERT_EQ(all.size(), 2u);
    EXPECT_THAT(all[0], StartsWith("log opened "));
    EXPECT_THAT(all[1], StartsWith("[W]{"));
    EXPECT_THAT(all[1], ::testing::EndsWith(")T#1: careful"));

    // An empty path: a writer that drops everything.
    PDebugMessageHandler none = makeDebugMessageHandler(bagOf({{"LogType", PVariant(0)}}));
    ASSERT_TRUE(none);
    // The call only has to return. Nothing is written that this test could read back.
    none(DebugMessageContext(), "dropped");
}

} // namespace
