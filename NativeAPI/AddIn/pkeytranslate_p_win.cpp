#include "pkeytranslate.h"

#include <windows.h>

#include <cstring>

#include "pkeymsg_p_win.h"

// Keys are translated on the US layout with the keyboard state recorded with each key, and
// the processors track the shift keys themselves (mode flag 0x8000).
extern const int kPlatformModeFlags = 3;
extern const bool kPlatformEndsScanAtSuffix = true;

namespace {

const int kShiftHeld = 0x8000;

std::string positiveByte(char ch)
{
    return ch > 0 ? std::string(1, ch) : std::string();
}

} // namespace

std::string platformRetranslate(const PKeyMSG& msg, int modeFlags)
{
    if (msg.keycode == 0 || msg.scancode == 0 || msg.virtualKey == 0)
        return positiveByte(msg.ch);
    BYTE state[256];
    std::memcpy(state, msg.keyboardState, sizeof state);
    // Caps lock is left out: the processors fold the letter case by shift alone.
    state[VK_CAPITAL] = 0;
    const BYTE shift = (modeFlags & kShiftHeld) ? 0x80 : 0;
    state[VK_SHIFT] = state[VK_LSHIFT] = state[VK_RSHIFT] = shift;
    WCHAR unit = 0;
    if (ToUnicodeEx(msg.virtualKey, UINT(int(msg.scancode)), state, &unit, 1, 0, usKeyboardLayout()) >= 1)
        return std::string(1, static_cast<char>(unit & 0xFF));
    return positiveByte(msg.ch);
}
