#pragma once

// The exit code of a run of GoogleTest's tests: a run in which a test skipped and none failed
// exits with kestrune's skip code (77, the registrations' SKIP_RETURN_CODE), so that ctest reports
// a program that runs many cases as one test (a Windows build's under wine, a test library in a
// JVM) as skipped, not as passed; a failure anywhere still fails it.

#include <gtest/gtest.h>

#include <cstdio>

// result: RUN_ALL_TESTS()'s, or 1 where the caller found a failure of its own.
inline int skipAwareExitCode(int result)
{
    const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
    if (result != 0 || run.skipped_test_count() == 0)
        return result;
    std::printf("%d of %d tests skipped, none failed: exit code 77 (skipped)\n", run.skipped_test_count(),
                run.test_to_run_count());
    std::fflush(stdout);
    return 77;
}
