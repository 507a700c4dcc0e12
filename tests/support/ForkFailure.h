#pragma once
// This test program run again with fork failing from its Nth call (forkfail_preload.c), as under
// a process limit, in a PID namespace and a session of its own beside a sentinel process: a
// failed fork whose -1 reached kill() signals every process there, and the sentinel dies, while
// the machine's processes, the test's among them, are out of reach. The path to the preloaded library is FORKFAIL_PRELOAD_PATH.

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ChildAnswer.h"

extern char** environ;

namespace forkfailure {

struct Run
{
    // Empty where the run could be made; else why not, and nothing else is set.
    std::string problem;
    // The program ended within the limit.
    bool ended = false;
    // "alive", or how the sentinel ended.
    std::string sentinel;
    // What the program wrote on its standard output and error.
    std::string output;
};

namespace detail {

// Waits up to the limit for the child; false, with the child killed and waited for, when it
// still ran.
inline bool endedWithin(pid_t child, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        const pid_t done = ::waitpid(child, nullptr, WNOHANG);
        if (done == child || (done < 0 && errno != EINTR))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(child, SIGKILL); // child > 0: the number fork gave
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return false;
}

inline std::string failed(const char* step)
{
    return std::string(step) + ": " + std::strerror(errno);
}

[[noreturn]] inline void give(int to, const std::string& report)
{
    childanswer::writeAll(to, report);
    ::_exit(0);
}

// The namespace's first process: starts the sentinel and the program, and reports to `to` the
// line "ended|hung <sentinel>", then the program's output. Its end ends every process left in
// the namespace.
[[noreturn]] inline void firstProcess(int to, char* const argv[], char* const envp[],
                                      std::chrono::steady_clock::time_point deadline)
{
    // Ends with the process that made the namespace, whatever ends that one.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        give(to, "problem " + failed("prctl(PR_SET_PDEATHSIG)"));
    // A session and process group of its own: a group is not bound by the namespace, and a
    // kill(0, ...) of the program would otherwise reach the test, and the ctest that runs it.
    if (::setsid() < 0)
        give(to, "problem " + failed("setsid"));
    const int output = ::memfd_create("forked-program-output", MFD_CLOEXEC);
    if (output < 0)
        give(to, "problem " + failed("memfd_create"));
    const pid_t sentinel = ::fork();
    if (sentinel < 0)
        give(to, "problem " + failed("fork"));
    if (sentinel == 0) {
        ::close(to);
        for (;;)
            ::pause();
    }
    const pid_t program = ::fork();
    if (program < 0) {
        const std::string why = failed("fork");
        ::kill(sentinel, SIGKILL);
        give(to, "problem " + why);
    }
    if (program == 0) {
        ::dup2(output, STDOUT_FILENO);
        ::dup2(output, STDERR_FILENO);
        ::execve(argv[0], argv, envp);
        ::_exit(127);
    }
    const bool ended = endedWithin(program, deadline);
    int status = 0;
    const pid_t gone = ::waitpid(sentinel, &status, WNOHANG);
    std::string report = ended ? "ended " : "hung ";
    if (gone == 0)
        report += "alive";
    else if (gone == sentinel && WIFSIGNALED(status))
        report += "killed by signal " + std::to_string(WTERMSIG(status)) + " (" + ::strsignal(WTERMSIG(status)) + ")";
    else
        report += "gone";
    report += '\n';
    ::kill(sentinel, SIGKILL);
    ::waitpid(sentinel, nullptr, 0);
    char chunk[4096];
    ssize_t n;
    ::lseek(output, 0, SEEK_SET);
    while ((n = ::read(output, chunk, sizeof chunk)) > 0)
        report.append(chunk, static_cast<std::size_t>(n));
    give(to, report);
}

} // namespace detail

// Runs this program again with the arguments given (a --gtest_filter naming a test whose helper
// forks), fork failing from the Nth call of the run (0: none fails), for up to the limit.
inline Run runWithForkFailing(const std::vector<std::string>& arguments, long failsFrom,
                              std::chrono::seconds limit = std::chrono::seconds(30))
{
    Run run;
    if (::geteuid() != 0) {
        run.problem = "needs root, for a PID namespace of its own";
        return run;
    }
    char self[4096];
    const ssize_t size = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (size <= 0) {
        run.problem = detail::failed("readlink(/proc/self/exe)");
        return run;
    }
    std::vector<std::string> args{std::string(self, static_cast<std::size_t>(size))};
    args.insert(args.end(), arguments.begin(), arguments.end());
    const char* preloaded = std::getenv("LD_PRELOAD");
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::vector<std::string> env{
        std::string("LD_PRELOAD=") + FORKFAIL_PRELOAD_PATH + (preloaded ? std::string(":") + preloaded : ""),
        "KESTRUNE_FORK_FAILS_FROM=" + std::to_string(failsFrom),
        // The preloaded library comes before the sanitizer's runtime, which knows of no fork.
        std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0",
    };
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "LD_PRELOAD=", 11) != 0 && std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0 &&
            std::strncmp(*e, "KESTRUNE_FORK_FAILS_FROM=", 25) != 0)
            env.emplace_back(*e);
    std::vector<char*> argv, envp;
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);

    const auto deadline = std::chrono::steady_clock::now() + limit;
    const auto answer = childanswer::reportFromChild(
        [&](int to) {
            if (::unshare(CLONE_NEWPID) != 0) {
                childanswer::writeAll(to, "problem " + detail::failed("unshare(CLONE_NEWPID)"));
                return;
            }
            const pid_t first = ::fork();
            if (first < 0) {
                childanswer::writeAll(to, "problem " + detail::failed("fork"));
                return;
            }
            if (first == 0)
                detail::firstProcess(to, argv.data(), envp.data(), deadline);
            detail::endedWithin(first, deadline + std::chrono::seconds(5));
        },
        limit + std::chrono::seconds(10));
    if (!answer) {
        run.problem = "the namespace's first process did not report";
        return run;
    }
    const std::size_t line = answer->find('\n');
    const std::string head = answer->substr(0, line);
    if (head.rfind("problem ", 0) == 0 || line == std::string::npos) {
        run.problem = head.rfind("problem ", 0) == 0 ? head.substr(8) : "no report: " + *answer;
        return run;
    }
    const std::size_t space = head.find(' ');
    run.ended = head.substr(0, space) == "ended";
    run.sentinel = head.substr(space + 1);
    run.output = answer->substr(line + 1);
    return run;
}

} // namespace forkfailure
