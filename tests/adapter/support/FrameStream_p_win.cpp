// Reading the host's output pipe on Windows. An anonymous pipe has no waitable read: what is
// there is read, and an empty pipe is looked at again shortly, so that stopping never waits
// on a host that lingers.

#include "FrameStream.h"

#include <windows.h>

#include <algorithm>

bool FrameStream::readFully(char* into, std::size_t count)
{
    const HANDLE pipe = reinterpret_cast<HANDLE>(m_pipe);
    std::size_t got = 0;
    while (got < count) {
        if (m_stopping)
            return false;
        DWORD available = 0;
        // Fails once the host's end is closed and the pipe is empty.
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr))
            return false;
        if (available == 0) {
            Sleep(2);
            continue;
        }
        DWORD n = 0;
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(count - got, available));
        if (!ReadFile(pipe, into + got, wanted, &n, nullptr) || n == 0)
            return false;
        got += n;
    }
    return true;
}

void FrameStream::closePipe()
{
    CloseHandle(reinterpret_cast<HANDLE>(m_pipe));
}
