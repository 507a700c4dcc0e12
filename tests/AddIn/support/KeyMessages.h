#pragma once

// Key messages as a keyboard capture delivers them, for the keyboard processors' tests.

#include <cstdint>
#include <string>
#include <vector>

#include "PKeyMSG.h"

namespace {

typedef std::vector<PKeyMSG> Keys;

enum : unsigned char {
    ENTER = 13, DEL = 127, ALTL = 128, ALTR = 129, CTRLL = 130, CTRLR = 131, SHIFTL = 132,
    INSERT = 160, HOME = 161, ARROWDN = 175, NUM0 = 176, F1 = 241, F8 = 248, F9 = 249, F12 = 252,
};

inline PKeyMSG msg(unsigned char keycode, char ch, bool down)
{
    PKeyMSG m{};
    m.flags = down ? std::uint32_t(PKeyMSG::KeyDown) : 0u;
    m.keycode = keycode;
    m.ch = ch;
#ifndef _WIN32
    m.marker = 1;
#endif
    return m;
}

inline Keys down(unsigned char keycode, char ch = 0) { return {msg(keycode, ch, true)}; }
inline Keys up(unsigned char keycode, char ch = 0) { return {msg(keycode, ch, false)}; }
inline Keys tap(unsigned char keycode, char ch = 0) { return {msg(keycode, ch, true), msg(keycode, ch, false)}; }
inline Keys num(int digit) { return tap(static_cast<unsigned char>(NUM0 + digit), static_cast<char>('0' + digit)); }

// Keys a keyboard types for a text of digits, upper-case letters and CR.
inline Keys typed(const std::string& text)
{
    Keys keys;
    for (char c : text) {
        const Keys k = c == '\r' ? tap(ENTER, '\r') : tap(static_cast<unsigned char>(c), c);
        keys.insert(keys.end(), k.begin(), k.end());
    }
    return keys;
}

inline Keys operator+(Keys a, const Keys& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The bytes of key messages as an event's "keyboard_input" carries them.
inline std::string keyBytes(const Keys& keys)
{
    return std::string(reinterpret_cast<const char*>(keys.data()), keys.size() * sizeof(PKeyMSG));
}

} // namespace
