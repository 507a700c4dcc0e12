#include "devicelog.h"

#include <windows.h>

namespace {

// The path as the wide API takes it; empty for text that is not UTF-8.
std::wstring widePath(const std::string& path)
{
    const int size = static_cast<int>(path.size());
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), size, nullptr, 0);
    if (n <= 0)
        return std::wstring();
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), size, &wide[0], n);
    return wide;
}

// A plain file on a disk: no link, junction or other reparse point, no device or pipe.
bool isPlainDiskFile(HANDLE file)
{
    if (GetFileType(file) != FILE_TYPE_DISK)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info))
        return false;
    return (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0;
}

} // namespace

bool appendToLogFile(const std::string& path, const std::string& bytes, bool truncate)
{
    const std::wstring wide = widePath(path);
    if (wide.empty())
        return false;
    // Append-only access makes every write land at the end, whoever else writes the file;
    // emptying it needs write access as well. The reparse point itself is opened, never
    // what it points to, so that it can be refused.
    const DWORD access = FILE_APPEND_DATA | SYNCHRONIZE | (truncate ? GENERIC_WRITE : 0);
    HANDLE file = CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool ok = isPlainDiskFile(file);
    if (ok && truncate) {
        LARGE_INTEGER start{};
        ok = SetFilePointerEx(file, start, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    }
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (ok && left > 0) {
        const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0) {
            ok = false;
            break;
        }
        data += written;
        left -= written;
    }
    CloseHandle(file);
    return ok;
}

bool appendToUserLogFile(const std::string& path, const std::string& bytes, bool truncate)
{
    // No browser adapter loads the Windows build yet: the path is used as given.
    return appendToLogFile(path, bytes, truncate);
}
