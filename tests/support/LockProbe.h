#pragma once
// What the tests of the machine-wide lock files share: the lock taken in a child process with a
// deadline (ChildAnswer.h: a lock that spins ends the test instead of hanging it), creating
// opens refused in that child as fs.protected_regular refuses them, and a /tmp of the child's
// own.

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "ChildAnswer.h"
#include "SeccompFilter.h"

namespace lockprobe {

// Whether the file at path is locked by another holder: a lock of this process's own on a
// descriptor of its own cannot be had at once.
inline bool lockedElsewhere(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

// Refuses this process, from now on, every open that may create a file, as fs.protected_regular
// (systemd sets 2) refuses even root a creating open of another user's file in a sticky,
// world-writable folder: open and openat with O_CREAT, and creat, fail with EACCES. openat2 keeps
// its flags in a struct the filter cannot read: it fails with ENOSYS, as on a kernel without it,
// so that a caller falls back to openat. Empty once in force, else why not. Call it in a child
// just before the step looked at: the sanitizer runtimes open files too.
inline std::string refuseCreatingOpens()
{
#if defined(__x86_64__)
    const seccompfilter::Argument creatingAt1{1, O_CREAT, true}, creatingAt2{2, O_CREAT, true};
    return seccompfilter::refuse({{__NR_openat2, {}, ENOSYS},
                                  {__NR_creat, {}, EACCES},
                                  {__NR_open, {creatingAt1}, EACCES},
                                  {__NR_openat, {creatingAt2}, EACCES}},
                                 SECCOMP_RET_ERRNO | ENOSYS);
#else
    return "no filter of creating opens for this architecture";
#endif
}

// Moves the calling process (a child: the test's own keeps the machine's) to a mount namespace
// whose /tmp is an empty tmpfs, sticky and world-writable as the machine's; empty once done, else
// why not.
inline std::string enterPrivateTmp()
{
    const auto failed = [](const std::string& step) { return step + ": " + std::strerror(errno); };
    if (::unshare(CLONE_NEWNS) != 0)
        return failed("unshare");
    // Private first: the machine's mounts are shared with its other namespaces.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return failed("make / private");
    if (::mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0)
        return failed("mount a tmpfs over /tmp");
    return std::string();
}

} // namespace lockprobe
