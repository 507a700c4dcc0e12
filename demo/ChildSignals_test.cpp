// The popen and pclose of the child-signals library against the C library's: this source is
// built twice, with the library (KESTRUNE_CHILD_SIGNALS 1) and without it, and every row passes
// against both but the signal state of popen's child, the one thing the library changes.
// The program plays the demo: started with SIGTERM blocked and SIGQUIT ignored, it keeps the
// start state of SIGINT, SIGTERM, SIGHUP, SIGPIPE and SIGQUIT, then blocks its ending signals
// (INT, TERM, HUP) for a thread that takes them, ignores SIGPIPE and catches SIGRTMIN; besides,
// it blocks SIGUSR1 and ignores SIGUSR2, changes that no child gets undone.

#include <gtest/gtest.h>

#if KESTRUNE_CHILD_SIGNALS
#include "ChildSignals.h"
#endif
#include "SignalStates.h"

#include "support/AtScopeEnd.h"
#include "support/ChildAnswer.h"
#include "support/Polling.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

// The rows close popen streams with fclose on purpose: that is a case under test.
#pragma GCC diagnostic ignored "-Wmismatched-dealloc"

namespace {

using namespace signalstates;

// The state of the signals a popen child gets, its caller's thread blocking SIGWINCH as well.
#if KESTRUNE_CHILD_SIGNALS
// The kept signals as at start (SIGTERM blocked, SIGQUIT ignored, SIGPIPE at its default); the
// program's other changes stay.
const std::uint64_t kPopenChildBlocked = bit(SIGTERM) | bit(SIGUSR1) | bit(SIGWINCH);
const std::uint64_t kPopenChildIgnored = bit(SIGQUIT) | bit(SIGUSR2);
#else
// The caller's own.
const std::uint64_t kPopenChildBlocked =
    bit(SIGINT) | bit(SIGTERM) | bit(SIGHUP) | bit(SIGUSR1) | bit(SIGWINCH);
const std::uint64_t kPopenChildIgnored = bit(SIGPIPE) | bit(SIGQUIT) | bit(SIGUSR2);
#endif

// The wait status of a child that exited with the code.
constexpr int exited(int code)
{
    return code << 8;
}

// Opened by popen before the start state was kept: children that exit with 7.
FILE* g_early[2] = {};

void handle(int)
{
}

void setDisposition(int signal, void (*handler)(int))
{
    struct sigaction action{};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

sigset_t setOfSignals(std::initializer_list<int> signals)
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : signals)
        sigaddset(&set, signal);
    return set;
}

class StartState : public ::testing::Environment
{
public:
    void SetUp() override
    {
        const sigset_t start = setOfSignals({SIGTERM});
        sigprocmask(SIG_SETMASK, &start, nullptr);
        // Whatever the test was started with ignored; a sanitizer's handlers stay.
        for (int signal = 1; signal < NSIG; ++signal) {
            struct sigaction action{};
            if (sigaction(signal, nullptr, &action) == 0 && !(action.sa_flags & SA_SIGINFO) &&
                action.sa_handler == SIG_IGN)
                setDisposition(signal, SIG_DFL);
        }
        setDisposition(SIGQUIT, SIG_IGN);
        for (FILE*& early : g_early)
            early = popen("exit 7", "r");
#if KESTRUNE_CHILD_SIGNALS
        childsignals::keepStartState({SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT});
#endif

        // What the demo does then.
        const sigset_t endings = setOfSignals({SIGINT, SIGTERM, SIGHUP});
        for (const int ending : {SIGINT, SIGTERM, SIGHUP})
            setDisposition(ending, SIG_DFL);
        sigprocmask(SIG_BLOCK, &endings, nullptr);
        // The thread that takes them: children are made by a program with threads.
        std::thread([endings] {
            int signal = 0;
            sigwait(&endings, &signal);
            _exit(128 + signal);
        }).detach();
        setDisposition(SIGPIPE, SIG_IGN);
        setDisposition(SIGRTMIN, handle);

        const sigset_t own = setOfSignals({SIGUSR1});
        sigprocmask(SIG_BLOCK, &own, nullptr);
        setDisposition(SIGUSR2, SIG_IGN);
    }
};

