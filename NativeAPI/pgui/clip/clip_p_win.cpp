/*
 * Puts UTF-8 text on the Windows clipboard as CF_UNICODETEXT. The text is converted to UTF-16 in a
 * movable global block that ends with a zero, and then the clipboard is opened, emptied and
 * filled. Each failure before the system takes the block frees it and answers false.
 */
#include "clip.h"

#include <windows.h>

#include <cstring>

namespace clip {

bool set_text(const std::string& value)
{
    // The first call only measures; an empty string gives 0 units and a one-unit block that holds
    // only the terminator.
    const int units = value.empty()
                          ? 0
                          : MultiByteToWideChar(CP_UTF8, 0, value.data(), static_cast<int>(value.size()), nullptr, 0);
    if (!value.empty() && units <= 0)
        return false;
    // The system owns the block once SetClipboardData takes it.
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (static_cast<SIZE_T>(units) + 1) * sizeof(wchar_t));
    if (!block)
        return false;
    wchar_t* text = static_cast<wchar_t*>(GlobalLock(block));
    if (!text) {
        GlobalFree(block);
        return false;
    }
    if (units > 0)
        MultiByteToWideChar(CP_UTF8, 0, value.data(), static_cast<int>(value.size()), text, units);
    text[units] = L'\0';
    GlobalUnlock(block);
    if (!OpenClipboard(nullptr)) {
        GlobalFree(block);
        return false;
    }
    // Emptying drops the formats other programs placed, so only this text remains.
    EmptyClipboard();
    const bool placed = SetClipboardData(CF_UNICODETEXT, block) != nullptr;
    CloseClipboard();
    // The system did not take the block, so it is freed here.
    if (!placed)
        GlobalFree(block);
    return placed;
}

} // namespace clip
