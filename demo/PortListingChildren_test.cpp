// The auto-configuration window lists the serial ports as it opens, running `find` through
// /bin/sh (popen): find gets the signal state the demo was started with, what the demo changed
// (its ending signals blocked for the one thread that takes them, SIGPIPE ignored) undone, so
// that Ctrl-C and SIGTERM reach it. A find of the test's own, first in PATH, records its state
// and its shell's and lists nothing. Each case starts the demo with a state of its own, on an Xvfb
// of its own, with dash or bash as /bin/sh (bash passes its mask on to the programs it runs, dash
// clears it), in a /dev and a mount namespace of the test's own; SIGTERM then closes the window
// and the demo exits with 143.

#include <gtest/gtest.h>

#include "support/AtScopeEnd.h"
#include "support/Polling.h"
#include "support/OwnDevEnvironment.h"
#include "support/XvfbFixture.h"

#include "SignalStates.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

extern char** environ;

namespace {

OwnDevEnvironment* const g_env = addOwnDevEnvironment();

using namespace signalstates;

// The signal state the demo is started with: blocked, and ignored (every other signal at its
// default).
struct Start
{
    const char* name;
    std::vector<int> blocked;
    std::vector<int> ignored;
};

const Start kStarts[] = {
    {"Usr1Blocked", {SIGUSR1}, {}},
    {"PipeAndUsr2Ignored", {}, {SIGPIPE, SIGUSR2}},
};

struct Shell
{
    const char* name;
    const char* path;
    // Whether the programs the shell runs get its mask.
    bool passesMaskOn;
};

const Shell kShells[] = {{"Dash", "/bin/dash", false}, {"Bash", "/bin/bash", true}};

using Case = std::tuple<Start, Shell>;

void PrintTo(const Case& c, std::ostream* out)
{
    *out << std::get<0>(c).name << " under " << std::get<1>(c).name;
}

// A folder of the case's own: the find that the demo runs, the file it records in, the demo's
// output.
class Folder
{
public:
    Folder()
    {
        char name[] = "/tmp/kestrune-portlisting-XXXXXX";
        if (!mkdtemp(name))
            throw std::runtime_error("no folder");
        m_path = name;
        if (symlink(KESTRUNE_SIGNAL_STATE_PROBE, find().c_str()) != 0)
            throw std::runtime_error("no find");
    }
    ~Folder()
    {
        for (const std::string& file : {find(), states(), output()})
            std::remove(file.c_str());
        rmdir(m_path.c_str());
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    const std::string& path() const { return m_path; }
    std::string find() const { return m_path + "/find"; }
    std::string states() const { return m_path + "/states"; }
    std::string output() const { return m_path + "/output"; }

private:
    std::string m_path;
};

// The demo in its auto-configuration mode, started with the signal state given, finding the
// folder's find first; its output, errors too, in the folder.
pid_t startDemo(const Start& start, const Folder& folder)
{
    std::vector<std::string> environment = {"PATH=" + folder.path() + ":" + std::getenv("PATH"),
                                            "KESTRUNE_SIGNAL_STATE=" + folder.states()};
    for (char** v = environ; *v; ++v)
        if (std::strncmp(*v, "PATH=", 5) != 0)
            environment.push_back(*v);
    std::vector<char*> envp;
    for (std::string& v : environment)
        envp.push_back(&v[0]);
    envp.push_back(nullptr);
    char* const argv[] = {const_cast<char*>(KESTRUNE_DEMO_PATH), const_cast<char*>("--autoconf"), nullptr};
    const std::string output = folder.output();
    const pid_t pid = fork();
    if (pid == 0) {
        sigset_t blocked;
        sigemptyset(&blocked);
        for (const int signal : start.blocked)
            sigaddset(&blocked, signal);
        sigprocmask(SIG_SETMASK, &blocked, nullptr);
        for (int signal = 1; signal < NSIG; ++signal) {
            struct sigaction action{};
            action.sa_handler = SIG_DFL;
            for (const int ignored : start.ignored)
                if (ignored == signal)
                    action.sa_handler = SIG_IGN;
            sigaction(signal, &action, nullptr);
        }
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        execve(argv[0], argv, envp.data());
        _exit(127);
    }
    return pid;
}

class PortListing : public ::testing::TestWithParam<Case>
{
};

TEST_P(PortListing, FindGetsTheDemosStartState)
{
    const Start& start = std::get<0>(GetParam());
    const Shell& shell = std::get<1>(GetParam());
    if (!g_env->ports->shared().empty())
        GTEST_SKIP() << "no /dev and /bin/sh of the test's own: " << g_env->ports->shared();
    // The mount namespace is the test's own: the machine's /bin/sh stays as it is.
    ASSERT_EQ(mount(shell.path, "/bin/sh", nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    const AtScopeEnd unmount{[] { umount2("/bin/sh", MNT_DETACH); }};
    const xvfb::Server server;
    const Folder folder;

    const pid_t demo = startDemo(start, folder);
    ASSERT_GT(demo, 0);
    int status = 0;
    bool ended = false;
    const auto endedNow = [&] { return ended || (ended = waitpid(demo, &status, WNOHANG) == demo); };
    const AtScopeEnd killed{[&] {
        if (!endedNow()) {
            kill(demo, SIGKILL);
            waitpid(demo, &status, 0);
        }
    }};
    const auto report = [&] {
        return "output:\n" + contents(folder.output()) + "states:\n" + contents(folder.states());
    };
    // One find for each kind of port.
    const auto listed = [&] {
        int finds = 0;
        for (const Record& record : records(contents(folder.states())))
            finds += record.role == "self";
        return finds >= 3;
    };
    ASSERT_TRUE(eventually([&] { return listed() || endedNow(); }, std::chrono::seconds(60)) && !endedNow())
        << "the demo listed no ports\n"
        << report();
    kill(demo, SIGTERM);
    ASSERT_TRUE(eventually(endedNow, std::chrono::seconds(30))) << "the demo still runs 30 s after SIGTERM\n"
                                                                 << report();
    ASSERT_TRUE(WIFEXITED(status)) << "the demo did not exit by itself\n" << report();
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM) << report();
    const std::string output = contents(folder.output());
    const std::string announcement = "EquipmentAutoSetup: scan the verification code, or press OK to give up.\n";
    const std::size_t announced = output.find(announcement);
    ASSERT_NE(announced, std::string::npos) << report();
    EXPECT_EQ(output.compare(announced + announcement.size(), 20, "EquipmentAutoSetup: "), 0)
        << "no answer of the window\n"
        << report();
    EXPECT_EQ(output.substr(output.size() - std::min<std::size_t>(output.size(), 13)), "Interrupted.\n") << report();

    const std::uint64_t blocked = setOf(start.blocked);
    const std::uint64_t ignored = setOf(start.ignored);
    for (const Record& record : records(contents(folder.states()))) {
        if (record.role == "self") {
            if (shell.passesMaskOn)
                EXPECT_EQ(record.blocked, blocked) << std::hex << "find blocks " << record.blocked;
            else
                EXPECT_EQ(record.blocked & ~blocked, 0u) << std::hex << "find blocks " << record.blocked;
            EXPECT_EQ(withoutInternal(record.ignored), ignored) << std::hex << "find ignores " << record.ignored;
        } else if (record.pid != demo) {
            // Of the shell's state only SIGPIPE is the demo's to give: the shell blocks signals of
            // its own choice while it waits for find, and bash ignores SIGQUIT.
            EXPECT_EQ(record.ignored & bit(SIGPIPE), ignored & bit(SIGPIPE))
                << std::hex << "the shell ignores " << record.ignored;
        }
    }
}

std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Demo, PortListing, ::testing::Combine(::testing::ValuesIn(kStarts), ::testing::ValuesIn(kShells)),
                         caseName);

} // namespace
