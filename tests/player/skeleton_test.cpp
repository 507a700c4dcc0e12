/*
 * A single test that only passes, showing the test program builds and runs.
 */
#include <gtest/gtest.h>

TEST(Skeleton, BuildsAndRuns) { SUCCEED(); }
