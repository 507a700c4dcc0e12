#pragma once
// What the tests of the machine-wide lock files share: the lock taken in a child process with a
// deadline (ChildAnswer.h: a lock that spins ends the test instead of hanging it), creating
// opens refused in that child as fs.protected_regular refuses them, and a /tmp of the child's
// own.

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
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
    constexpr std::uint32_t kRefused = SECCOMP_RET_ERRNO | EACCES;
    constexpr std::uint32_t kAbsent = SECCOMP_RET_ERRNO | ENOSYS;
    // The low half of a 64-bit argument (little-endian).
    const auto low = [](int arg) {
        return static_cast<std::uint32_t>(offsetof(seccomp_data, args) + static_cast<std::size_t>(arg) * 8);
    };
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, kAbsent),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        // x32's numbers reach the same opens; this process makes no x32 call.
        BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, __X32_SYSCALL_BIT, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, kAbsent),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, kAbsent),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_creat, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, kRefused),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_open, 0, 2),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, low(1)),
        BPF_STMT(BPF_JMP | BPF_JA, 2),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, low(2)),
        // The open's flags are loaded.
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_CREAT, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, kRefused),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return "no new privileges: " + std::string(std::strerror(errno));
    if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0)
        return "seccomp filter: " + std::string(std::strerror(errno));
    return std::string();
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
