// Windows narrow text is in the process's ANSI code page.

#include "TextUtils.h"

#include <windows.h>

namespace Utils {

void ANSIToUTF8(const char* text, std::string& out, bool append)
{
    std::string converted;
    const int units = text && *text ? MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0) : 0;
    if (units > 1) {
        std::wstring wide(static_cast<std::size_t>(units), L'\0');
        MultiByteToWideChar(CP_ACP, 0, text, -1, &wide[0], units);
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
        if (bytes > 1) {
            converted.resize(static_cast<std::size_t>(bytes));
            WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, &converted[0], bytes, nullptr, nullptr);
            converted.resize(static_cast<std::size_t>(bytes - 1));
        }
    }
    if (append)
        out += converted;
    else
        out.swap(converted);
}

} // namespace Utils
