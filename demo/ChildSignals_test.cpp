// The children of a program linked with the child-signals library get the signal state it was
// started with, whichever way they are started: popen for reading or writing, system,
// posix_spawn and posix_spawnp, fork with or without exec. The program plays the demo: started
// with SIGUSR1 blocked and SIGUSR2 ignored, it then blocks its ending signals for a thread that
// takes them, ignores SIGPIPE and catches SIGRTMIN. popen and system keep what callers rely on:
// the modes, the wait status, earlier streams kept from later children, a caller that blocks
// SIGCHLD while it waits and changes no disposition.

#include <gtest/gtest.h>

#include "ChildSignals.h"
#include "SignalStates.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace signalstates;

const std::uint64_t kStartBlocked = bit(SIGUSR1);
const std::uint64_t kStartIgnored = bit(SIGUSR2);

// The shell's own state, read with its built-ins: a program it runs would show the state the
// shell gives its children instead.
const std::string kShellReport = "while read -r n v; do case $n in SigBlk:) b=$v;; SigIgn:) i=$v;; esac; "
                                 "done < /proc/$$/status; echo \"self $$ $b $i\"";

// The state of $1's process as kShellReport gives it, for the caller of system.
std::string shellReportOf(const std::string& pid)
{
    std::string report = kShellReport;
    for (std::size_t at; (at = report.find("$$")) != std::string::npos;)
        report.replace(at, 2, pid);
    return report;
}

class StartState : public ::testing::Environment
{
public:
    void SetUp() override
    {
        sigset_t start;
        sigemptyset(&start);
        sigaddset(&start, SIGUSR1);
        sigprocmask(SIG_SETMASK, &start, nullptr);
        for (int signal = 1; signal < NSIG; ++signal) {
            struct sigaction action{};
            action.sa_handler = signal == SIGUSR2 ? SIG_IGN : SIG_DFL;
            sigaction(signal, &action, nullptr);
        }
        childsignals::keepStartState();

        // What the demo does then.
        sigset_t endings;
        sigemptyset(&endings);
        for (const int ending : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&endings, ending);
        sigprocmask(SIG_BLOCK, &endings, nullptr);
        // The thread that takes them: children are made by a program with threads.
        std::thread([endings] {
            int signal = 0;
            sigwait(&endings, &signal);
            _exit(128 + signal);
        }).detach();
        struct sigaction ignored{};
        ignored.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignored, nullptr);
        struct sigaction caught{};
        caught.sa_handler = [](int) {};
        sigaction(SIGRTMIN, &caught, nullptr);

        // posix_spawnp finds the probe by name.
        const std::string probe = KESTRUNE_SIGNAL_STATE_PROBE;
        setenv("PATH", (probe.substr(0, probe.rfind('/')) + ":" + std::getenv("PATH")).c_str(), 1);
    }
};

const auto* const g_start = ::testing::AddGlobalTestEnvironment(new StartState);

// A file of the test's own, removed at its end; the probe appends to it.
class StateFile
{
public:
    StateFile()
    {
        char name[] = "/tmp/kestrune-childsignals-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0)
            throw std::runtime_error("no temporary file");
        close(fd);
        m_path = name;
        setenv("KESTRUNE_SIGNAL_STATE", m_path.c_str(), 1);
    }
    ~StateFile()
    {
        unsetenv("KESTRUNE_SIGNAL_STATE");
        std::remove(m_path.c_str());
    }
    StateFile(const StateFile&) = delete;
    StateFile& operator=(const StateFile&) = delete;

    const std::string& path() const { return m_path; }
    std::string text() const { return contents(m_path); }

private:
    std::string m_path;
};

// Waits for the child; its wait status, -1 if it cannot be waited for.
int waitFor(pid_t pid)
{
    int status = 0;
    return waitpid(pid, &status, 0) == pid ? status : -1;
}

// The probe's own state, started by posix_spawn with the attributes given.
Record spawnedProbe(const StateFile& file, const posix_spawnattr_t* attributes = nullptr, long* group = nullptr)
{
    char* const argv[] = {const_cast<char*>(KESTRUNE_SIGNAL_STATE_PROBE), nullptr};
    pid_t pid = -1;
    const int error = posix_spawn(&pid, argv[0], nullptr, attributes, argv, environ);
    if (error != 0)
        throw std::runtime_error(std::string("posix_spawn: ") + std::strerror(error));
    if (group)
        *group = getpgid(pid);
    if (waitFor(pid) != 0)
        throw std::runtime_error("the probe failed");
    return first(file.text());
}

// One way of starting a child: the state the child reports.
struct Start
{
    const char* name;
    std::function<Record(const StateFile&)> start;
};

void PrintTo(const Start& start, std::ostream* out)
{
    *out << start.name;
}

