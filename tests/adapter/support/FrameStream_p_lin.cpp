// Reading the host's output pipe on POSIX systems.

#include "FrameStream.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

bool FrameStream::readFully(char* into, std::size_t count)
{
    const int fd = static_cast<int>(m_pipe);
    std::size_t got = 0;
    while (got < count) {
        if (m_stopping)
            return false;
        // A short wait, so that a stream that stops never waits on a host that lingers.
        pollfd readable{fd, POLLIN, 0};
        const int ready = ::poll(&readable, 1, 20);
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready <= 0)
            continue;
        const ssize_t n = ::read(fd, into + got, count - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

void FrameStream::closePipe()
{
    ::close(static_cast<int>(m_pipe));
}
