#include "MachineLock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "AtScopeEnd.h"

namespace {

const char* const kProtectedRegular = "/proc/sys/fs/protected_regular";

std::string readSetting()
{
    std::ifstream in(kProtectedRegular);
    std::string value;
    in >> value;
    return value;
}

bool writeSetting(const std::string& value)
{
    std::ofstream out(kProtectedRegular);
    out << value << '\n';
    out.flush();
    return static_cast<bool>(out);
}

} // namespace

// systemd sets fs.protected_regular to 2: the kernel then refuses even root a creating open of
// another user's file in a sticky, world-writable folder such as /tmp. A lock file that another
// user's run left there is still taken by root's run.
TEST(MachineLock, TakesALockFileThatAnotherUserLeftInTmp)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the lock file to another user and to set fs.protected_regular";
    const std::string saved = readSetting();
    if (saved.empty() || !writeSetting("2"))
        GTEST_SKIP() << "cannot set " << kProtectedRegular << " here";
    const AtScopeEnd restore{[&] { writeSetting(saved); }};

    const std::string path = "/tmp/kestrune-machinelock-test-" + std::to_string(::getpid()) + ".lock";
    const int made = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(made, 0) << path << ": " << std::strerror(errno);
    const AtScopeEnd remove{[&] { ::unlink(path.c_str()); }};
    ASSERT_EQ(::fchown(made, 65534, 65534), 0) << std::strerror(errno); // nobody
    ::close(made);

    const MachineLock lock(path);
    EXPECT_TRUE(lock.held()) << lock.problem();
}

// A lock file that is not there yet is made, and taken again once let go.
TEST(MachineLock, MakesTheLockFileWhereThereIsNone)
{
    const std::string path = "/tmp/kestrune-machinelock-test-new-" + std::to_string(::getpid()) + ".lock";
    ::unlink(path.c_str());
    const AtScopeEnd remove{[&] { ::unlink(path.c_str()); }};
    {
        const MachineLock lock(path);
        EXPECT_TRUE(lock.held()) << lock.problem();
    }
    const MachineLock again(path);
    EXPECT_TRUE(again.held()) << again.problem();
}
