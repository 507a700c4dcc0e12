/*
 * Builds a PError from a Windows error code, falling back to GetLastError when the code is 0, with
 * the system's wide message text as its message.
 */
#include "psystemerror.h"

#include <windows.h>

#include <string>

PError systemError(int code, const PString& file, const PString& method, int line)
{
    if (code == 0)
        code = static_cast<int>(GetLastError());
    if (code == 0)
        return PError();
    PError error(code, PString());
    // The wide form: the narrow one answers in the ANSI code page, not UTF-8.
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
        nullptr, static_cast<DWORD>(code), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
        reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length > 0 && text) {
        // The length excludes the terminator, so the copy holds the message alone; file, method
        // and line are attached only here, when a text exists.
        error.setError(code, PString(std::wstring(text, length)));
        error.setInfo(file, method, line);
    }
    // The system allocated the buffer, so it goes back through LocalFree.
    if (text)
        LocalFree(text);
    return error;
}
