#pragma once
// A /dev of the test process's own. The test windows open every serial port /dev lists, and so
// does any other process that lists the machine's /dev (another test's window, a demo, a
// platform): a pty linked there is read by whoever opens it first, and the test loses its bytes,
// and a port of the machine's (its console, a modem, another program's scanner) would be opened
// and set up by the test. The process moves to a mount namespace of its own (without the right to
// mount, a normal user's process, also to a user namespace of its own), where a tmpfs over /dev
// holds only what the tests and the programs they start use: the machine's null, zero, full,
// random, urandom and tty, its shm, the links of fd and the standard streams, and a pty instance
// of its own (pts, with ptmx linked into it), whose ptys no other process can open. Links made in
// it exist for this process and its children alone; nothing mounted there reaches the machine.

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace privatedev {

// The machine's nodes that the /dev of the process's own binds, the same devices in both: each is
// the device its name says (Linux gives these their numbers) or, for shm, a folder.
struct MachineNode
{
    const char* name;
    bool folder;
    unsigned major, minor;
};
constexpr MachineNode kMachineNodes[] = {{"null", false, 1, 3},   {"zero", false, 1, 5},   {"full", false, 1, 7},
                                         {"random", false, 1, 8}, {"urandom", false, 1, 9}, {"tty", false, 5, 0},
                                         {"shm", true, 0, 0}};

// Whether the machine's node, links followed (/dev/shm may link to /run/shm), is what its name
// says: the device, or for shm a folder of the kind shared memory lives in (tmpfs, or ramfs under
// a devtmpfs without tmpfs). Anything else (a port or a link to one where null should be, a pty
// instance where shm should be) would put the machine's ports in the process's own /dev under
// names no listing looks at.
inline bool isTheNode(const MachineNode& node, const struct stat& st, const struct statfs& fs)
{
    if (node.folder)
        return S_ISDIR(st.st_mode) && (fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC);
    return S_ISCHR(st.st_mode) && major(st.st_rdev) == node.major && minor(st.st_rdev) == node.minor;
}

// Writes the whole text to a file of /proc/self.
inline bool writeProcFile(const char* path, const std::string& text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const int error = errno;
    ::close(fd);
    errno = error;
    return written;
}

// A mount namespace of this process's own. A normal user's process, without the right to mount,
// in a user namespace of its own too, where the machine allows one: the user and group are mapped
// to themselves, so that files keep their owners and checks of who the test runs as answer as
// before, and the namespace's rights end at the programs the test starts. Not root's: there it
// would still be uid 0 but could no longer do what tests do as root (give a file to another user,
// go back to the machine's PID namespace).
inline std::string ownMountNamespace()
{
    const auto failed = [](const std::string& step) { return step + ": " + std::strerror(errno); };
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWNS) == 0)
        return std::string();
    if (errno != EPERM)
        return failed("unshare");
    if (uid == 0)
        return failed("a mount namespace (root without the right to mount takes no user namespace)");
    // Refused to a process that runs threads already, and where the machine allows none.
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return failed("a user namespace (a mount namespace needs root without one)");
    if (!writeProcFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n") ||
        !writeProcFile("/proc/self/setgroups", "deny") ||
        !writeProcFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n"))
        return failed("map the user into its user namespace");
    return std::string();
}