const auto* const g_start = ::testing::AddGlobalTestEnvironment(new StartState);

// A field of a /proc status file: a mask in hexadecimal.
std::uint64_t maskIn(const std::string& status, const std::string& name)
{
    std::istringstream in(status);
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, name.size(), name) == 0)
            return std::strtoull(line.c_str() + name.size(), nullptr, 16);
    return ~std::uint64_t{0};
}

std::uint64_t blockedOnThisThread()
{
    return maskIn(contents("/proc/thread-self/status"), "SigBlk:");
}

std::uint64_t ignoredHere()
{
    return withoutInternal(maskIn(contents("/proc/self/status"), "SigIgn:"));
}

std::string describe(std::uint64_t blocked, std::uint64_t ignored)
{
    std::ostringstream text;
    text << std::hex << "blocked " << blocked << ", ignored " << ignored;
    return text.str();
}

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

// A pipe whose ends are closed with it; `inherited` names the end children get, the other one is
// closed on exec.
class Pipe
{
public:
    enum End { Read, Write };
    explicit Pipe(End inherited)
    {
        if (pipe2(m_ends, O_CLOEXEC) != 0)
            throw std::runtime_error("no pipe");
        fcntl(m_ends[inherited], F_SETFD, 0);
    }
    ~Pipe()
    {
        closeEnd(Read);
        closeEnd(Write);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    int end(End which) const { return m_ends[which]; }
    void closeEnd(End which)
    {
        if (m_ends[which] >= 0)
            close(m_ends[which]);
        m_ends[which] = -1;
    }
    // The end as a shell opens it, whatever its number (dash takes no number above 9).
    std::string path(End which) const { return "/proc/$$/fd/" + std::to_string(m_ends[which]); }

private:
    int m_ends[2] = {-1, -1};
};

// The number a child wrote as a line first, 0 if none came within 10 s.
pid_t pidFrom(int fd)
{
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (line.find('\n') == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return 0;
        char c = 0;
        if (read(fd, &c, 1) != 1)
            return 0;
        line += c;
    }
    return static_cast<pid_t>(std::strtol(line.c_str(), nullptr, 10));
}

// What became of a child of this process that the call under test had to reap: "reaped", or
// "a zombie" or "running" (then killed and waited for here).
std::string fateOf(pid_t pid)
{
    if (pid <= 0)
        return "no child";
    int status = 0;
    const pid_t waited = waitpid(pid, &status, WNOHANG);
    if (waited < 0 && errno == ECHILD)
        return "reaped";
    if (waited == pid)
        return "a zombie";
    // waitpid answered 0: pid is a running child of this process.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return "running";
}

// The closes of a popen stream: both wait for its child.
struct Closer
{
    const char* name;
    int (*close)(FILE*);
};

const Closer kClosers[] = {{"Pclose", pclose}, {"Fclose", fclose}};

void PrintTo(const Closer& closer, std::ostream* out)
{
    *out << closer.name;
}

std::string closerName(const ::testing::TestParamInfo<Closer>& info)
{
    return info.param.name;
}

// The shell's own state, read with its built-ins: a program it runs would show the state the
// shell gives its children instead.
const std::string kShellReport = "while read -r n v; do case $n in SigBlk:) b=$v;; SigIgn:) i=$v;; esac; "
                                 "done < /proc/$$/status; echo \"self $$ $b $i\"";

// One way of starting popen's child: the state the child reports.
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
    {"Reading",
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
    {"Writing",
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
};

class PopenChild : public ::testing::TestWithParam<Start>
{
};

TEST_P(PopenChild, SignalState)
{
    const StateFile file;
    Record state;
    std::string error;
    // The calling thread's mask, not the program's.
    std::thread([&] {
        const sigset_t winch = setOfSignals({SIGWINCH});
        pthread_sigmask(SIG_BLOCK, &winch, nullptr);
        try {
            state = GetParam().start(file);
        } catch (const std::exception& e) {
            error = e.what();
        }
    }).join();
    ASSERT_EQ(error, "");
    ASSERT_NE(state.pid, 0) << "no state reported:\n" << file.text();
    EXPECT_EQ(describe(state.blocked, withoutInternal(state.ignored)),
              describe(kPopenChildBlocked, kPopenChildIgnored));
}

std::string startName(const ::testing::TestParamInfo<Start>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Popen, PopenChild, ::testing::ValuesIn(kStarts), startName);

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

const Mode kModes[] = {{"r", true, false},  {"w", true, false},   {"re", true, true},   {"we", true, true},
                       {"er", true, true},  {"", false, false},   {"e", false, false},  {"rw", false, false},
                       {"rx", false, false}, {"rb", false, false}, {"a", false, false}, {"r+", false, false}};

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
    EXPECT_EQ(fcntl(fileno(stream), F_GETFL) & O_ACCMODE, std::strchr(mode.mode, 'w') ? O_WRONLY : O_RDONLY);
    EXPECT_EQ(pclose(stream), 0);
}

std::string modeName(const ::testing::TestParamInfo<Mode>& info)
{
    std::string name;
    for (const char* m = info.param.mode; *m; ++m)
        name += *m == '+' ? std::string("Plus") : std::string(1, *m);
    return name.empty() ? "Empty" : name;
}

INSTANTIATE_TEST_SUITE_P(Popen, PopenMode, ::testing::ValuesIn(kModes), modeName);

// Either close answers the child's wait status and reaps it: exited, with 0 or not, or killed.
class Closing : public ::testing::TestWithParam<Closer>
{
};

TEST_P(Closing, AnswersTheWaitStatusAndReapsTheChild)
{
    const struct
    {
        const char* command;
        int status;
    } ends[] = {{"exit 0", exited(0)}, {"exit 5", exited(5)}, {"kill -9 $$", SIGKILL}};
    for (const auto& end : ends) {
        FILE* stream = popen((std::string("echo $$; ") + end.command).c_str(), "r");
        ASSERT_NE(stream, nullptr) << std::strerror(errno);
        const pid_t child = pidFrom(fileno(stream));
        EXPECT_EQ(GetParam().close(stream), end.status) << end.command;
        EXPECT_EQ(fateOf(child), "reaped") << end.command;
    }
}

// Writing out what a stream buffered fails where its child no longer reads (SIGPIPE is ignored):
// either close answers EOF with EPIPE where the child's status is 0, else that status.
TEST_P(Closing, AnswersAFailedWriteOutUnlessTheChildsStatusIsNotZero)
{
    const struct
    {
        const char* command;
        int answer;
    } ends[] = {{"exit 0", EOF}, {"exit 3", exited(3)}};
    for (const auto& end : ends) {
        Pipe number(Pipe::Write);
        FILE* stream =
            popen(("exec 0<&-; echo $$ > " + number.path(Pipe::Write) + "; " + end.command).c_str(), "w");
        ASSERT_NE(stream, nullptr) << std::strerror(errno);
        const pid_t child = pidFrom(number.end(Pipe::Read));
        std::fputs("unread", stream);
        errno = 0;
        EXPECT_EQ(GetParam().close(stream), end.answer) << end.command;
        if (end.answer == EOF) {
            EXPECT_EQ(errno, EPIPE) << end.command;
        }
        EXPECT_EQ(fateOf(child), "reaped") << end.command;
    }
}

// A stream that popen opened before the start state was kept is the C library's: either close
// still waits for its child.
TEST_P(Closing, AStreamOpenedBeforeTheStateWasKeptAnswersItsChild)
{
    FILE*& early = g_early[GetParam().close == pclose ? 0 : 1];
    ASSERT_NE(early, nullptr);
    EXPECT_EQ(GetParam().close(early), exited(7));
    early = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Popen, Closing, ::testing::ValuesIn(kClosers), closerName);

// The thread is cancelled while it waits for a child of its own that is still running: the call
// is no cancellation point there, and reaps the child once it ends (a shell that system() started
// is killed first). Each call starts a shell that writes its number, then reads until the test
// closes a pipe.
struct Cancelled
{
    const char* name;
    std::function<void(const std::string& command)> call;
};

void PrintTo(const Cancelled& row, std::ostream* out)
{
    *out << row.name;
}

const Cancelled kCancelled[] = {
    {"Pclose", [](const std::string& command) { pclose(popen(command.c_str(), "r")); }},
    {"Fclose", [](const std::string& command) { fclose(popen(command.c_str(), "r")); }},
    {"System", [](const std::string& command) { (void)!system(command.c_str()); }},
};

// The cancelled thread's data: it may outlive a test that could not join it.
struct CancelledCall
{
    std::function<void(const std::string&)> call;
    std::string command;
    std::atomic<pid_t> tid{0};
};

void* runCancelledCall(void* data)
{
    auto* call = static_cast<CancelledCall*>(data);
    call->tid = gettid();
    call->call(call->command);
    return nullptr;
}

// Whether the thread waits in a wait for a child (wait4 under waitpid, or waitid).
bool waitsForAChild(pid_t tid)
{
    std::istringstream syscall(contents("/proc/self/task/" + std::to_string(tid) + "/syscall"));
    long number = -1;
    syscall >> number;
    return number == SYS_wait4 || number == SYS_waitid;
}

bool joined(pthread_t thread, std::chrono::seconds limit, void** result = nullptr)
{
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += limit.count();
    return pthread_timedjoin_np(thread, result, &deadline) == 0;
}

class CancelledThread : public ::testing::TestWithParam<Cancelled>
{
};

TEST_P(CancelledThread, StillReapsItsChild)
{
    Pipe number(Pipe::Write), word(Pipe::Read);
    auto* call = new CancelledCall;
    call->call = GetParam().call;
    call->command = "echo $$ > " + number.path(Pipe::Write) + "; read -r w < " + word.path(Pipe::Read);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, nullptr, runCancelledCall, call), 0);
    const pid_t child = pidFrom(number.end(Pipe::Read));
    const bool waiting = eventually([&] { return call->tid && waitsForAChild(call->tid); }, std::chrono::seconds(10));
    pthread_cancel(thread);
    // The shell ends.
    word.closeEnd(Pipe::Write);
    bool ended = joined(thread, std::chrono::seconds(10));
    if (!ended && child > 0) {
        kill(child, SIGKILL); // a child of this process: the number its shell wrote
        ended = joined(thread, std::chrono::seconds(10));
    }
    if (ended)
        delete call;
    else
        pthread_detach(thread);
    ASSERT_GT(child, 0) << "the shell wrote no number";
    EXPECT_TRUE(waiting) << "the thread never waited for its child";
    ASSERT_TRUE(ended) << "the cancelled thread never ended";
    EXPECT_EQ(fateOf(child), "reaped");
}

