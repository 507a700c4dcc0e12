// The host as a process: its log file, long replies in chunks, and failures that must not
// end or derail it.

#include "HostProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const std::string kInitAnswer = "{\n\t\"retVal\" : true,\n\t\"type\" : 1\n}";

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

Json::Value initMessage()
{
    Json::Value m(Json::objectValue);
    m["type"] = 0;
    return m;
}

// Runs Init and Quit and checks the host ran cleanly.
void talkBriefly(HostProcess& host)
{
    host.send(initMessage());
    const Message answer = host.read();
    EXPECT_EQ(answer.text, kInitAnswer);
    host.closeInput();
    EXPECT_EQ(host.read().kind, Frame::End);
    EXPECT_EQ(host.wait(), 0);
    EXPECT_EQ(host.sanitizerReports(), "");
}

class Host : public ::testing::Test
{
protected:
    void SetUp() override { removeLog(); }
    void TearDown() override { removeLog(); }
    static void removeLog()
    {
        std::error_code ignored;
        fs::remove(kHostLogPath, ignored);
    }

    HostLock m_lock;
};

TEST_F(Host, ExistingLogIsEmptiedAndGetsEveryLine)
{
    writeFile(kHostLogPath, "left from before\n");
    HostProcess host;
    talkBriefly(host);
    EXPECT_EQ(readAll(kHostLogPath), "Working...\n{\"type\":0}\n" + kInitAnswer + "\nstdin closed\n");
}

TEST_F(Host, NoLogFileIsCreated)
{
    HostProcess host;
    talkBriefly(host);
    EXPECT_FALSE(fs::exists(fs::symlink_status(kHostLogPath)));
}

TEST_F(Host, WithoutArgumentTheLogIsNotTouched)
{
    writeFile(kHostLogPath, "untouched\n");
    HostProcess::Options options;
    options.args.clear();
    HostProcess host(options);
    EXPECT_EQ(host.read().kind, Frame::End);
    EXPECT_EQ(host.wait(), 1);
    EXPECT_EQ(readAll(kHostLogPath), "untouched\n");
}

// The log lies in a folder anyone can write to: whatever is not a plain file of the host's
// user with one name stays as it was.
TEST_F(Host, LogThatIsNoPlainOwnFileStaysUnused)
{
    const std::string target = std::string(kHostLogPath) + ".target";
    struct Setup
    {
        const char* name;
        void (*prepare)(const std::string& target);
    };
    const Setup setups[] = {
        {"symlink", [](const std::string& t) { fs::create_symlink(t, kHostLogPath); }},
        {"hard link", [](const std::string& t) { fs::create_hard_link(t, kHostLogPath); }},
        {"other user's file",
         [](const std::string&) {
             writeFile(kHostLogPath, "theirs\n");
             ASSERT_EQ(::chown(kHostLogPath.c_str(), 65534, 65534), 0);
         }},
    };
    for (const Setup& s : setups) {
        SCOPED_TRACE(s.name);
        removeLog();
        writeFile(target, "theirs\n");
        s.prepare(target);
        {
            HostProcess host;
            talkBriefly(host);
        }
        EXPECT_EQ(readAll(kHostLogPath), "theirs\n");
        EXPECT_EQ(readAll(target), "theirs\n");
        struct stat st;
        ASSERT_EQ(::lstat(kHostLogPath.c_str(), &st), 0);
        EXPECT_EQ(S_ISLNK(st.st_mode), std::string(s.name) == "symlink");
        fs::remove(target);
    }
}

// Descriptors 1 and 2 stay taken, so that no file the component opens later becomes one of
// them and receives stray prints; the browser's pipe is not inherited by programs it runs.
TEST_F(Host, StandardStreamsPointNowhereAfterTakeover)
{
    HostProcess host;
    host.send(initMessage());
    ASSERT_EQ(host.read().text, kInitAnswer);
    const std::string fds = "/proc/" + std::to_string(host.pid()) + "/fd/";
    EXPECT_EQ(fs::read_symlink(fds + "1"), "/dev/null");
    EXPECT_EQ(fs::read_symlink(fds + "2"), "/dev/null");
    int pipes = 0;
    for (const auto& entry : fs::directory_iterator(fds)) {
        const std::string fd = entry.path().filename();
        if (fd == "0" || fs::read_symlink(entry.path()).string().rfind("pipe:", 0) != 0)
            continue;
        ++pipes;
        std::ifstream info("/proc/" + std::to_string(host.pid()) + "/fdinfo/" + fd);
        std::string key, flags;
        while (info >> key >> flags && key != "flags:") {
        }
        EXPECT_NE(std::stoul(flags, nullptr, 8) & O_CLOEXEC, 0u) << "descriptor " << fd;
    }
    EXPECT_EQ(pipes, 1) << "the browser's pipe, once";
    host.closeInput();
    EXPECT_EQ(host.wait(), 0);
}

