// A test program whose outcomes are chosen by --gtest_filter, for the checks of the test main's
// exit code (tests/cmake/TestMain_test.cmake) and of how ctest reads its discovered tests
// (tests/cmake/DiscoveredSkips_test.cmake).
#include <gtest/gtest.h>

#include <cstdlib>

TEST(Probe, Skips)
{
    GTEST_SKIP() << "the probe's skip";
}

TEST(Probe, Passes) {}

TEST(Probe, Fails)
{
    FAIL() << "the probe's failure";
}

// The program's exit fails after the test skipped, as it does when the leak check reports at
// exit (with its exit code, 23).
TEST(Probe, SkipsThenTheExitFails)
{
    std::atexit([] { std::_Exit(23); });
    GTEST_SKIP() << "the probe's skip before a failing exit";
}
