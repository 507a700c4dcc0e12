#pragma once
// Numbers in PID namespaces of a test's own: the number a process has in its own namespace, and
// the next number a namespace gives.

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <sstream>
#include <string>

// The number a process has in its own PID namespace: the last of its NSpid line, read through a
// pidfd of it. /proc/N would name another process where /proc is not of the caller's namespace
// (the machine's /proc seen from a namespace of its own). 0 if /proc does not show it.
inline pid_t innermostNumber(pid_t pid)
{
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0)
        return 0;
    pid_t number = 0;
    std::ifstream info("/proc/self/fdinfo/" + std::to_string(pidfd));
    for (std::string line; std::getline(info, line);) {
        if (line.rfind("NSpid:", 0) != 0)
            continue;
        std::istringstream listed(line.substr(6));
        for (pid_t next = 0; listed >> next;)
            number = next;
    }
    ::close(pidfd);
    return number > 0 ? number : 0; // -1: gone
}

namespace pidnumbers {

// The PID namespace of a process, as its ns link names it; empty if unreadable.
inline std::string namespaceOf(const char* link)
{
    char name[64] = {};
    const ssize_t size = ::readlink(link, name, sizeof name - 1);
    return size > 0 ? std::string(name, static_cast<std::size_t>(size)) : std::string();
}

// The namespace the test program started in: the machine's, as far as the test can know.
inline const std::string kStartNamespace = namespaceOf("/proc/self/ns/pid");

} // namespace pidnumbers

// Makes `number` the next one the calling process's PID namespace gives, where it is free: a
// process writes only the ns_last_pid of the namespace it is in. Refused (false) in the namespace
// the test program started in, whose numbers are the machine's to give.
inline bool nextNumberHere(pid_t number)
{
    const std::string here = pidnumbers::namespaceOf("/proc/self/ns/pid");
    if (number < 1 || here.empty() || pidnumbers::kStartNamespace.empty() || here == pidnumbers::kStartNamespace)
        return false;
    const std::string before = std::to_string(number - 1);
    const int last = ::open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
    const bool written = last >= 0 && ::write(last, before.data(), before.size()) == static_cast<ssize_t>(before.size());
    if (last >= 0)
        ::close(last);
    return written;
}
