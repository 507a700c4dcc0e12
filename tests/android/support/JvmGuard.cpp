// kestrune_jvm_guard <java> [arguments...]: runs a test run's JVM and passes its output and exit
// status on, except that a run whose JVM reported a misuse of JNI fails (exit code 1, naming the
// report), whatever its own exit code.
//
// -Xcheck:jni prints its warnings and lets the VM exit with the run's code, and ctest lets a skip
// code win over a failing pattern in the output: a run that warned and whose tests skipped would
// read as skipped.
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// What -Xcheck:jni prints: warnings on standard output (the VM goes on), fatal errors before it
// aborts. A JNI call inside a critical region and a handler of the VM's signals that native code
// replaced have lines of their own.
const char* const kReports[] = {"WARNING in native method", "WARNING: JNI", "FATAL ERROR in native method",
                                "Warning: Calling other JNI functions in the scope of", " handler modified!"};

bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The line of the first report in the output, from where the report begins or, for one whose
// marker is not at its start (the signal's name comes first), from the line's start; empty
// without one.
std::string firstReport(const std::string& output)
{
    std::size_t first = std::string::npos;
    for (const char* report : kReports) {
        std::size_t at = output.find(report);
        if (at != std::string::npos && report[0] == ' ') {
            const std::size_t line = output.rfind('\n', at);
            at = line == std::string::npos ? 0 : line + 1;
        }
        first = std::min(first, at);
    }
    if (first == std::string::npos)
        return std::string();
    const std::size_t end = output.find('\n', first);
    return output.substr(first, end == std::string::npos ? std::string::npos : end - first);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <java> [arguments...]\n", argv[0]);
        return 2;
    }
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        std::perror("kestrune_jvm_guard: pipe");
        return 1;
    }
    const pid_t guard = ::getpid();
    const pid_t jvm = ::fork();
    if (jvm < 0) {
        std::perror("kestrune_jvm_guard: fork");
        return 1;
    }
    if (jvm == 0) {
        // A guard that is killed (ctest's timeout) takes the JVM with it: else the JVM would keep
        // the output open and ctest would wait for it.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != guard)
            ::_exit(1);
        // Both streams: the VM prints some reports on either, as configured.
        if (::dup2(out[1], STDOUT_FILENO) < 0 || ::dup2(out[1], STDERR_FILENO) < 0)
            ::_exit(1);
        ::execvp(argv[1], argv + 1);
        std::fprintf(stderr, "kestrune_jvm_guard: cannot run %s: %s\n", argv[1], std::strerror(errno));
        ::_exit(127);
    }
    ::close(out[1]);

    std::string output;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(out[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        output.append(chunk, static_cast<std::size_t>(n));
        writeAll(STDOUT_FILENO, chunk, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    while (::waitpid(jvm, &status, 0) < 0 && errno == EINTR) {
    }

    const std::string report = firstReport(output);
    if (!report.empty()) {
        std::printf("\nkestrune_jvm_guard: the run fails, the JVM reported a misuse of JNI: %s\n", report.c_str());
        return 1;
    }
    if (WIFSIGNALED(status)) {
        // Ended as the JVM ended, so that ctest reports the crash as one.
        std::fflush(stdout);
        std::signal(WTERMSIG(status), SIG_DFL);
        std::raise(WTERMSIG(status));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
