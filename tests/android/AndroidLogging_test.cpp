// logcat, the Java logger and the Java code-page converter of the Android build.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "BridgeFixture.h"
#include "PDebug.h"
#include "PEncoding.h"
#include "PLogger.h"
#include "PPropertyBag.h"
#include "PSysLog.h"
#include "devicejavalog.h"
#include "devicelog.h"
#include "logcat_records.h"

namespace {

// A logcat record reduced to the fields the tests compare; the expectations use priority 4 for
// information entries.
struct Entry {
    int priority;
    std::string tag;
    std::string text;
    bool operator==(const Entry& o) const { return priority == o.priority && tag == o.tag && text == o.text; }
};

// Lets gtest print mismatched entries readably.
std::ostream& operator<<(std::ostream& out, const Entry& e)
{
    return out << "{" << e.priority << ", " << e.tag << ", " << e.text << "}";
}

// Reads and then clears the captured records, so each call sees only what came after the previous
// clear.
std::vector<Entry> takeLogcat()
{
    std::vector<Entry> entries;
    for (const LogcatEntry& e : logcatEntries())
        entries.push_back(Entry{e.priority, e.tag, e.text});
    clearLogcat();
    return entries;
}

// The application's Java logger writing a line into a native logger (0: none).
void javaLoggerWrites(jlong logger, const char* text)
{
    // The native logger's address travels as a Java long, with 0 meaning none.
    jvm::callStaticVoid("com.brasq.player.PLogger", "PLoggerWrite", "(JLjava/lang/String;)V", logger, jvm::string(text));
}

std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

class TempFolder
{
public:
    TempFolder()
    {
        char name[] = "/tmp/kestrune-android-XXXXXX";
        // mkdtemp fills in the X's of the local buffer; path copies the result before the buffer
        // goes out of scope.
        path = ::mkdtemp(name);
    }
    ~TempFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string path;
};

PPropertyBag bag(std::initializer_list<std::pair<const char*, PVariant>> values)
{
    PPropertyBag result;
    for (const auto& v : values)
        result.addValue(PString(v.first), v.second);
    return result;
}

} // namespace

TEST(AndroidTrace, OneInformationEntryPerCallAndNoneWithoutTag)
{
    clearLogcat();
    // A null tag drops the entry for both trace and tracef, so only the two tagged calls appear.
    trace(nullptr, "dropped");
    tracef(nullptr, "%s", "dropped");
    trace("T", "text");
    tracef("F", "%d-%s", 5, "a");
    EXPECT_EQ((std::vector<Entry>{{4, "T", "text"}, {4, "F", "5-a"}}), takeLogcat());
}

TEST(AndroidLogger, JavaLinesReachTheNativeLogger)
{
    clearLogcat();
    std::ostringstream stream;
    PLogger logger(&stream);
    javaLoggerWrites(reinterpret_cast<jlong>(&logger), "x");
    // UTF-8 in the log; a unit that does not form UTF-16 is dropped, not the line end after it.
    javaLoggerWrites(reinterpret_cast<jlong>(&logger), "\xd0\x96\xed\xa0\x80");
    // Each line gets the prefix "JAVA: " and ends with \n\r; the second line keeps only \xd0\x96,
    // as the unit after it is dropped.
    EXPECT_EQ("JAVA: x\n\rJAVA: \xd0\x96\n\r", stream.str());
    const Entry marker{4, "PLayer", "Java_com_brasq_player_PLogger_PLoggerWrite"};
    // Each call also logs one marker entry with the native function's name, whatever the text.
    EXPECT_EQ((std::vector<Entry>{marker, marker}), takeLogcat());
}

TEST(AndroidLogger, NoLoggerWritesTheTwoEntriesOnly)
{
    clearLogcat();
    // With no logger, the marker is followed by a "no object" entry, and the text goes nowhere.
    javaLoggerWrites(0, "x");
    EXPECT_EQ((std::vector<Entry>{{4, "PLayer", "Java_com_brasq_player_PLogger_PLoggerWrite"}, {4, "PLayer", "no object"}}),
              takeLogcat());
}

TEST(AndroidLogger, FailedStreamGetsNothing)
{
    std::ostringstream stream;
    // A stream already in a failed state receives no text.
    stream.setstate(std::ios::badbit);
    PLogger logger(&stream);
    javaLoggerWrites(reinterpret_cast<jlong>(&logger), "x");
    EXPECT_EQ("", stream.str());
    // Clearing here keeps this test's marker entries out of the next test.
    clearLogcat();
}

TEST(AndroidLogger, DefaultLogFolderIsTheDownloads)
{
    EXPECT_EQ("/storage/emulated/0/Download/", pGetDefaultLogFilePath());
}

