// Taking standard output over and opening the log on Windows.

#include "MsgWriter.h"

#include "Utils.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

void MsgWriter::switchStdout()
{
    std::fflush(stdout);
    m_savedPosition = std::ftell(stdout);
    // Not inheritable: a program the component starts must not hold the browser's pipe open.
    const HANDLE original = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout)));
    HANDLE duplicate = nullptr;
    if (original != INVALID_HANDLE_VALUE &&
        DuplicateHandle(GetCurrentProcess(), original, GetCurrentProcess(), &duplicate, 0, FALSE,
                        DUPLICATE_SAME_ACCESS)) {
        m_outFd = _open_osfhandle(reinterpret_cast<intptr_t>(duplicate), _O_APPEND);
        if (m_outFd < 0) {
            CloseHandle(duplicate);
        } else if (!(m_out = _fdopen(m_outFd, "a"))) {
            _close(m_outFd);
            m_outFd = -1;
        } else {
            _setmode(m_outFd, _O_BINARY);
        }
    }
    // Standard output and error stay open, on NUL: whatever the component prints goes nowhere
    // instead of into a frame, and no later file becomes one of them.
    const int null = _open("NUL", _O_RDWR | _O_NOINHERIT);
    if (null >= 0) {
        _dup2(null, _fileno(stdout));
        _dup2(null, _fileno(stderr));
        _close(null);
        SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout))));
        SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stderr))));
    }
}

void MsgWriter::restoreStdout()
{
    _dup2(m_outFd, _fileno(stdout));
    SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout))));
}

void MsgWriter::use_log_file(const std::string& path)
{
    std::lock_guard<std::recursive_mutex> lock(frameMutex());
    closeLog();
    std::u16string wide;
    Utils::UTF8ToWide(path, wide);
    const std::wstring file(wide.begin(), wide.end());
    // Only a file that is there already, in the user's own temporary folder.
    const HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, TRUNCATE_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), 0);
    if (fd < 0) {
        CloseHandle(handle);
        return;
    }
    m_log = _fdopen(fd, "w");
    if (!m_log)
        _close(fd);
}