std::string cancelledName(const ::testing::TestParamInfo<Cancelled>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Calls, CancelledThread, ::testing::ValuesIn(kCancelled), cancelledName);

// A close that cannot write out what the stream buffered (its child reads nothing, the pipe is
// full) is a cancellation point while it writes, as the C library's: a cancel ends the thread,
// which nothing else would. The stream is then left as the C library leaves it; the test ends the
// child. The thread's data may outlive a test that could not join it.
struct BlockedCloseCall
{
    int (*close)(FILE*);
    std::string command;
    std::atomic<pid_t> tid{0};
    std::atomic<bool> closeReturned{false};
};

void* closeWithAFullPipe(void* data)
{
    auto* call = static_cast<BlockedCloseCall*>(data);
    call->tid = gettid();
    FILE* stream = popen(call->command.c_str(), "w");
    if (!stream)
        return nullptr;
    // The pipe filled without blocking, then a byte buffered.
    const int fd = fileno(stream);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    const std::string fill(4096, 'x');
    while (write(fd, fill.data(), fill.size()) > 0) {
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::fputc('x', stream);
    call->close(stream);
    call->closeReturned = true;
    return nullptr;
}

// Whether the thread waits in a write.
bool writes(pid_t tid)
{
    std::istringstream syscall(contents("/proc/self/task/" + std::to_string(tid) + "/syscall"));
    long number = -1;
    syscall >> number;
    return number == SYS_write;
}

class CancelledClose : public ::testing::TestWithParam<Closer>
{
};

TEST_P(CancelledClose, EndsTheThreadWhileItCannotWriteOut)
{
    Pipe number(Pipe::Write);
    auto* call = new BlockedCloseCall;
    call->close = GetParam().close;
    call->command = "echo $$ > " + number.path(Pipe::Write) + "; exec sleep 60";
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, nullptr, closeWithAFullPipe, call), 0);
    const pid_t child = pidFrom(number.end(Pipe::Read));
    const bool writing = eventually([&] { return call->tid && writes(call->tid); }, std::chrono::seconds(10));
    pthread_cancel(thread);
    void* result = nullptr;
    const bool ended = joined(thread, std::chrono::seconds(10), &result);
    // Its child gone, an uncancelled close fails to write and returns.
    if (child > 0)
        kill(child, SIGKILL); // a child of this process: the number its shell wrote
    const bool endedAtLast = ended || joined(thread, std::chrono::seconds(10), &result);
    if (endedAtLast)
        delete call;
    else
        pthread_detach(thread);
    ASSERT_GT(child, 0) << "the shell wrote no number";
    fateOf(child);
    EXPECT_TRUE(writing) << "the close never waited to write";
    ASSERT_TRUE(ended) << "the cancel did not end the thread"
                       << (endedAtLast ? ", which returned once the child was killed" : "");
    EXPECT_EQ(result, PTHREAD_CANCELED);
}

