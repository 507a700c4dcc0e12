// Taking standard output over and opening the log on POSIX systems.

#include "MsgWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

void MsgWriter::switchStdout()
{
    std::fflush(stdout);
    m_savedPosition = std::ftell(stdout);
    // Close-on-exec: a program the component starts must not hold the browser's pipe open.
    m_outFd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (m_outFd >= 0) {
        m_out = ::fdopen(m_outFd, "a");
        if (!m_out) {
            ::close(m_outFd);
            m_outFd = -1;
        }
    }
    // Descriptors 1 and 2 stay taken (by /dev/null), so no file opened later becomes one of
    // them and receives stray prints of the component.
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::close(null);
    }
}

void MsgWriter::restoreStdout()
{
    ::dup2(m_outFd, STDOUT_FILENO);
}

void MsgWriter::use_log_file(const std::string& path)
{
    std::lock_guard<std::recursive_mutex> lock(frameMutex());
    closeLog();
    // The log lies in a folder everyone may write to: take only a plain file of our own
    // user with a single name, never through a link, and never block on a fifo.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1 ||
        ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return;
    }
    m_log = ::fdopen(fd, "w");
    if (!m_log)
        ::close(fd);
}
