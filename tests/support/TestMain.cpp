// The main of the test programs: GoogleTest's, except that a run in which a test skipped and
// none failed exits with kestrune's skip code (see SkipExitCode.h).
#include "SkipExitCode.h"

#include <gmock/gmock.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleMock(&argc, argv);
    return skipAwareExitCode(RUN_ALL_TESTS());
}
