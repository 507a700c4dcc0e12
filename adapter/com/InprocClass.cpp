/*
 * Decides whether a ProgID may be created for a page. It resolves the ProgID to a CLSID, reads
 * that class's InprocServer32 path from HKEY_CLASSES_ROOT, and compares the folder of the path's
 * full form with the host's full folder, ordinally and without case. Any failure along the way, an
 * exception included, answers false.
 */
#include "InprocClass.h"

#include <objbase.h>

namespace com {

namespace {

std::wstring fullPath(const std::wstring& path)
{
    // With a zero-length buffer the call answers the size needed, terminator included. The second
    // call answers the length written without the terminator, so a successful call answers less
    // than n.
    const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0)
        return std::wstring();
    std::wstring full(n, L'\0');
    const DWORD written = GetFullPathNameW(path.c_str(), n, &full[0], nullptr);
    if (written == 0 || written >= n)
        return std::wstring();
    full.resize(written);
    return full;
}

// The class's in-process server file; RegGetValueW expands a REG_EXPAND_SZ text and answers
// it as REG_SZ.
std::wstring inprocServerFile(const CLSID& clsid)
{
    wchar_t guid[40];
    if (StringFromGUID2(clsid, guid, 40) == 0)
        return std::wstring();
    const std::wstring key = std::wstring(L"CLSID\\") + guid + L"\\InprocServer32";
    DWORD bytes = 0;
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr,
                     nullptr, &bytes) != ERROR_SUCCESS ||
        bytes < sizeof(wchar_t))
        return std::wstring();
    std::wstring file(bytes / sizeof(wchar_t), L'\0');
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr,
                     &file[0], &bytes) != ERROR_SUCCESS)
        return std::wstring();
    // The value's byte count includes its terminating null, and may include more than one, so the
    // text is cut at the first null.
    file.resize(wcsnlen(file.c_str(), file.size()));
    return file;
}

} // namespace

std::wstring folderOf(const std::wstring& path)
{
    // Both separators count: "C:\a/b.dll" gives "C:\a".
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

bool inprocClassIn(const wchar_t* progId, const std::wstring& folder, CLSID* clsid) noexcept
{
    try {
        CLSID found;
        if (!progId || !*progId || folder.empty() || FAILED(CLSIDFromProgID(progId, &found)))
            return false;
        const std::wstring file = inprocServerFile(found);
        // A bare file name would be found through the search order: not beside the host.
        if (file.find_first_of(L"\\/") == std::wstring::npos)
            return false;
        const std::wstring serverFolder = folderOf(fullPath(file));
        const std::wstring hostFolder = fullPath(folder);
        if (serverFolder.empty() || hostFolder.empty() ||
            CompareStringOrdinal(serverFolder.c_str(), -1, hostFolder.c_str(), -1, TRUE) != CSTR_EQUAL)
            return false;
        if (clsid)
            *clsid = found;
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace com