INSTANTIATE_TEST_SUITE_P(Popen, CancelledClose, ::testing::ValuesIn(kClosers), closerName);

// The descriptors open in this process, in order.
std::string openDescriptors()
{
    std::string list;
    DIR* const directory = opendir("/proc/self/fd");
    if (!directory)
        return "no /proc/self/fd";
    std::vector<int> numbers;
    while (const dirent* entry = readdir(directory)) {
        if (entry->d_name[0] != '.')
            numbers.push_back(std::atoi(entry->d_name));
    }
    closedir(directory);
    std::sort(numbers.begin(), numbers.end());
    for (const int number : numbers)
        list += std::to_string(number) + ' ';
    return list;
}

// A thread whose cancellation is pending calls popen: popen returns the stream all the same, and
// the thread is cancelled at its next cancellation point, where its cleanup handler closes the
// stream. The thread's data may outlive a test that could not join it.
struct PendingCancelCall
{
    int (*close)(FILE*);
    std::atomic<bool> popenReturned{false};
    FILE* stream = nullptr;
    pid_t child = 0;
    int closed = -2;
};

void closeInCleanup(void* data)
{
    auto* call = static_cast<PendingCancelCall*>(data);
    if (!call->stream)
        return;
    call->child = pidFrom(fileno(call->stream));
    call->closed = call->close(call->stream);
}

