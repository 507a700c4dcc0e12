#ifndef PKEYMSG_H
#define PKEYMSG_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

#if defined(KESTRUNE_MACOS)
#include <ApplicationServices/ApplicationServices.h>
#elif defined(KESTRUNE_ANDROID)
// What the Java side reports of a key beyond the common fields, kept so that a key given back
// reaches the application as it came. Fields are named by their place in the key-record text.
struct PKeyMSGAndroid
{
    std::int32_t keyCode; // field 1, the Android key code
    std::int32_t field6;
    std::int32_t field5;
    std::int32_t field7;
    std::int32_t field8;
    std::int32_t field9;
    std::uint64_t field11;
    std::uint64_t field12; // the time stamp
};
#endif
#ifdef _WIN32
#include <windows.h>
#endif

// One captured key message. Events carry these records back to back as raw bytes
// ("keyboard_input"), so the layout is fixed for the build and the record must stay
// trivially copyable; an all-zero record is the "no message" value.
struct PKeyMSG
{
    enum Flag : std::uint32_t {
        KeyDown = 0x1,
        Shift = 0x2,   // also Caps Lock where the capture folds it in
        Alt = 0x4,
        Control = 0x8,
        CapsLock = 0x10,
        NumLock = 0x20,
        Command = 0x80,
    };

#ifdef _WIN32
    // The Windows record lies in the section shared by every process that maps the library
    // (64-bit processes with 64-bit ones, 32-bit with 32-bit), so its layout is fixed to the
    // byte; reserved bytes stay zero.
    std::uint64_t window;    // sign-extended window handle; 0 for raw input
    std::uint32_t threadId;  // the thread that received the message; 0 marks a free mapped slot
    std::uint32_t flags;
    std::uint8_t keycode;
    std::uint8_t repeatCount; // low 8 bits
    std::int8_t scancode;     // low 8 bits of the hardware scan code
    std::uint8_t reserved1;
    // Set only while the record lies in a slot of the shared table of keys given back: the
    // process that posted the slot's WM_KEYMSG_REINJECT, and the order in which keys were given
    // back, which each thread gets its keys in. Zero everywhere else.
    std::uint32_t givenBackBy;
    std::uint64_t timestamp;
    std::uint8_t reserved2;
    char ch;                  // the character on the US layout, 0 when none
    std::uint16_t givenBackOrder;
    std::uint32_t virtualKey;
    MSG nativeMessage;        // the hook's message; zero for raw input
    std::uint8_t keyboardState[256];
#ifndef _WIN64
    std::uint8_t reserved4[4];
#endif
#else
#if defined(KESTRUNE_ANDROID)
    std::uint64_t window;    // always 0; 64-bit so that 32- and 64-bit Android lay records out alike
#else
    std::uintptr_t window;   // the platform's window, 0 where there is none
#endif
    std::uint32_t threadId;  // the platform's thread; 0 marks a free slot of the mapped table
    std::uint32_t flags;
    std::uint8_t keycode;    // the component's key code, 0 for keys without one
#if defined(KESTRUNE_ANDROID)
    std::uint8_t repeatCount;
#else
    std::uint8_t marker;     // 1 when made by the X11 capture
#endif
    std::int8_t scancode;
    std::uint64_t timestamp;
    char ch;                 // first UTF-8 byte of the produced character, 0 when none
#endif
#if defined(KESTRUNE_MACOS)
    // The record's own copy of the captured Quartz event, posted again when the key is given
    // back; the keyboard queue service's back end releases it once, posted or dropped.
    CGEventRef event;
#elif defined(KESTRUNE_ANDROID)
    PKeyMSGAndroid android;
#endif
};

static_assert(std::is_trivially_copyable<PKeyMSG>::value, "key messages travel as raw bytes");
static_assert(std::is_standard_layout<PKeyMSG>::value, "key messages travel as raw bytes");

#if defined(KESTRUNE_ANDROID)
// The Android record's field order and widths: the common fields up to the time stamp sit at the
// same offsets on every Android ABI, the rest follow in order.
static_assert(offsetof(PKeyMSG, window) == 0 && sizeof(PKeyMSG::window) == 8 && offsetof(PKeyMSG, threadId) == 8 &&
                  offsetof(PKeyMSG, flags) == 12 && offsetof(PKeyMSG, keycode) == 16 &&
                  offsetof(PKeyMSG, repeatCount) == 17 && offsetof(PKeyMSG, scancode) == 18 &&
                  offsetof(PKeyMSG, timestamp) >= 19 && sizeof(PKeyMSG::timestamp) == 8 &&
                  offsetof(PKeyMSG, ch) == offsetof(PKeyMSG, timestamp) + 8 &&
                  offsetof(PKeyMSG, android) > offsetof(PKeyMSG, ch),
              "Android key record layout");
static_assert(offsetof(PKeyMSGAndroid, keyCode) == 0 && offsetof(PKeyMSGAndroid, field6) == 4 &&
                  offsetof(PKeyMSGAndroid, field5) == 8 && offsetof(PKeyMSGAndroid, field7) == 12 &&
                  offsetof(PKeyMSGAndroid, field8) == 16 && offsetof(PKeyMSGAndroid, field9) == 20 &&
                  offsetof(PKeyMSGAndroid, field11) == 24 && offsetof(PKeyMSGAndroid, field12) == 32 &&
                  sizeof(PKeyMSGAndroid) == 40,
              "Android platform part layout");
#endif

#ifdef _WIN32
#define PKEYMSG_AT(field, offset64, offset32) \
    static_assert(offsetof(PKeyMSG, field) == (sizeof(void*) == 8 ? (offset64) : (offset32)), \
                  "shared layout of PKeyMSG: " #field)
PKEYMSG_AT(window, 0, 0);
PKEYMSG_AT(threadId, 8, 8);
PKEYMSG_AT(flags, 12, 12);
PKEYMSG_AT(keycode, 16, 16);
PKEYMSG_AT(repeatCount, 17, 17);
PKEYMSG_AT(scancode, 18, 18);
PKEYMSG_AT(givenBackBy, 20, 20);
PKEYMSG_AT(timestamp, 24, 24);
PKEYMSG_AT(ch, 33, 33);
PKEYMSG_AT(givenBackOrder, 34, 34);
PKEYMSG_AT(virtualKey, 36, 36);
PKEYMSG_AT(nativeMessage, 40, 40);
PKEYMSG_AT(keyboardState, 88, 68);
#undef PKEYMSG_AT
static_assert(sizeof(MSG) == (sizeof(void*) == 8 ? 48 : 28), "the system's message record");
static_assert(sizeof(PKeyMSG) == (sizeof(void*) == 8 ? 344 : 328), "shared layout of PKeyMSG");
static_assert(alignof(PKeyMSG) == 8, "shared layout of PKeyMSG");
#endif

#endif
