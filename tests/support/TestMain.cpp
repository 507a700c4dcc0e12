// The main of the test programs: GoogleTest's, except that a run in which a test skipped and
// none failed exits with kestrune's skip code (77, the registrations' SKIP_RETURN_CODE). A
// program that runs many cases as one ctest test (a Windows build's, under wine) is then reported
// as skipped, not as passed; a failure anywhere still fails it.
#include <gmock/gmock.h>

#include <cstdio>

int main(int argc, char** argv)
{
    ::testing::InitGoogleMock(&argc, argv);
    const int result = RUN_ALL_TESTS();
    const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
    if (result != 0 || run.skipped_test_count() == 0)
        return result;
    std::printf("%d of %d tests skipped, none failed: exit code 77 (skipped)\n", run.skipped_test_count(),
                run.test_to_run_count());
    return 77;
}