void* popenWithACancelPending(void* data)
{
    auto* call = static_cast<PendingCancelCall*>(data);
    pthread_cleanup_push(closeInCleanup, call);
    pthread_cancel(pthread_self());
    call->stream = popen("echo $$; exit 3", "r");
    call->popenReturned = true;
    pthread_testcancel();
    pthread_cleanup_pop(0);
    return nullptr;
}

class PendingCancel : public ::testing::TestWithParam<Closer>
{
};

TEST_P(PendingCancel, PopenReturnsTheStreamAndTheNextCancellationPointClosesIt)
{
    const std::string before = openDescriptors();
    auto* call = new PendingCancelCall;
    call->close = GetParam().close;
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, nullptr, popenWithACancelPending, call), 0);
    void* result = nullptr;
    const bool ended = joined(thread, std::chrono::seconds(20), &result);
    if (!ended) {
        pthread_detach(thread);
        FAIL() << "the thread never ended";
    }
    // A thread never cancelled leaves its stream open.
    const AtScopeEnd deleted{[&] {
        if (call->stream && call->closed == -2)
            pclose(call->stream);
        delete call;
    }};
    EXPECT_TRUE(call->popenReturned) << "popen did not return to its caller";
    EXPECT_EQ(result, PTHREAD_CANCELED);
    ASSERT_NE(call->stream, nullptr) << "popen answered no stream";
    ASSERT_GT(call->child, 0) << "the shell wrote no number";
    EXPECT_EQ(call->closed, exited(3));
    EXPECT_EQ(fateOf(call->child), "reaped");
    EXPECT_EQ(openDescriptors(), before);
}

