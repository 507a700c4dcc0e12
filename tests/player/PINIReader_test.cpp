/*
 * Checks parseIniData, which turns key=value text into a PPropertyBag and reports failure through
 * an optional PError, and PINIReader, which reads a file, keeps the settings it got and records
 * lastError. The static readSettings is expected to give the same pairs and error as an instance.
 * IniFile supplies a scratch file that each test rewrites.
 */
#include "PINIReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

namespace {

using Pairs = std::map<std::string, std::string>;

// A std::map compares pairs regardless of the order the bag returns its keys in.
Pairs pairsOf(const PPropertyBag& bag)
{
    Pairs pairs;
    for (const PString& key : bag.keys())
        pairs[key.toStdString()] = bag.value(key).toStdString();
    return pairs;
}

// A scratch file removed with the fixture.
class IniFile
{
public:
    IniFile()
    {
        char name[] = "/tmp/kestrune-ini-XXXXXX";
        // mkstemp creates the file and fills in the Xs, so each IniFile gets its own path; the
        // descriptor is closed at once because writes reopen the file by path.
        const int fd = ::mkstemp(name);
        if (fd >= 0)
            ::close(fd);
        m_path = name;
    }
    ~IniFile() { std::remove(m_path.c_str()); }
    void write(const std::string& text) const
    {
        // Truncating makes each write replace the whole content, which the rereading tests depend
        // on.
        std::ofstream(m_path, std::ios::binary | std::ios::trunc) << text;
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace

TEST(ParseIniData, Table)
{
    struct Case {
        const char* what;
        std::string text;
        Pairs pairs;
        int code;
        const char* message;
    };
    // Any format error or section header empties the whole result, even after good lines. A line
    // with only a key is an error unless a comment follows the key. Bytes from 0x80 up and tabs
    // are removed, and the first value given for a key wins.
    const Case cases[] = {
        {"spaces around the equals sign", "a = b\n", {{"a", "b"}}, 0, ""},
        {"comment after a value", "a=b ; note\n", {{"a", "b"}}, 0, ""},
        {"blank lines, spaces and comment lines", "\n   \n; c=d\n  ;x\nk=v\n", {{"k", "v"}}, 0, ""},
        {"key without equals sign", "a=b\nlonely\n", {}, 100, "wrong ini format"},
        {"key followed by a comment", "lonely ; note\na=b\n", {{"a", "b"}}, 0, ""},
        {"equals sign without value", "a=\nb=c\n", {{"b", "c"}}, 0, ""},
        {"value without key", "=x\nb=c\n", {{"b", "c"}}, 0, ""},
        {"second equals sign", "a=b=c\n", {}, 100, "wrong ini format"},
        {"bracket in the value", "a=[b]\n", {}, 100, "wrong ini format"},
        {"closing bracket in the key", "a]=b\n", {}, 100, "wrong ini format"},
        {"closing bracket in the value", "a=b]\n", {}, 100, "wrong ini format"},
        {"brackets inside a comment", "a=b ; [x] = ]\n", {{"a", "b"}}, 0, ""},
        {"section header", "x=y\n[main]\na=b\n", {}, 1, ""},
        {"hash is an ordinary byte", "#a=b\n", {{"#a", "b"}}, 0, ""},
        {"first value of a key wins", "a=1\na=2\n", {{"a", "1"}}, 0, ""},
        {"CR LF line ends", "a=b\r\nc=d\r\n", {{"a", "b"}, {"c", "d"}}, 0, ""},
        {"tab inside a value is removed", "a=x\ty\n", {{"a", "xy"}}, 0, ""},
        {"inner spaces stay, quotes stay", "my key = \"a b\"\n", {{"my key", "\"a b\""}}, 0, ""},
        {"bytes from 0x80 up are removed", "k\xC3\xA9y=v\xC3\xA9\x7F!\n", {{"ky", "v!"}}, 0, ""},
        {"last line without line feed", "a=b\nc=d", {{"a", "b"}, {"c", "d"}}, 0, ""},
        {"zero byte ends the data", std::string("a=b\nc=d\0e=f\n", 12), {{"a", "b"}, {"c", "d"}}, 0, ""},
        {"only comments", "; one\n;two\n", {}, 0, ""},
        {"error after good lines drops them all", "a=b\nc=d\nbad\n", {}, 100, "wrong ini format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The error starts at 77 so each row shows whether parsing overwrote it: good input sets
        // code 0 with an empty message, and a section header sets code 1 with an empty message.
        PError error(77, "untouched");
        const PPropertyBag bag = parseIniData(c.text, &error);
        EXPECT_EQ(pairsOf(bag), c.pairs);
        EXPECT_EQ(error.code(), c.code);
        EXPECT_EQ(error.message().toStdString(), c.message);
        if (c.code != 0) {
            EXPECT_EQ(error.module().toStdString(), "player/PINIReader");
            EXPECT_EQ(error.method().toStdString(), "parseIniData");
        }
        // Without an error sink the result is the same.
        EXPECT_EQ(pairsOf(parseIniData(c.text, nullptr)), c.pairs);
    }
}

TEST(ParseIniData, ValuesAreNarrowTextAndEmptyInputLeavesTheErrorAlone)
{
    const PPropertyBag bag = parseIniData("Baud = 9600\n", nullptr);
    // The test checks the stored value's type id exactly as listed.
    EXPECT_EQ(bag.value("Baud").type(), 0x401);

    PError error(77, "untouched");
    // Empty input returns an empty bag and leaves the error at 77, whereas input holding only
    // comments resets it to 0.
    EXPECT_TRUE(parseIniData("", &error).empty());
    EXPECT_EQ(error.code(), 77);
}

TEST(PINIReaderFile, Table)
{
    struct Case {
        const char* what;
        bool exists;
        std::string text;
        Pairs pairs;
        int code;
        const char* message;
    };
    // A missing file gives code 200 and an empty file code 2; both give no pairs.
    const Case cases[] = {
        {"pairs read", true, "Port = COM1\nBaud=9600\n", {{"Port", "COM1"}, {"Baud", "9600"}}, 0, ""},
        {"missing file", false, "", {}, 200, "cant access file"},
        {"empty file", true, "", {}, 2, "failed to read, or file is empty"},
        {"malformed file", true, "a=b=c\n", {}, 100, "wrong ini format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IniFile file;
        if (c.exists)
            file.write(c.text);
        else
            std::remove(file.path().c_str());

        PINIReader reader(file.path());
        EXPECT_EQ(pairsOf(reader.getSettings()), c.pairs);
        EXPECT_EQ(reader.lastError().code(), c.code);
        EXPECT_EQ(reader.lastError().message().toStdString(), c.message);

        PError error(77, "untouched");
        EXPECT_EQ(pairsOf(PINIReader::readSettings(file.path(), &error)), c.pairs);
        EXPECT_EQ(error.code(), c.code);
        EXPECT_EQ(error.message().toStdString(), c.message);
    }
}

TEST(PINIReaderFile, EmptyPathAndDirectoryAreReportedNotThrown)
{
    // An empty path is reported as code 2 from getSettings rather than thrown. For a directory the
    // test checks only that some non-zero code is set.
    PINIReader reader(PString{});
    EXPECT_TRUE(reader.getSettings().empty());
    EXPECT_EQ(reader.lastError().code(), 2);
    EXPECT_EQ(reader.lastError().message().toStdString(), "bad file path");
    EXPECT_EQ(reader.lastError().method().toStdString(), "getSettings");

    PError error;
    EXPECT_TRUE(PINIReader::readSettings("/tmp", &error).empty());
    EXPECT_NE(error.code(), 0);
}

// Settings that were read successfully are kept, so rewriting the file changes nothing until
// setFilePath makes the reader read it again.
TEST(PINIReaderFile, KeptSettingsAreNotReadAgain)
{
    IniFile file;
    file.write("a=1\n");
    PINIReader reader(file.path());
    EXPECT_EQ(pairsOf(reader.getSettings()), (Pairs{{"a", "1"}}));
    file.write("a=2\n");
    EXPECT_EQ(pairsOf(reader.getSettings()), (Pairs{{"a", "1"}}));
    reader.setFilePath(file.path());
    EXPECT_EQ(pairsOf(reader.getSettings()), (Pairs{{"a", "2"}}));
}

// A read that found no pairs is not kept, so the next getSettings reads the file again.
TEST(PINIReaderFile, FileWithoutPairsIsReadAgainEachTime)
{
    IniFile file;
    file.write("; nothing yet\n");
    PINIReader reader(file.path());
    EXPECT_TRUE(reader.getSettings().empty());
    EXPECT_EQ(reader.lastError().code(), 0);
    file.write("a=1\n");
    EXPECT_EQ(pairsOf(reader.getSettings()), (Pairs{{"a", "1"}}));
}

// A failed read is kept: the rewritten, valid file is ignored and code 1 stays until setFilePath
// resets lastError to 0.
TEST(PINIReaderFile, FailureIsKeptUntilThePathIsSetAgain)
{
    IniFile file;
    file.write("[main]\n");
    PINIReader reader(file.path());
    EXPECT_TRUE(reader.getSettings().empty());
    EXPECT_EQ(reader.lastError().code(), 1);

    file.write("a=1\n");
    EXPECT_TRUE(reader.getSettings().empty());
    EXPECT_EQ(reader.lastError().code(), 1);

    reader.setFilePath(file.path());
    EXPECT_EQ(reader.lastError().code(), 0);
    EXPECT_EQ(pairsOf(reader.getSettings()), (Pairs{{"a", "1"}}));
}