// Moves this process to its own /dev; empty once done, else why not (where a namespace or a mount
// is refused, the process keeps the machine's). Call it before the process starts a thread of its
// own: a thread running already keeps the machine's /dev.
inline std::string enter()
{
    const auto failed = [](const std::string& step) { return step + ": " + std::strerror(errno); };
    if (const std::string problem = ownMountNamespace(); !problem.empty())
        return problem;
    // Private first: the machine's mounts are shared with its other namespaces.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return failed("make / private");
    // The machine's nodes, held open as checked before the tmpfs covers them (so that a link
    // resolves in the machine's /dev), and bound from the descriptor: what is bound is what was
    // checked, wherever the name leads meanwhile. -1: a machine without it.
    constexpr std::size_t count = sizeof kMachineNodes / sizeof kMachineNodes[0];
    int held[count];
    for (std::size_t i = 0; i < count; ++i) {
        held[i] = ::open((std::string("/dev/") + kMachineNodes[i].name).c_str(), O_PATH | O_CLOEXEC);
        struct stat st;
        struct statfs fs;
        if (held[i] >= 0 &&
            (::fstat(held[i], &st) != 0 || ::fstatfs(held[i], &fs) != 0 || !isTheNode(kMachineNodes[i], st, fs))) {
            ::close(held[i]);
            held[i] = -1;
        }
    }
    const auto release = [&] {
        for (const int fd : held)
            if (fd >= 0)
                ::close(fd);
    };
    if (::mount("tmpfs", "/dev", "tmpfs", MS_NOSUID, "mode=0755") != 0) {
        const std::string problem = failed("mount a tmpfs over /dev");
        release();
        return problem;
    }
    std::string problem;
    const auto step = [&](bool done, const std::string& what) {
        if (!done && problem.empty())
            problem = failed(what);
    };
    step(::mkdir("/dev/pts", 0755) == 0 &&
             ::mount("devpts", "/dev/pts", "devpts", MS_NOSUID | MS_NOEXEC, "newinstance,ptmxmode=0666,mode=0620") == 0 &&
             ::symlink("pts/ptmx", "/dev/ptmx") == 0,
         "make a pty instance");
    for (std::size_t i = 0; i < count && problem.empty(); ++i) {
        if (held[i] < 0)
            continue;
        const std::string target = std::string("/dev/") + kMachineNodes[i].name;
        // A bind mount needs something of the same kind to cover.
        const bool folder = kMachineNodes[i].folder;
        bool made = false;
        if (folder) {
            made = ::mkdir(target.c_str(), 0755) == 0;
        } else {
            const int file = ::open(target.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
            made = file >= 0 && ::close(file) == 0;
        }
        const std::string source = "/proc/self/fd/" + std::to_string(held[i]);
        // The node alone: a recursive bind would bring along what is mounted below it (a pty
        // instance, a bind of the machine's /dev under its shm).
        const bool bound = made && ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
        if (made && !bound && errno == ENOENT) {
            // Removed from the machine's /dev since it was checked (nothing unlinked is bound):
            // a machine without it, whatever the name leads to now.
            if (folder)
                ::rmdir(target.c_str());
            else
                ::unlink(target.c_str());
            continue;
        }
        // A user namespace binds no mount alone that has others below it (they would show what
        // they cover): the test then has no /dev of its own, rather than the machine's below it.
        step(bound, "bind " + target + (folder && errno == EINVAL ? " alone (something is mounted below it)" : ""));
    }
    release();
    for (const auto& link : {std::make_pair("/proc/self/fd", "/dev/fd"), std::make_pair("/proc/self/fd/0", "/dev/stdin"),
                             std::make_pair("/proc/self/fd/1", "/dev/stdout"),
                             std::make_pair("/proc/self/fd/2", "/dev/stderr")})
        step(!problem.empty() || ::symlink(link.first, link.second) == 0, std::string("link ") + link.second);
    // Half made, it would lack what the machine's has: the machine's it is then.
    if (!problem.empty())
        ::umount2("/dev", MNT_DETACH);
    return problem;
}

// Empty once this process has a /dev of its own, else why not. Entered at the first call, which a
// test program makes from a test environment before any test runs: only the calling thread moves,
// and a thread already running keeps the machine's /dev.
inline const std::string& ownDevProblem()
{
    static const std::string problem = enter();
    return problem;
}

} // namespace privatedev

// What the test windows list as serial ports, kept to the test: a /dev of its own, where no port of
// the machine's is. A process that cannot have one lists none: the tests whose windows list the
// ports skip, saying why.
class OwnSerialListing
{
public:
    OwnSerialListing()
    {
        removeStaleLinks();
        m_shared = privatedev::ownDevProblem();
    }

    // Empty while the test has a /dev of its own, else why it has only the machine's.
    const std::string& shared() const { return m_shared; }
    // Why a test whose windows list the serial ports cannot run, else empty.
    std::string whySkip() const
    {
        if (m_shared.empty())
            return std::string();
        return "no /dev of the test's own, and its windows would open the machine's serial ports: " + m_shared;
    }

private:
    // "ttyUSB<pid>x<n>" of a pid that is gone, which a run killed while it linked a port in the
    // machine's /dev leaves there (with the right to remove it, before this process has a /dev of
    // its own): listed as ports of their own, they may point at another program's pty.
    static void removeStaleLinks()
    {
        DIR* dev = ::opendir("/dev");
        if (!dev)
            return;
        while (dirent* entry = ::readdir(dev)) {
            int pid = 0;
            unsigned n = 0;
            if (std::sscanf(entry->d_name, "ttyUSB%dx%u", &pid, &n) == 2 && pid > 0 && ::kill(pid, 0) != 0 &&
                errno == ESRCH)
                ::unlink((std::string("/dev/") + entry->d_name).c_str());
        }
        ::closedir(dev);
    }

    std::string m_shared;
};