INSTANTIATE_TEST_SUITE_P(Popen, PendingCancel, ::testing::ValuesIn(kClosers), closerName);

// A stream closed by fclose leaves nothing behind that a later stream given the same address
// would meet: its pclose answers its own child. Rounds until an address came back, which an
// allocator that keeps freed memory aside (ASan's) never gives.
TEST(Popen, ALaterStreamAtAClosedOnesAddressAnswersItsOwnChild)
{
    int sameAddress = 0;
    for (int round = 0; round < 5; ++round) {
        FILE* earlier = popen("echo $$; exit 3", "r");
        ASSERT_NE(earlier, nullptr);
        const pid_t earlierChild = pidFrom(fileno(earlier));
        EXPECT_EQ(fclose(earlier), exited(3));
        FILE* later = popen("echo $$; exit 5", "r");
        ASSERT_NE(later, nullptr);
        sameAddress += later == earlier;
        const pid_t laterChild = pidFrom(fileno(later));
        EXPECT_EQ(pclose(later), exited(5));
        EXPECT_EQ(fateOf(earlierChild), "reaped");
        EXPECT_EQ(fateOf(laterChild), "reaped");
    }
    RecordProperty("RoundsAtTheSameAddress", sameAddress);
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

// A child of fork goes on in the program's code with its caller's signal state: the mask of the
// calling thread (here blocking SIGWINCH too), the signals the program ignores, the handlers it
// installed.
struct ForkCase
{
    const char* name;
    // Prepares the caller; its answer undoes that.
    std::function<std::function<void()>()> arrange;
    // In the child, and in the caller for what the child should answer (nullptr: `expected`).
    std::function<std::string()> answer;
    const char* expected;
};

void PrintTo(const ForkCase& row, std::ostream* out)
{
    *out << row.name;
}

const ForkCase kForks[] = {
    {"KeepsTheCallersState",
     [] {
         const sigset_t winch = setOfSignals({SIGWINCH});
         pthread_sigmask(SIG_BLOCK, &winch, nullptr);
         return std::function<void()>([winch] { pthread_sigmask(SIG_UNBLOCK, &winch, nullptr); });
     },
     [] { return describe(blockedOnThisThread(), ignoredHere()); }, nullptr},
    // SIGPIPE is ignored by the caller.
    {"WritingToAClosedPipeFailsWithEPIPE", [] { return std::function<void()>([] {}); },
     [] {
         int ends[2];
         if (pipe(ends) != 0)
             return std::string("no pipe");
         close(ends[0]);
         const char byte = 0;
         const bool failed = write(ends[1], &byte, 1) < 0;
         return std::string(failed && errno == EPIPE ? "EPIPE" : "no EPIPE");
     },
     "EPIPE"},
    // SIGQUIT was ignored at start.
    {"KeepsAHandlerInstalledAfterStart",
     [] {
         setDisposition(SIGQUIT, handle);
         return std::function<void()>([] { setDisposition(SIGQUIT, SIG_IGN); });
     },
     [] {
         struct sigaction action{};
         sigaction(SIGQUIT, nullptr, &action);
         return std::string(action.sa_handler == handle    ? "handler"
                            : action.sa_handler == SIG_IGN ? "ignored"
                                                           : "other");
     },
     "handler"},
};

class ForkChild : public ::testing::TestWithParam<ForkCase>
{
};

TEST_P(ForkChild, HasItsCallersSignalState)
{
    const ForkCase& row = GetParam();
    const std::function<void()> undo = row.arrange();
    const AtScopeEnd undone{[&] { undo(); }};
    const std::string expected = row.expected ? row.expected : row.answer();
    const auto answer = childanswer::answerInChild(row.answer);
    ASSERT_TRUE(answer) << "the child did not end";
    EXPECT_EQ(*answer, expected);
}

std::string forkName(const ::testing::TestParamInfo<ForkCase>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Fork, ForkChild, ::testing::ValuesIn(kForks), forkName);

// Fork handlers registered before main, as a library loaded with the program registers its own,
// that open and close popen streams in the phase a row names: the prepare handler, the parent's or
// the child's. The fork returns in the parent and the child exits, as with the C library's popen.
enum class Phase { None, Prepare, Parent, Child };

std::atomic<Phase> g_forkPhase{Phase::None};
// The process that forks: the child handler ends a child whose parent is gone.
std::atomic<pid_t> g_forker{0};
// What the closes of each phase answered, in the process where the phase ran.
std::string g_forkAnswers[4];

void openAndCloseIn(Phase phase)
{
    if (g_forkPhase != phase)
        return;
    FILE* reading = popen("exit 2", "r");
    FILE* writing = popen("exit 3", "w");
    const int pclosed = reading ? pclose(reading) : -2;
    const int fclosed = writing ? fclose(writing) : -2;
    g_forkAnswers[static_cast<int>(phase)] =
        "pclose " + std::to_string(pclosed) + ", fclose " + std::to_string(fclosed);
}

void inForkChild()
{
    if (g_forkPhase == Phase::None)
        return;
    // Killed with the forking process when that is killed for hanging.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != g_forker)
        _exit(1);
    openAndCloseIn(Phase::Child);
}

const int g_forkHandlers = pthread_atfork([] { openAndCloseIn(Phase::Prepare); },
                                          [] { openAndCloseIn(Phase::Parent); }, inForkChild);

struct HandlerCase
{
    const char* name;
    Phase phase;
};

void PrintTo(const HandlerCase& row, std::ostream* out)
{
    *out << row.name;
}

const HandlerCase kHandlerCases[] = {{"Prepare", Phase::Prepare}, {"Parent", Phase::Parent}, {"Child", Phase::Child}};

class ForkHandler : public ::testing::TestWithParam<HandlerCase>
{
};

// The fork is made in a child of the test, which is killed (and its own child with it) if it hangs.
TEST_P(ForkHandler, OpensAndClosesPopenStreams)
{
    ASSERT_EQ(g_forkHandlers, 0);
    const Phase phase = GetParam().phase;
    const auto report = childanswer::reportFromChild([phase](int to) {
        g_forker = getpid();
        g_forkPhase = phase;
        const pid_t child = fork();
        if (child == 0) {
            childanswer::writeAll(to, "child=" + g_forkAnswers[static_cast<int>(Phase::Child)] + "\n");
            _exit(0);
        }
        g_forkPhase = Phase::None;
        if (child < 0) {
            childanswer::writeAll(to, "fork=" + std::string(std::strerror(errno)) + "\n");
            return;
        }
        childanswer::writeAll(to, "fork=returned\nprepare=" + g_forkAnswers[static_cast<int>(Phase::Prepare)] +
                                      "\nparent=" + g_forkAnswers[static_cast<int>(Phase::Parent)] + "\n");
        int status = -1;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        childanswer::writeAll(to, "status=" + std::to_string(status) + "\n");
    });
    ASSERT_TRUE(report) << "the fork or its child hung";
    auto values = childanswer::keyValues(*report);
    EXPECT_EQ(values["fork"], "returned") << *report;
    EXPECT_EQ(values["status"], std::to_string(exited(0))) << *report;
    const std::string answered = "pclose " + std::to_string(exited(2)) + ", fclose " + std::to_string(exited(3));
    EXPECT_EQ(values[phase == Phase::Prepare ? "prepare" : phase == Phase::Parent ? "parent" : "child"], answered)
        << *report;
}

std::string handlerName(const ::testing::TestParamInfo<HandlerCase>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Fork, ForkHandler, ::testing::ValuesIn(kHandlerCases), handlerName);

// A child of fork has the parent's popen streams as popen streams still: closing one answers -1
// with ECHILD, the parent's child not its own, and leaves that child to the parent; the child's
// own popen streams answer their children.
class ForkedChild : public ::testing::TestWithParam<Closer>
{
};

TEST_P(ForkedChild, ClosesTheParentsStreamWithoutItsChild)
{
    FILE* stream = popen("exit 9", "r");
    ASSERT_NE(stream, nullptr) << std::strerror(errno);
    const auto close = GetParam().close;
    const auto answer = childanswer::answerInChild([close, stream] {
        errno = 0;
        const int closed = close(stream);
        const int error = errno;
        FILE* own = popen("exit 6", "r");
        return "closed " + std::to_string(closed) + (error == ECHILD ? " ECHILD" : " not ECHILD") + ", own " +
               std::to_string(own ? pclose(own) : -2);
    });
    EXPECT_EQ(pclose(stream), exited(9));
    ASSERT_TRUE(answer) << "the child did not end";
    EXPECT_EQ(*answer, "closed -1 ECHILD, own " + std::to_string(exited(6)));
}

INSTANTIATE_TEST_SUITE_P(Fork, ForkedChild, ::testing::ValuesIn(kClosers), closerName);

// posix_spawn gives its child the caller's mask and ignored signals but for what the caller's
// attributes set: a mask of its own, signals set to their default, or a signal the caller
// ignores just for the child, as nohup does with SIGHUP.
struct SpawnCase
{
    const char* name;
    short flags;
    std::vector<int> signals;
    int ignoredForTheChild;
};

void PrintTo(const SpawnCase& row, std::ostream* out)
{
    *out << row.name;
}

const SpawnCase kSpawns[] = {
    {"NoAttributes", 0, {}, 0},
    {"OwnMask", POSIX_SPAWN_SETSIGMASK, {SIGUSR2, SIGWINCH}, 0},
    {"SignalsSetToTheirDefault", POSIX_SPAWN_SETSIGDEF, {SIGPIPE, SIGQUIT}, 0},
    {"HupIgnoredByTheCaller", 0, {}, SIGHUP},
};

class PosixSpawn : public ::testing::TestWithParam<SpawnCase>
{
};

TEST_P(PosixSpawn, GivesTheCallersStateButWhatItsAttributesSet)
{
    const SpawnCase& row = GetParam();
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    const AtScopeEnd destroyed{[&] { posix_spawnattr_destroy(&attributes); }};
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : row.signals)
        sigaddset(&set, signal);
    posix_spawnattr_setsigmask(&attributes, &set);
    posix_spawnattr_setsigdefault(&attributes, &set);
    posix_spawnattr_setflags(&attributes, row.flags);
    if (row.ignoredForTheChild)
        setDisposition(row.ignoredForTheChild, SIG_IGN);
    const std::uint64_t blocked = row.flags & POSIX_SPAWN_SETSIGMASK ? setOf(row.signals) : blockedOnThisThread();
    const std::uint64_t ignored =
        ignoredHere() & ~(row.flags & POSIX_SPAWN_SETSIGDEF ? setOf(row.signals) : std::uint64_t{0});

    const StateFile file;
    char* const argv[] = {const_cast<char*>(KESTRUNE_SIGNAL_STATE_PROBE), nullptr};
    pid_t pid = -1;
    const int error = posix_spawn(&pid, argv[0], nullptr, &attributes, argv, environ);
    if (row.ignoredForTheChild)
        setDisposition(row.ignoredForTheChild, SIG_DFL);
    ASSERT_EQ(error, 0) << std::strerror(error);
    int status = -1;
    const bool ended = eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(10));
    if (!ended) {
        kill(pid, SIGKILL); // pid: what a successful posix_spawn gave
        waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(ended) << "the probe did not end";
    ASSERT_EQ(status, 0) << file.text();
    const Record state = first(file.text());
    EXPECT_EQ(describe(state.blocked, withoutInternal(state.ignored)), describe(blocked, ignored));
    if (row.ignoredForTheChild) {
        EXPECT_TRUE(ignored & bit(row.ignoredForTheChild));
    }
}

std::string spawnName(const ::testing::TestParamInfo<SpawnCase>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Child, PosixSpawn, ::testing::ValuesIn(kSpawns), spawnName);

} // namespace