TEST(AndroidDebug, MessagesPastTheGlobalLevelAlsoReachLogcat)
{
    // Level 3 lets PDebug(3) through and filters out PDebug(4).
    PDebug::setDebugLevel(3);
    std::vector<std::string> handled;
    const PDebugMessageHandler previous = pInstallDebugMessageHandler(
        [&handled](const DebugMessageContext&, const std::string& text) { handled.push_back(text); });
    clearLogcat();
    PDebug(3) << "passes";
    PDebug(4) << "filtered";
    // A message with its own handler goes there only, reaching neither the global handler nor
    // logcat.
    PDebug::getInstance([](const DebugMessageContext&, const std::string&) {}) << "own handler only";
    pInstallDebugMessageHandler(PDebugMessageHandler());
    // With no global handler installed, the message still reaches logcat.
    PDebug(2) << "no global handler";
    // Restoring the handler and the level keeps later tests unaffected.
    pInstallDebugMessageHandler(previous);
    PDebug::setDebugLevel(0);
    EXPECT_EQ((std::vector<std::string>{"passes"}), handled);
    EXPECT_EQ((std::vector<Entry>{{4, "PLayer", "passes"}, {4, "PLayer", "no global handler"}}), takeLogcat());
}

class AndroidSysLog : public ConnectedBridge
{
protected:
    void SetUp() override
    {
        ConnectedBridge::SetUp();
        clearLogcat();
        // Discards any Java calls recorded before the test.
        jvm::takeCalls("com.brasq.player.PLogger");
    }
};

TEST_F(AndroidSysLog, EntriesGoToLogcatUnderTheTag)
{
    PSysLog log;
    ASSERT_TRUE(log.open(bag({{"tag", PVariant("Kestrune")}})));
    EXPECT_EQ("setTag Kestrune", jvm::takeCalls("com.brasq.player.PLogger"));
    EXPECT_TRUE(log.isOpen());
    EXPECT_TRUE(static_cast<bool>(log));
    // The expected entry has priority 4 although 7 is passed.
    EXPECT_TRUE(log.write(7, "line\n", 2));
    std::ostream stream(&log);
    stream << std::string("block") << std::flush;
    // The 'c' is put without a flush and does not appear among the expected entries, even after
    // close.
    stream.put('c');
    log.close();
    EXPECT_FALSE(log.isOpen());
    EXPECT_FALSE(log.write(0, "closed", 6));
    EXPECT_EQ((std::vector<Entry>{{4, "Kestrune", "line\n"}, {4, "Kestrune", "block"}}), takeLogcat());
}

TEST_F(AndroidSysLog, WithoutTagTheLogStaysClosed)
{
    PSysLog log;
    // A bag with no "tag" key makes open fail and calls no Java.
    EXPECT_FALSE(log.open(bag({{"flags", PVariant(1)}})));
    EXPECT_FALSE(log.isOpen());
    EXPECT_FALSE(log.write(0, "x", 1));
    EXPECT_EQ("", jvm::takeCalls("com.brasq.player.PLogger"));
    EXPECT_TRUE(takeLogcat().empty());
}

TEST(AndroidSysLogDisconnected, OpensWithoutTheJavaLogger)
{
    PSysLog log;
    // With no connected bridge, open still succeeds.
    EXPECT_TRUE(log.open(bag({{"tag", PVariant("Kestrune")}})));
    EXPECT_TRUE(log.isOpen());
}

class AndroidEncoding : public ConnectedBridge
{
protected:
    void SetUp() override
    {
        ConnectedBridge::SetUp();
        // One call first resets the count, so javaCalls counts only this test's conversions.
        jvm::callStaticInt("com.brasq.player.MyCharsetEncoder", "takeCalls");
    }
    int javaCalls() { return jvm::callStaticInt("com.brasq.player.MyCharsetEncoder", "takeCalls"); }
};

