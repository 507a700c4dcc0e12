// Prints the clipboard's CF_UNICODETEXT as UTF-16 units in hexadecimal, separated by spaces;
// exits 1 when the clipboard holds no such text.
#include <windows.h>

#include <cstdio>

int main()
{
    if (!OpenClipboard(nullptr))
        return 2;
    int status = 1;
    if (const HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* text = static_cast<const wchar_t*>(GlobalLock(data))) {
            for (const wchar_t* p = text; *p; ++p)
                std::printf(p == text ? "%04x" : " %04x", static_cast<unsigned>(*p));
            GlobalUnlock(data);
            status = 0;
        }
    }
    CloseClipboard();
    return status;
}
