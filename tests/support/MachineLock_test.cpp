#include "MachineLock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "AtScopeEnd.h"
#include "LockProbe.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// What stands at the lock file's path when a run takes the lock, in a sticky, world-writable
// folder as /tmp is.
struct Shape
{
    const char* name;
    // Makes it at path; false when it cannot.
    std::function<bool(const std::string& path)> make;
    // It belongs to another user, and the lock is taken with every creating open refused: where
    // fs.protected_regular is set, the kernel refuses even root a creating open of that file.
    bool foreign;
    bool held;
    // Where it is not held, what the problem says after "cannot lock <path>: ", the test's folder
    // written as {folder}.
    std::string why;
};

// Named in the tests' names and reports.
void PrintTo(const Shape& shape, std::ostream* out)
{
    *out << shape.name;
}

bool makeFile(const std::string& path, bool foreign)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const bool made = fd >= 0 && (!foreign || ::fchown(fd, 65534, 65534) == 0); // nobody
    if (fd >= 0)
        ::close(fd);
    return made;
}

const Shape kShapes[] = {
    {"Nothing", [](const std::string&) { return true; }, false, true, ""},
    {"FileOfThisUser", [](const std::string& path) { return makeFile(path, false); }, false, true, ""},
    // Another user's run may have left the file.
    {"FileAnotherUserLeft", [](const std::string& path) { return makeFile(path, true); }, true, true, ""},
    {"LinkToALockFile",
     [](const std::string& path) { return makeFile(path + ".real", false) && ::symlink((path + ".real").c_str(), path.c_str()) == 0; },
     false, true, ""},
    // The plain open finds nothing, the creating one something, every time.
    {"LinkToAMissingFile",
     [](const std::string& path) {
         return ::symlink((std::filesystem::path(path).parent_path() / "gone.lock").c_str(), path.c_str()) == 0;
     },
     false, false, "it is a symbolic link to {folder}/gone.lock, which does not exist"},
    {"Folder", [](const std::string& path) { return ::mkdir(path.c_str(), 0700) == 0; }, false, false,
     std::strerror(EISDIR)},
};

class MachineLockShapes : public ::testing::TestWithParam<Shape>
{};

} // namespace

// The lock is taken on the file at the path, made where there is none, and again once let go; a
// shape that no run can lock fails at once, saying why. Each run takes it in a child with a
// deadline: a lock that spins ends the test.
TEST_P(MachineLockShapes, TakesTheLockOrSaysWhyAtOnce)
{
    const Shape& shape = GetParam();
    if (shape.foreign && ::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a file of another user";
    std::string folder = "/tmp/kestrune-machinelock-XXXXXX";
    ASSERT_NE(::mkdtemp(&folder[0]), nullptr) << std::strerror(errno);
    const AtScopeEnd remove{[&] { std::filesystem::remove_all(folder); }};
    ASSERT_EQ(::chmod(folder.c_str(), 01777), 0) << std::strerror(errno);
    const std::string path = folder + "/machine.lock";
    ASSERT_TRUE(shape.make(path)) << path << ": " << std::strerror(errno);

    const std::optional<std::string> answer = childanswer::answerInChild([&] {
        if (shape.foreign) {
            const std::string refused = lockprobe::refuseCreatingOpens();
            if (!refused.empty())
                return "creating opens not refused: " + refused;
        }
        {
            const MachineLock lock(path);
            if (!lock.held())
                return "not held: " + lock.problem();
            if (!lockprobe::lockedElsewhere(path))
                return std::string("held, but the file at the path is not locked");
        }
        const MachineLock again(path);
        return again.held() ? std::string("held") : "not held again: " + again.problem();
    });
    ASSERT_TRUE(answer.has_value()) << "taking the lock did not end within 10 s";
    if (answer->rfind("creating opens not refused: ", 0) == 0)
        GTEST_SKIP() << *answer;
    if (shape.held) {
        EXPECT_EQ(*answer, "held");
        return;
    }
    std::string why = shape.why;
    const auto at = why.find("{folder}");
    if (at != std::string::npos)
        why.replace(at, std::strlen("{folder}"), folder);
    EXPECT_THAT(*answer, StartsWith("not held: cannot lock " + path + ": "));
    EXPECT_THAT(*answer, HasSubstr(why));
}

INSTANTIATE_TEST_SUITE_P(Shapes, MachineLockShapes, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<Shape>& info) { return std::string(info.param.name); });
