// The POSIX host as a process: its log file, long replies in chunks, failures that must not
// end or derail it, the one library it loads and how it answers the component's message boxes.

#include "ComponentHost.h"
#include "support/LockProbe.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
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

// Started by hand, it says why it ends on standard error, never on the browser's channel.
TEST_F(Host, WithoutArgumentSaysWhyOnStandardErrorAndLeavesTheLog)
{
    writeFile(kHostLogPath, "untouched\n");
    const std::string folder = makeTempFolder("kestrune-noarg-");
    HostProcess::Options options;
    options.args.clear();
    options.errorFile = folder + "/stderr";
    HostProcess host(options);
    EXPECT_EQ(host.read().kind, Frame::End);
    EXPECT_EQ(host.wait(), 1);
    EXPECT_EQ(readAll(kHostLogPath), "untouched\n");
    const std::string said = readAll(options.errorFile);
    EXPECT_EQ(said, std::string(kHostName) + ": no argument: a browser starts this host with its extension's origin\n");
    fs::remove_all(folder);
}

// The log lies in a folder anyone can write to: whatever is not a plain file of the host's
// user with one name stays as it was. Each puts a file of "theirs" at the log's path, the
// target being another name of the same file or the file a link points to.
struct ForeignLog
{
    const char* name;
    void (*prepare)(const std::string& target);
    bool needsRoot;
};

void PrintTo(const ForeignLog& log, std::ostream* out)
{
    *out << log.name;
}

