// The Windows translation of one key record: the character it brought, the letter folded by
// its shift flag, or the key translated again on the US layout with its recorded keyboard
// state and the shift state of the caller.
#include "PKeyboardInputProcessor.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

struct Key
{
    std::uint8_t keycode;
    std::int8_t scancode;
    std::uint32_t virtualKey;
    char ch;
    std::uint32_t flags;
    bool capsLockInState;
};

PKeyMSG record(const Key& k)
{
    PKeyMSG msg{};
    msg.keycode = k.keycode;
    msg.scancode = k.scancode;
    msg.virtualKey = k.virtualKey;
    msg.ch = k.ch;
    msg.flags = k.flags;
    if (k.capsLockInState)
        msg.keyboardState[VK_CAPITAL] = 1;
    return msg;
}

struct Case
{
    const char* name;
    Key key;
    int modeFlags;
    std::string expected;
};

const std::uint32_t Down = PKeyMSG::KeyDown, Shift = PKeyMSG::Shift;
const Key letterA{65, 0x1E, 0x41, 'a', Down, false};
const Key shiftedA{65, 0x1E, 0x41, 'A', Down | Shift, false};
const Key digit1{49, 0x02, 0x31, '1', Down, false};
// The US layout gives F5 no character: what the record brought stands in.
const Key f5{245, 0x3F, 0x74, 'x', Down, false};

TEST(WindowsTranslate2Chars, FollowsModeFlagsAndTheRecordedKey)
{
    const Case cases[] = {
        {"mode 0 gives the character of a key down", letterA, 0, "a"},
        {"mode 0 gives nothing for a key up", {65, 0x1E, 0x41, 'a', 0, false}, 0, ""},
        {"without mode bit 0 nothing", shiftedA, 0x8000, ""},
        {"without mode bit 0 nothing, bit 1 alone", shiftedA, 2, ""},
        {"mode 1 folds a letter by its shift flag", shiftedA, 1, "A"},
        {"mode 1 folds a letter by its shift flag (none)", {65, 0x1E, 0x41, 'A', Down, false}, 1, "a"},
        {"mode 1 gives other keys their character", digit1, 1, "1"},
        {"mode 1 gives nothing for a key up", {65, 0x1E, 0x41, 'a', Shift, false}, 1, ""},
        {"mode 3 translates again on the US layout", shiftedA, 3, "a"},
        {"mode 3 with shift held by the caller", letterA, 3 | 0x8000, "A"},
        {"mode 3 leaves caps lock out", {65, 0x1E, 0x41, 'A', Down, true}, 3, "a"},
        {"mode 3 shifts digits", digit1, 3 | 0x8000, "!"},
        {"mode 3 without a scan code takes a positive character", {81, 0, 0x51, 'q', Down, false}, 3, "q"},
        {"mode 3 without a key code takes a positive character", {0, 0x10, 0x51, 'q', Down, false}, 3, "q"},
        {"mode 3 without a virtual key drops a negative character",
         {65, 0x1E, 0, static_cast<char>(0xE9), Down, false}, 3, ""},
        {"mode 3 translates key ups too", {65, 0x1E, 0x41, 'a', Shift, false}, 3, "a"},
        {"mode 3 falls back to the character when the layout gives none", f5, 3, "x"},
        {"mode 3 falls back only to a positive character", {245, 0x3F, 0x74, static_cast<char>(0xE9), Down, false}, 3, ""},
        // Translated again, these records would give "a" and "q": folded, a record without flags
        // is no key down and gives nothing.
        {"mode 3 for a record without flags folds as mode 1", {65, 0x1E, 0x41, 'a', 0, false}, 3, ""},
        {"mode 3 for a record without flags folds as mode 1, even without a key code", {0, 0, 0, 'q', 0, false}, 3, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(translate2Chars(record(c.key), c.modeFlags), c.expected) << c.name;
}

} // namespace
