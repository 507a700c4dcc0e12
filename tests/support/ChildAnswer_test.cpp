#include "ChildAnswer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>

#include "ForkFailure.h"

namespace {

using ::testing::HasSubstr;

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