const Start kStarts[] = {
    {"PopenForReading",
     [](const StateFile&) {
         FILE* stream = popen(kShellReport.c_str(), "r");
         if (!stream)
             throw std::runtime_error("popen failed");
         std::string text;
         char buffer[256];
         while (std::fgets(buffer, sizeof buffer, stream))
             text += buffer;
         if (pclose(stream) != 0)
             throw std::runtime_error("the shell failed");
         return first(text);
     }},
    {"PopenForWriting",
     [](const StateFile& file) {
         FILE* stream = popen((kShellReport + " > " + file.path() + "; cat >> " + file.path()).c_str(), "w");
         if (!stream)
             throw std::runtime_error("popen failed");
         std::fputs("written\n", stream);
         if (pclose(stream) != 0)
             throw std::runtime_error("the shell failed");
         if (file.text().find("\nwritten\n") == std::string::npos)
             throw std::runtime_error("what was written did not reach the shell: " + file.text());
         return first(file.text());
     }},
    {"System",
     [](const StateFile& file) {
         if (system((kShellReport + " > " + file.path()).c_str()) != 0)
             throw std::runtime_error("the shell failed");
         return first(file.text());
     }},
    {"PosixSpawn", [](const StateFile& file) { return spawnedProbe(file); }},
    {"PosixSpawnp",
     [](const StateFile& file) {
         char* const argv[] = {const_cast<char*>("signal_state"), nullptr};
         pid_t pid = -1;
         if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv, environ) != 0 || waitFor(pid) != 0)
             throw std::runtime_error("the probe did not run");
         return first(file.text());
     }},
    {"ForkAndExec",
     [](const StateFile& file) {
         const pid_t pid = fork();
         if (pid == 0) {
             execl(KESTRUNE_SIGNAL_STATE_PROBE, KESTRUNE_SIGNAL_STATE_PROBE, static_cast<char*>(nullptr));
             _exit(127);
         }
         if (pid < 0 || waitFor(pid) != 0)
             throw std::runtime_error("the probe did not run");
         return first(file.text());
     }},
    // A child that goes on in the program's code: the handlers it keeps are the program's.
    {"ForkAlone",
     [](const StateFile& file) {
         const pid_t pid = fork();
         if (pid == 0) {
             const std::string status = contents("/proc/self/status");
             const auto field = [&](const char* name) {
                 const std::size_t at = status.find(name);
                 return at == std::string::npos ? std::string("?") : status.substr(at + 8, 16);
             };
             std::ofstream(file.path()) << "self " << getpid() << " " << field("SigBlk:\t") << " "
                                        << field("SigIgn:\t") << "\n";
             _exit(0);
         }
         if (pid < 0 || waitFor(pid) != 0)
             throw std::runtime_error("the child failed");
         return first(file.text());
     }},
};

class ChildStart : public ::testing::TestWithParam<Start>
{
};

TEST_P(ChildStart, GetsTheStartState)
{
    const StateFile file;
    const Record state = GetParam().start(file);
    ASSERT_NE(state.pid, 0) << "no state reported:\n" << file.text();
    EXPECT_EQ(state.blocked, kStartBlocked) << std::hex << "blocked: " << state.blocked;
    EXPECT_EQ(withoutInternal(state.ignored), kStartIgnored) << std::hex << "ignored: " << state.ignored;
}

std::string startName(const ::testing::TestParamInfo<Start>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Children, ChildStart, ::testing::ValuesIn(kStarts), startName);

// A caller's own attributes stay the caller's: a mask and signals set to their default that it
// gives, and whatever else it asks for (here a process group of the child's own).
struct Attributes
{
    const char* name;
    short flags;
    std::uint64_t blocked;
    std::uint64_t ignored;
};

void PrintTo(const Attributes& row, std::ostream* out)
{
    *out << row.name;
}

const Attributes kAttributes[] = {
    {"OwnGroup", POSIX_SPAWN_SETPGROUP, kStartBlocked, kStartIgnored},
    {"OwnMask", POSIX_SPAWN_SETSIGMASK, bit(SIGUSR2) | bit(SIGTERM), kStartIgnored},
    {"OwnDefaults", POSIX_SPAWN_SETSIGDEF, kStartBlocked, 0},
};

class CallersAttributes : public ::testing::TestWithParam<Attributes>
{
};

TEST_P(CallersAttributes, AreKept)
{
    const Attributes& row = GetParam();
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t own;
    sigemptyset(&own);
    sigaddset(&own, SIGUSR2);
    if (row.flags & POSIX_SPAWN_SETSIGMASK)
        sigaddset(&own, SIGTERM);
    posix_spawnattr_setsigmask(&attributes, &own);
    posix_spawnattr_setsigdefault(&attributes, &own);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, row.flags);
    const StateFile file;
    long group = 0;
    const Record state = spawnedProbe(file, &attributes, &group);
    posix_spawnattr_destroy(&attributes);
    EXPECT_EQ(state.blocked, row.blocked) << std::hex << "blocked: " << state.blocked;
    EXPECT_EQ(withoutInternal(state.ignored), row.ignored) << std::hex << "ignored: " << state.ignored;
    EXPECT_EQ(group == state.pid, (row.flags & POSIX_SPAWN_SETPGROUP) != 0);
}

