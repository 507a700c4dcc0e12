#pragma once
// Opens a journal for appending. Under wine a file another process holds open for reading
// (a page's script polling it) refuses the open with a sharing violation, and the reader is
// gone a moment later: a refused open is tried again for up to ten seconds.

#include <windows.h>

#include <cerrno>
#include <cstdio>

inline std::FILE* openForAppendingWhenFree(const wchar_t* path)
{
    const ULONGLONG end = GetTickCount64() + 10000;
    for (;;) {
        if (std::FILE* file = _wfopen(path, L"ab"))
            return file;
        if (errno != EACCES || GetTickCount64() >= end)
            return nullptr;
        Sleep(2);
    }
}
