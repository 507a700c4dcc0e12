#ifndef PKEYMSG_H
#define PKEYMSG_H

#include <cstdint>
#include <type_traits>

#ifdef KESTRUNE_MACOS
#include <ApplicationServices/ApplicationServices.h>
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

    std::uintptr_t window;   // the platform's window, 0 where there is none
    std::uint32_t threadId;  // the platform's thread; 0 marks a free slot of the mapped table
    std::uint32_t flags;
    std::uint8_t keycode;    // the component's key code, 0 for keys without one
    std::uint8_t marker;     // 1 when made by the X11 capture
    std::int8_t scancode;
    std::uint64_t timestamp;
    char ch;                 // first UTF-8 byte of the produced character, 0 when none
#ifdef KESTRUNE_MACOS
    // The record's own copy of the captured Quartz event, posted again when the key is given
    // back; the keyboard queue service's back end releases it once, posted or dropped.
    CGEventRef event;
#endif
};

static_assert(std::is_trivially_copyable<PKeyMSG>::value, "key messages travel as raw bytes");
static_assert(std::is_standard_layout<PKeyMSG>::value, "key messages travel as raw bytes");

#endif
