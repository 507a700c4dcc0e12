// Windows narrow text is in the ANSI code page.

#include "TextUtils.h"

#include <windows.h>

namespace Utils {

void ANSIToUTF8(const char* text, std::string& out, bool append)
{
    const int n = text ? MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0) : 0;
    if (n <= 1) {
        if (!append)
            out.clear();
        return;
    }
    std::u16string wide(static_cast<std::size_t>(n), u'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, reinterpret_cast<wchar_t*>(&wide[0]), n);
    wide.resize(static_cast<std::size_t>(n - 1));
    wideToUTF8(wide, out, append);
}

} // namespace Utils
