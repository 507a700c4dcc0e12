#pragma once
// A step run in a child process of the test, whose answer the test reads with a deadline: a step
// that spins or hangs ends the test instead of hanging it. The child is signalled only by the
// number a successful fork gave; a fork that fails is an answer of its own, and nothing is
// signalled.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>

namespace childanswer {

// Writes the whole text to the descriptor, as far as it takes it.
inline void writeAll(int to, const std::string& text)
{
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(to, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

// What `run`, in a child process, writes to the descriptor it is given, read until every process
// holding it has closed it; nothing when that did not happen within the limit (the child is
// killed then, and waited for). A pipe or fork that fails answers "pipe: ..." or "fork: ...".
inline std::optional<std::string> reportFromChild(const std::function<void(int to)>& run,
                                                  std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return "pipe: " + std::string(std::strerror(errno));
    const pid_t child = ::fork();
    if (child < 0) {
        const std::string why = "fork: " + std::string(std::strerror(errno));
        ::close(pipe[0]);
        ::close(pipe[1]);
        return why;
    }
    if (child == 0) {
        ::close(pipe[0]);
        run(pipe[1]);
        ::_exit(0);
    }
    ::close(pipe[1]);
    std::string text;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{pipe[0], POLLIN, 0};
        const int ready = left.count() > 0 ? ::poll(&p, 1, static_cast<int>(left.count())) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char chunk[512];
        const ssize_t n = ::read(pipe[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ended = true;
            break;
        }
        text.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(pipe[0]);
    if (!ended)
        ::kill(child, SIGKILL); // child > 0: the number fork gave
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!ended)
        return std::nullopt;
    return text;
}

// What answer() returns in a child process, or nothing when the child did not end within the
// limit.
inline std::optional<std::string> answerInChild(const std::function<std::string()>& answer,
                                                std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    return reportFromChild([&](int to) { writeAll(to, answer()); }, limit);
}

// The "key=value" lines of an answer, the last value of a key kept.
inline std::map<std::string, std::string> keyValues(const std::string& text)
{
    std::map<std::string, std::string> values;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

} // namespace childanswer