TEST_F(AndroidEncoding, CodePagesConvertThroughJava)
{
    struct Case {
        int id;
        std::wstring text;
        std::string bytes;
        std::wstring decoded;
    };
    const Case cases[] = {
        {1251, L"АБ", "\xc0\xc1", L"АБ"},
        {866, L"Ж", "\x86", L"Ж"},
        {20127, L"abc", "abc", L"abc"},
        // Wide text crosses unit by unit: a surrogate pair is two units both ways.
        {65001, std::wstring(L"Ж") + wchar_t(0xd83d) + wchar_t(0xde00), "\xd0\x96\xf0\x9f\x98\x80",
         std::wstring(L"Ж") + wchar_t(0xd83d) + wchar_t(0xde00)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(c.bytes, PEncoding::encode(c.text, c.id));
        EXPECT_EQ(c.decoded, PEncoding::decode(c.bytes, c.id));
    }
    // Four cases, each with one encode and one decode, make 8 Java calls.
    EXPECT_EQ(8, javaCalls());
}

TEST_F(AndroidEncoding, TextTheCodePageCannotHoldGivesNothing)
{
    // Text the code page cannot hold gives an empty result and leaves no Java exception pending.
    EXPECT_EQ("", PEncoding::encode(L"é", 20127));
    EXPECT_EQ(L"", PEncoding::decode("\xff", 20127));
    EXPECT_FALSE(jvm::env()->ExceptionCheck());
}

TEST_F(AndroidEncoding, EmptyInputMakesNoJavaCall)
{
    EXPECT_EQ(L"", PEncoding::decode("", 1251));
    // Empty input returns before any Java call.
    EXPECT_EQ(0, javaCalls());
}

TEST(AndroidEncodingDisconnected, NothingConvertsBeforeConnect)
{
    // Before the bridge connects, both directions give empty results.
    EXPECT_EQ("", PEncoding::encode(L"АБ", 1251));
    EXPECT_EQ(L"", PEncoding::decode("\xc0", 1251));
}

TEST(AndroidJavaLog, PathTakesTheFirstTwoPieces)
{
    struct Case {
        const char* path;
        const char* javaPath;
    };
    // Besides plain names, the cases cover a dot in a folder name, a trailing dot and two dots in
    // a row.
    const Case cases[] = {
        {"/storage/emulated/0/Download/kestrune.txt", "/storage/emulated/0/Download/kestrune_java.txt"},
        {"/sdcard/scanner", "/sdcard/scanner_java"},
        {"/data/log", "/data/log_java"},
        {"/sdcard/a.b.log", "/sdcard/a_java.b"},
        {"/sdcard/logs.d/scan", "/sdcard/logs_java.d/scan"},
        {"/sdcard/trailing.", "/sdcard/trailing._java"},
        {"/sdcard/a..b", "/sdcard/a_java."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.javaPath, javaLogPath(c.path)) << c.path;
}

class AndroidDeviceLog : public ConnectedBridge
{
protected:
    void SetUp() override
    {
        ConnectedBridge::SetUp();
        jvm::takeCalls("com.brasq.player.PLogger");
        // Each test gets a fresh folder, so the paths never hold earlier files.
        path = folder.path + "/kestrune.txt";
        javaPath = folder.path + "/kestrune_java.txt";
    }
    DeviceLogSettings fileLog(bool cleanUp)
    {
        DeviceLogSettings settings;
        settings.type = DeviceLogToFile;
        settings.name = "dev";
        settings.path = path;
        settings.cleanUp = cleanUp;
        return settings;
    }

    TempFolder folder;
    std::string path;
    std::string javaPath;
};

TEST_F(AndroidDeviceLog, FileLogPreparesTheJavaLog)
{
    prepareLogFile(fileLog(true));
    EXPECT_TRUE(exists(javaPath));
    // prepareLogFile creates the Java log empty and tells Java its path through setLogFile.
    EXPECT_EQ("", fileText(javaPath));
    EXPECT_EQ("setLogFile " + javaPath, jvm::takeCalls("com.brasq.player.PLogger"));
}

TEST_F(AndroidDeviceLog, JavaLogIsEmptiedOrKeptAsTheOwnLogIs)
{
    for (bool cleanUp : {false, true}) {
        SCOPED_TRACE(cleanUp);
        // Each round first writes "earlier"; cleanUp decides whether prepareLogFile empties it.
        std::ofstream(javaPath) << "earlier";
        prepareLogFile(fileLog(cleanUp));
        EXPECT_EQ(cleanUp ? "" : "earlier", fileText(javaPath));
    }
}

TEST_F(AndroidDeviceLog, JavaLogIsNotFollowedThroughALink)
{
    const std::string target = folder.path + "/elsewhere";
    std::ofstream(target) << "keep";
    // A symbolic link at the Java log's path must not lead prepareLogFile to empty the link's
    // target.
    ASSERT_EQ(0, ::symlink(target.c_str(), javaPath.c_str()));
    prepareLogFile(fileLog(true));
    EXPECT_EQ("keep", fileText(target));
}

TEST_F(AndroidDeviceLog, HandlerFromTheBagPreparesTheJavaLog)
{
    // Creating the handler from a bag with a LogFilePath prepares the Java log beside that path.
    const PDebugMessageHandler handler = makeDebugMessageHandler(
        bag({{"LogType", PVariant(0)}, {"LogFilePath", PVariant(path)}, {"DevId", PVariant("dev")}}));
    EXPECT_TRUE(static_cast<bool>(handler));
    EXPECT_TRUE(exists(javaPath));
    EXPECT_EQ("setLogFile " + javaPath, jvm::takeCalls("com.brasq.player.PLogger"));
}

TEST_F(AndroidDeviceLog, NoJavaLogWithoutAPath)
{
    DeviceLogSettings settings = fileLog(true);
    // With an empty path, no setLogFile call is made.
    settings.path.clear();
    prepareLogFile(settings);
    EXPECT_EQ("", jvm::takeCalls("com.brasq.player.PLogger"));
}
