#include "devicelog.h"

#include <windows.h>
#include <aclapi.h>
#include <shlobj.h>

#include <vector>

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

// Appends through the wide API. The reparse point itself is opened, never what it points to,
// so that it can be refused.
bool appendToFile(const std::wstring& path, const std::string& bytes, bool truncate)
{
    // Append-only access makes every write land at the end, whoever else writes the file;
    // emptying it needs write access as well.
    const DWORD access = FILE_APPEND_DATA | SYNCHRONIZE | (truncate ? GENERIC_WRITE : 0);
    HANDLE file = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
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

// Whether the token's user, or the owner it gives what it makes (the Administrators group for
// an elevated administrator), owns the object.
bool ownedByThisUser(HANDLE object)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(object, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return false;
    bool owned = false;
    HANDLE token = nullptr;
    if (OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token) ||
        OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        for (TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
            DWORD size = 0;
            GetTokenInformation(token, kind, nullptr, 0, &size);
            std::vector<ULONG_PTR> buffer(size / sizeof(ULONG_PTR) + 1);
            if (size && GetTokenInformation(token, kind, buffer.data(), size, &size)) {
                // Both records begin with the SID pointer.
                const PSID sid = *reinterpret_cast<PSID*>(buffer.data());
                owned = owned || EqualSid(sid, owner);
            }
        }
        CloseHandle(token);
    }
    LocalFree(descriptor);
    return owned;
}

// The user's log folder, "Kestrune" in the local application data, made on first use. The
// handle keeps it from being renamed or replaced until it is closed; INVALID_HANDLE_VALUE unless
// it is a folder (not a link or junction to one) that the user owns.
HANDLE openUserLogFolder(std::wstring& folder)
{
    wchar_t base[MAX_PATH];
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, base)))
        return INVALID_HANDLE_VALUE;
    // The long-path form: a DOS device name (NUL, COM1) then names a file of the folder.
    folder = std::wstring(L"\\\\?\\") + base + L"\\Kestrune";
    CreateDirectoryW(folder.c_str(), nullptr);
    HANDLE handle = CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return handle;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || !ownedByThisUser(handle)) {
        CloseHandle(handle);
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

} // namespace

bool appendToLogFile(const std::string& path, const std::string& bytes, bool truncate)
{
    const std::wstring wide = widePath(path);
    return !wide.empty() && appendToFile(wide, bytes, truncate);
}

bool appendToUserLogFile(const std::string& path, const std::string& bytes, bool truncate)
{
    const std::string name = path.substr(path.find_last_of("/\\") + 1);
    // A colon would name a drive or another stream of a file.
    if (name.empty() || name == "." || name == ".." || name.find(':') != std::string::npos)
        return false;
    const std::wstring wideName = widePath(name);
    std::wstring folder;
    if (wideName.empty())
        return false;
    HANDLE held = openUserLogFolder(folder);
    if (held == INVALID_HANDLE_VALUE)
        return false;
    const bool ok = appendToFile(folder + L"\\" + wideName, bytes, truncate);
    CloseHandle(held);
    return ok;
}