// A reply longer than a browser takes arrives in one sequence of chunks, each a frame within
// the limit, that gives it back whole; the escaped text of "я" is three times as long per byte
// as that of "a", and a reply may escape unevenly along its length.
TEST_F(Host, LongReplyComesInChunks)
{
    const auto repeated = [](const std::string& unit, std::size_t size) {
        std::string text;
        while (text.size() < size)
            text += unit;
        return text;
    };
    const std::string replies[] = {
        repeated("a", 3 * 1024 * 1024),
        repeated("\xD1\x8F", 3 * 1024 * 1024),
        repeated("a", 1200 * 1024) + repeated("\"", 600 * 1024),
    };
    for (const std::string& big : replies) {
        SCOPED_TRACE(big.substr(0, 2) + "..." + big.substr(big.size() - 2));
        HostProcess host;
        host.send(initMessage());
        ASSERT_EQ(host.read().text, kInitAnswer);

        Json::Value call(Json::objectValue);
        call["type"] = 2;
        call["method"] = "init";
        call["params"] = Json::Value(Json::arrayValue);
        call["query_id"] = 7;
        call["a"] = big;
        host.send(call);

        const Message reply = host.read();
        ASSERT_EQ(reply.kind, Frame::Text);
        EXPECT_TRUE(reply.errors.empty()) << reply.errors.front();
        ASSERT_GT(reply.chunks.size(), 1u);
        const Json::Value count = reply.chunks.front()["count"];
        for (std::size_t i = 0; i < reply.chunks.size(); ++i) {
            EXPECT_EQ(reply.chunks[i]["num"].asUInt(), i + 1);
            EXPECT_EQ(reply.chunks[i]["count"], count);
            EXPECT_EQ(reply.chunks[i]["query_id"].asUInt(), 7u);
            EXPECT_EQ(reply.chunks[i]["type"].asInt(), 17);
        }
        EXPECT_EQ(reply.chunks.size(), count.asUInt());
        EXPECT_EQ(reply.value["type"].asInt(), 3);
        EXPECT_EQ(reply.value["query_id"].asUInt(), 7u);
        EXPECT_TRUE(reply.value["a"] == big) << "the long member came back changed";
        for (char c : reply.text)
            ASSERT_LT(static_cast<unsigned char>(c), 0x80) << "the serialised text is not ASCII";

        host.closeInput();
        EXPECT_EQ(host.read().kind, Frame::End);
        EXPECT_EQ(host.wait(), 0);
        EXPECT_EQ(host.violations(), std::vector<std::string>{});
        EXPECT_EQ(host.sanitizerReports(), "");
    }
}

// The JSON library throws on very deep nesting; that message alone goes unanswered.
TEST_F(Host, MessageThatBreaksTheParserIsDropped)
{
    writeFile(kHostLogPath, "");
    HostProcess host;
    host.send(initMessage());
    ASSERT_EQ(host.read().text, kInitAnswer);
    host.sendText(std::string(5000, '['));
    Json::Value describe(Json::objectValue);
    describe["type"] = 4;
    host.send(describe);
    const Message answer = host.read();
    EXPECT_EQ(answer.value["type"].asInt(), 5);
    host.closeInput();
    EXPECT_EQ(host.read().kind, Frame::End);
    EXPECT_EQ(host.wait(), 0);
    EXPECT_NE(readAll(kHostLogPath).find("Exceeded stackLimit"), std::string::npos);
    EXPECT_EQ(host.sanitizerReports(), "");
}

// The browser sets the frame length; a buffer that cannot be had ends the host quietly.
TEST_F(Host, UnallocatableFrameEndsTheHost)
{
#ifdef ADAPTER_TEST_SANITIZED
    GTEST_SKIP() << "sanitizers reserve more address space than the limit leaves";
#endif
    writeFile(kHostLogPath, "");
    HostProcess::Options options;
    options.addressSpace = 512u << 20;
    HostProcess host(options);
    host.sendBytes(std::string("\xF0\xFF\xFF\xFF", 4) + "{\"type\":0}");
    EXPECT_EQ(host.read().kind, Frame::End);
    EXPECT_EQ(host.wait(), 0);
    EXPECT_EQ(readAll(kHostLogPath), "Working...\nstd::bad_alloc\n");
}

} // namespace
