// A test program whose outcomes are chosen by --gtest_filter, for the check of the test main's
// exit code (tests/cmake/TestMain_test.cmake).
#include <gtest/gtest.h>

TEST(Probe, Skips)
{
    GTEST_SKIP() << "the probe's skip";
}

TEST(Probe, Passes) {}

TEST(Probe, Fails)
{
    FAIL() << "the probe's failure";
}
