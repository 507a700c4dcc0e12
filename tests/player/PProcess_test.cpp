/*
 * Tests the Linux process helpers. startDetached launches nothing and answers an error that names
 * its module and method. execCommand blocks until the shell command has ended and answers code 0
 * whatever the command's exit status.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "PProcess.h"

namespace {

TEST(PProcess, StartDetachedIsNotSupported)
{
    const PError error = PProcess::startDetached(PString("/bin/true"), PString());
    EXPECT_EQ(error.code(), 1);
    EXPECT_EQ(error.message().toStdString(), "Operation is not supported");
    EXPECT_EQ(error.module().toStdString(), "NativeAPI/player/PProcess_lin");
    EXPECT_EQ(error.method().toStdString(), "startDetached");
}

TEST(PProcess, ExecCommandWaitsForTheCommandAndIgnoresItsStatusAndOutput)
{
    char dir[] = "/tmp/pprocessXXXXXX";
    // mkdtemp fills in the XXXXXX in place, giving a fresh directory to hold the marker file.
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string marker = std::string(dir) + "/done";
    struct Case
    {
        const char* name;
        std::string command;
    };
    const Case cases[] = {
        {"succeeds", "sleep 0.05; touch " + marker},
        {"fails", "sleep 0.05; touch " + marker + "; exit 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(marker.c_str());
        const PError error = PProcess::execCommand(PString(c.command));
        EXPECT_EQ(error.code(), 0);
        // The marker exists only if execCommand waited past the 50 ms sleep, and this holds also
        // for the case that exits with status 3.
        EXPECT_EQ(access(marker.c_str(), F_OK), 0) << "answered before the command ended";
    }
    std::remove(marker.c_str());
    rmdir(dir);
}

} // namespace