std::string attributesName(const ::testing::TestParamInfo<Attributes>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(PosixSpawn, CallersAttributes, ::testing::ValuesIn(kAttributes), attributesName);

TEST(PosixSpawn, AMissingProgramIsAnError)
{
    char* const argv[] = {const_cast<char*>("/nonexistent/program"), nullptr};
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ), ENOENT);
    EXPECT_EQ(posix_spawnp(&pid, "kestrune-no-such-program", nullptr, nullptr, argv, environ), ENOENT);
}

// popen's modes: "r" or "w", with "e" for a stream closed on exec; anything else fails with
// EINVAL.
struct Mode
{
    const char* mode;
    bool valid;
    bool closeOnExec;
};

void PrintTo(const Mode& mode, std::ostream* out)
{
    *out << '"' << mode.mode << '"';
}

const Mode kModes[] = {{"r", true, false}, {"w", true, false}, {"re", true, true}, {"we", true, true},
                       {"er", true, true}, {"", false, false}, {"e", false, false}, {"rw", false, false},
                       {"rx", false, false}, {"a", false, false}};

class PopenMode : public ::testing::TestWithParam<Mode>
{
};

TEST_P(PopenMode, OpensAsAsked)
{
    const Mode& mode = GetParam();
    errno = 0;
    FILE* stream = popen("exit 0", mode.mode);
    if (!mode.valid) {
        EXPECT_EQ(stream, nullptr);
        EXPECT_EQ(errno, EINVAL);
        return;
    }
    ASSERT_NE(stream, nullptr) << std::strerror(errno);
    EXPECT_EQ((fcntl(fileno(stream), F_GETFD) & FD_CLOEXEC) != 0, mode.closeOnExec);
    EXPECT_EQ(pclose(stream), 0);
}

std::string modeName(const ::testing::TestParamInfo<Mode>& info)
{
    std::string name = info.param.mode;
    return name.empty() ? "Empty" : name;
}

INSTANTIATE_TEST_SUITE_P(Popen, PopenMode, ::testing::ValuesIn(kModes), modeName);

TEST(Popen, PcloseAnswersTheWaitStatus)
{
    FILE* stream = popen("exit 5", "r");
    ASSERT_NE(stream, nullptr);
    const int status = pclose(stream);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 5);
}

// An earlier stream's descriptor, open across exec, reaches no later popen's child, which would
// otherwise hold the earlier child's input open after its pclose.
TEST(Popen, EarlierStreamsAreClosedInLaterChildren)
{
    FILE* earlier = popen("cat > /dev/null", "w");
    ASSERT_NE(earlier, nullptr);
    const std::string descriptor = std::to_string(fileno(earlier));
    ASSERT_EQ(fcntl(fileno(earlier), F_GETFD) & FD_CLOEXEC, 0);
    FILE* later = popen(("[ -e /proc/$$/fd/" + descriptor + " ] && echo open || echo closed").c_str(), "r");
    ASSERT_NE(later, nullptr);
    char answer[16] = {};
    EXPECT_NE(std::fgets(answer, sizeof answer, later), nullptr);
    EXPECT_STREQ(answer, "closed\n");
    EXPECT_EQ(pclose(later), 0);
    EXPECT_EQ(pclose(earlier), 0);
}

// With standard input closed, the child's end of the pipe takes its number: the child still
// reads the pipe, and the caller keeps no end of the child's.
TEST(Popen, WritesWhereStandardInputWasClosed)
{
    const StateFile file;
    const int saved = dup(STDIN_FILENO);
    ASSERT_GE(saved, 0);
    close(STDIN_FILENO);
    FILE* stream = popen(("cat > " + file.path()).c_str(), "w");
    const bool closedHere = fcntl(STDIN_FILENO, F_GETFD) < 0;
    if (stream) {
        std::fputs("through the pipe\n", stream);
        EXPECT_EQ(pclose(stream), 0);
    }
    dup2(saved, STDIN_FILENO);
    close(saved);
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(closedHere);
    EXPECT_EQ(file.text(), "through the pipe\n");
}

TEST(System, AnswersTheWaitStatus)
{
    EXPECT_NE(system(nullptr), 0);
    const int status = system("exit 3");
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 3);
}

// While the child runs, the caller blocks SIGCHLD and ignores nothing new: SIGINT is the demo's
// to take, and a disposition is every thread's. Afterwards its mask is back.
TEST(System, TheCallerKeepsItsDispositions)
{
    const StateFile file;
    sigset_t before, after;
    sigprocmask(SIG_SETMASK, nullptr, &before);
    ASSERT_EQ(system((shellReportOf(std::to_string(getpid())) + " > " + file.path()).c_str()), 0);
    const Record caller = first(file.text());
    ASSERT_EQ(caller.pid, getpid()) << file.text();
    EXPECT_EQ(withoutInternal(caller.ignored), kStartIgnored | bit(SIGPIPE)) << std::hex << caller.ignored;
    EXPECT_TRUE(caller.blocked & bit(SIGCHLD)) << std::hex << caller.blocked;
    sigprocmask(SIG_SETMASK, nullptr, &after);
    for (int signal = 1; signal < NSIG; ++signal)
        EXPECT_EQ(sigismember(&after, signal), sigismember(&before, signal)) << "signal " << signal;
}

} // namespace
