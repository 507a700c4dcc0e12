#include "ChildAnswer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "ForkFailure.h"

namespace {

using ::testing::HasSubstr;

const char* const kSignalOwnGroup = "KESTRUNE_SIGNAL_OWN_GROUP";

// Run again with the variable set, the program signals its process group, as a kill(0, ...)
// after a fork that failed would, and ends before any test.
const bool g_signalledOwnGroup = [] {
    if (!std::getenv(kSignalOwnGroup))
        return false;
    ::kill(0, SIGURG);
    ::_exit(0);
}();

std::atomic<int> g_urgent{0};

} // namespace

// What the child answers reaches the test; a child that does not end within the limit gives
// nothing, and the call ends.
TEST(ChildAnswer, GivesTheChildsAnswerAndNothingForAChildThatDoesNotEnd)
{
    EXPECT_EQ(childanswer::answerInChild([] { return "a child of " + std::to_string(::getppid()); }),
              "a child of " + std::to_string(::getpid()));
    EXPECT_EQ(childanswer::answerInChild(
                  [] {
                      for (;;)
                          ::pause();
                      return std::string();
                  },
                  std::chrono::milliseconds(500)),
              std::nullopt);
}

// A fork that fails (EAGAIN, as under a process limit) is an answer of its own and signals
// nothing: the test above, run again with every fork failing beside a sentinel process in a PID
// namespace of its own, says why, and the sentinel lives.
TEST(ChildAnswerUnderAFailingFork, SaysWhyAndSignalsNoOtherProcess)
{
    const forkfailure::Run run = forkfailure::runWithForkFailing(
        {"--gtest_filter=ChildAnswer.GivesTheChildsAnswerAndNothingForAChildThatDoesNotEnd"}, 1);
    if (!run.problem.empty())
        GTEST_SKIP() << run.problem;
    EXPECT_TRUE(run.ended) << run.output;
    EXPECT_EQ(run.sentinel, "alive") << run.output;
    EXPECT_THAT(run.output, HasSubstr("fork: " + std::string(std::strerror(EAGAIN)))) << run.output;
}

// What the program run again signals stays with the processes of its namespace: a signal to its
// own process group does not reach the test (nor the ctest that runs it). SIGURG, which no
// process here is ended by, plays it.
TEST(ForkFailureHarness, KeepsASignalToTheProgramsGroupFromTheTest)
{
    (void)g_signalledOwnGroup;
    struct sigaction counted{}, before{};
    counted.sa_handler = [](int) { ++g_urgent; };
    sigemptyset(&counted.sa_mask);
    ASSERT_EQ(::sigaction(SIGURG, &counted, &before), 0);
    ::setenv(kSignalOwnGroup, "1", 1);
    const forkfailure::Run run = forkfailure::runWithForkFailing({}, 0);
    ::unsetenv(kSignalOwnGroup);
    ::sigaction(SIGURG, &before, nullptr);
    if (!run.problem.empty())
        GTEST_SKIP() << run.problem;
    EXPECT_TRUE(run.ended) << run.output;
    EXPECT_EQ(g_urgent.load(), 0) << "the test got the signal the program sent its own group";
}