class LogThatIsNoPlainOwnFile : public Host, public ::testing::WithParamInterface<ForeignLog>
{
protected:
    void TearDown() override
    {
        Host::TearDown();
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    // Beside the log, on the same file system for the hard link.
    const std::string m_folder = makeTempFolder("kestrune-foreign-log-");
};

TEST_P(LogThatIsNoPlainOwnFile, StaysUnused)
{
    if (GetParam().needsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the log to another user (chown)";
    const std::string target = m_folder + "/target";
    writeFile(target, "theirs\n");
    ASSERT_NO_FATAL_FAILURE(GetParam().prepare(target));
    {
        HostProcess host;
        talkBriefly(host);
    }
    EXPECT_EQ(readAll(kHostLogPath), "theirs\n");
    EXPECT_EQ(readAll(target), "theirs\n");
    struct stat st;
    ASSERT_EQ(::lstat(kHostLogPath.c_str(), &st), 0);
    EXPECT_EQ(S_ISLNK(st.st_mode), std::string(GetParam().name) == "Symlink");
}

INSTANTIATE_TEST_SUITE_P(
    Host, LogThatIsNoPlainOwnFile,
    ::testing::Values(ForeignLog{"Symlink", [](const std::string& t) { fs::create_symlink(t, kHostLogPath); }, false},
                      ForeignLog{"HardLink", [](const std::string& t) { fs::create_hard_link(t, kHostLogPath); }, false},
                      ForeignLog{"OtherUsersFile",
                                 [](const std::string&) {
                                     writeFile(kHostLogPath, "theirs\n");
                                     ASSERT_EQ(::chown(kHostLogPath.c_str(), 65534, 65534), 0) << std::strerror(errno);
                                 },
                                 true}),
    [](const ::testing::TestParamInfo<ForeignLog>& info) { return std::string(info.param.name); });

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

Json::Value parsedJson(const std::string& text)
{
    Json::Value v;
    if (!parseJson(text, v))
        ADD_FAILURE() << "bad JSON in the test: " << text;
    return v;
}

// The Linux host has nobody to answer a message box: confirmations are declined, alerts taken,
// and both are logged. The macOS host shows them as panels, whose user (the stand-in, scripted
// through the host's environment) takes the alternate button, then the default one.
TEST(HostMessageBoxes, AnsweredAsTheHostsUserDoes)
{
    ComponentHost host("fake");
    const std::string record = host.folder().path() + "/alerts.txt";
    host.start({{"KESTRUNE_STANDIN_ALERT_ANSWERS", "alternate,default"}, {"KESTRUNE_STANDIN_ALERT_RECORD", record}});
    const bool panels = KESTRUNE_HOST_PANELS;
    const struct
    {
        const char* params;
        const char* retVal;
        const char* paramsBack;
    } cases[] = {
        {R"(["Confirm","Delete everything?"])", "false", R"(["Confirm","Delete everything?"])"},
        {R"(["Confirm","Keep going?"])", panels ? "true" : "false", R"(["Confirm","Keep going?"])"},
        {R"(["Alert","Подключено"])", "true", R"(["Alert","Подключено"])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params);
        const Message reply = host.call("callExt", parsedJson(c.params));
        EXPECT_EQ(reply.value["type"].asInt(), 3) << reply.text;
        EXPECT_EQ(compactJson(reply.value["retVal"]), compactJson(parsedJson(c.retVal)));
        EXPECT_EQ(compactJson(reply.value["params"]), compactJson(parsedJson(c.paramsBack)));
    }
    const std::string seen = readAll(panels ? record : kHostLogPath);
    for (const char* message : {"Delete everything?", "Keep going?", "Подключено"})
        EXPECT_NE(seen.find(message), std::string::npos) << seen;
    EXPECT_EQ(host.quit().size(), 0u);
}

// The host where the build put it finds the component built beside it, as an installed one does.
TEST(ComponentLibrary, TheBuiltHostLoadsTheComponentOfItsBuild)
{
    HostLock lock;
    HostProcess host;
    host.send(parsedJson(R"({"type":0})"));
    ASSERT_EQ(host.read().value["type"].asInt(), 1);
    host.send(parsedJson(R"({"type":2,"method":"loadAddIn","params":["AddIn","x"]})"));
    const Message announced = host.read();
    ASSERT_EQ(compactJson(announced.value["method"]), R"("registerClassName")") << announced.text;
    EXPECT_EQ(compactJson(announced.value["params"]), R"(["AddIn.InputDevice"])");
    const Message answer = host.read();
    EXPECT_EQ(compactJson(answer.value["retVal"]), R"({"classes_name":["AddIn.InputDevice"],"retVal":true})")
        << answer.text;
    host.closeInput();
    EXPECT_EQ(host.read().kind, Frame::End);
    EXPECT_EQ(host.wait(), 0);
    EXPECT_EQ(host.sanitizerReports(), "");
}

// A library in the working folder or on the loader's path is never taken: only the file
// beside the host's real executable, symbolic links resolved.
TEST(ComponentLibrary, OnlyTheFileBesideTheRealExecutableLoads)
{
    HostLock lock;
    HostFolder empty("");
    HostFolder elsewhere("fake");
    const std::string linked = elsewhere.path() + "/linked";
    fs::create_directory(linked);
    fs::create_symlink(empty.host(), linked + "/" + kHostName);

    struct Row
    {
        const char* name;
        std::string program;
    };
    const Row rows[] = {
        {"working folder and loader path hold one", empty.host()},
        {"host reached through a link beside one", linked + "/" + kHostName},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::ofstream(kHostLogPath).close();
        HostProcess::Options options = empty.options();
        options.program = r.program;
        options.cwd = elsewhere.path();
        options.env.push_back({"LD_LIBRARY_PATH", elsewhere.path()});
        HostProcess host(options);
        host.send(parsedJson(R"({"type":0})"));
        ASSERT_EQ(host.read().value["type"].asInt(), 1);
        host.send(parsedJson(R"({"type":2,"method":"loadAddIn","params":["AddIn","x"]})"));
        const Message answer = host.read();
        EXPECT_EQ(answer.value["retVal"], Json::Value(false)) << answer.text;
        host.closeInput();
        EXPECT_EQ(host.wait(), 0);
        const std::string log = readAll(kHostLogPath);
        EXPECT_NE(log.find("Load " + empty.path() + "/" + kComponentFileName + "\nFailed load addin\n"),
                  std::string::npos)
            << log;
        EXPECT_EQ(elsewhere.journal(), "");
    }
    fs::remove(kHostLogPath);
}


// The host log's lock file as a run may find it in /tmp: left by another user's run (taken with
// every creating open refused, as fs.protected_regular refuses them where systemd sets it), or a
// link to a missing file (refused at once, naming it). Each is taken in a child with a /tmp of
// its own, the machine's lock file untouched, and a deadline: a lock that spins ends the test.
TEST(HostLockFile, TakenWhereAnotherUserLeftItAndRefusedAtOnceAsALinkToAMissingFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, for a /tmp of its own and a file of another user";
    const std::string path = kHostLogLock;
    struct Row
    {
        const char* name;
        std::function<bool()> make;
        bool creatingOpensRefused;
        std::string answer;
    };
    const Row rows[] = {
        {"another user's file",
         [&] {
             const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
             if (fd < 0)
                 return false;
             const bool made = ::fchown(fd, 65534, 65534) == 0; // nobody
             ::close(fd);
             return made;
         },
         true, "held"},
        {"link to a missing file", [&] { return ::symlink("/tmp/gone.lock", path.c_str()) == 0; }, false,
         "not held: cannot lock " + path + ": it is a symbolic link to /tmp/gone.lock, which does not exist; " +
             "the lock keeps the host log " + kHostLogPath + " to one test"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::optional<std::string> answer = childanswer::answerInChild([&] {
            const std::string entered = lockprobe::enterPrivateTmp();
            if (!entered.empty())
                return "no /tmp of its own: " + entered;
            if (!r.make())
                return "cannot make " + path + ": " + std::strerror(errno);
            if (r.creatingOpensRefused) {
                const std::string refused = lockprobe::refuseCreatingOpens();
                if (!refused.empty())
                    return "creating opens not refused: " + refused;
            }
            try {
                const HostLock lock;
                return std::string(lockprobe::lockedElsewhere(path) ? "held" : "held, but the file is not locked");
            } catch (const std::exception& e) {
                return std::string("not held: ") + e.what();
            }
        });
        ASSERT_TRUE(answer.has_value()) << "taking the lock did not end within 10 s";
        if (answer->rfind("no /tmp of its own: ", 0) == 0 || answer->rfind("creating opens not refused: ", 0) == 0)
            GTEST_SKIP() << *answer;
        EXPECT_EQ(*answer, r.answer);
    }
}

} // namespace
