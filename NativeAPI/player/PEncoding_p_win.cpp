// Conversions through the system's code pages. std::wstring holds UTF-16 here, which is what
// the conversion functions take; both directions stop at the first zero, as the system's
// zero-terminated forms do.
#include "PEncoding.h"

#include <windows.h>

#include <cstring>
#include <vector>

std::string PEncoding::encode(const std::wstring& text) const
{
    try {
        if (!canEncode(text) || d->codePage <= 0)
            return {};
        const UINT codePage = static_cast<UINT>(d->codePage);
        // Unmappable characters become the code page's default character ("?"), as the
        // system converts with no flags and no default of its own.
        const int size = WideCharToMultiByte(codePage, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
        if (size <= 0)
            return {};
        std::vector<char> buffer(static_cast<std::size_t>(size));
        const int written = WideCharToMultiByte(codePage, 0, text.c_str(), -1, buffer.data(), size,
                                                nullptr, nullptr);
        if (written <= 0)
            return {};
        return std::string(buffer.data(), static_cast<std::size_t>(written - 1));
    } catch (...) {
        return {};
    }
}

std::wstring PEncoding::decode(const std::string& bytes) const
{
    try {
        if (bytes.empty() || d->codePage <= 0)
            return {};
        const UINT codePage = static_cast<UINT>(d->codePage);
        const int length = static_cast<int>(std::strlen(bytes.c_str()));
        if (length == 0)
            return {};
        const int size = MultiByteToWideChar(codePage, 0, bytes.c_str(), length, nullptr, 0);
        if (size <= 0)
            return {};
        std::vector<wchar_t> buffer(static_cast<std::size_t>(size));
        const int written = MultiByteToWideChar(codePage, 0, bytes.c_str(), length, buffer.data(), size);
        if (written <= 0)
            return {};
        return std::wstring(buffer.data(), static_cast<std::size_t>(written));
    } catch (...) {
        return {};
    }
}
