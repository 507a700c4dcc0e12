#ifndef KESTRUNE_STANDIN_COREGRAPHICS_H
#define KESTRUNE_STANDIN_COREGRAPHICS_H

// Stand-in for the parts of CoreGraphics that place a window above every other one and that a
// keyboard event tap uses: Quartz event taps and key events. Events come only from the test
// controls (QuartzStandIn.h); posting records them.

#include <CoreFoundation/CoreFoundation.h>

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t CGWindowLevel;

// The level of the screen-shielding window: a window at it stays above all others.
CGWindowLevel CGShieldingWindowLevel(void);

typedef struct __CGEvent* CGEventRef;
typedef struct __CGEventTapProxy* CGEventTapProxy;

typedef uint32_t CGEventType;
enum {
    kCGEventKeyDown = 10,
    kCGEventKeyUp = 11,
    kCGEventFlagsChanged = 12,
    // Sent to a tap whatever its mask, after the system has disabled it.
    kCGEventTapDisabledByTimeout = 0xFFFFFFFEu,
    kCGEventTapDisabledByUserInput = 0xFFFFFFFFu
};

typedef uint64_t CGEventMask;
#define CGEventMaskBit(type) ((CGEventMask)1 << (type))

typedef uint64_t CGEventFlags;
enum {
    kCGEventFlagMaskAlphaShift = 0x10000,
    kCGEventFlagMaskShift = 0x20000,
    kCGEventFlagMaskControl = 0x40000,
    kCGEventFlagMaskAlternate = 0x80000,
    kCGEventFlagMaskCommand = 0x100000
};

typedef uint32_t CGEventField;
enum { kCGKeyboardEventKeycode = 9 };

typedef uint32_t CGEventTapPlacement;
enum { kCGHeadInsertEventTap = 0, kCGTailAppendEventTap = 1 };

typedef uint32_t CGEventTapOptions;
enum { kCGEventTapOptionDefault = 0, kCGEventTapOptionListenOnly = 1 };

// Answers the event to pass on, another event in its place, or NULL to withhold it.
typedef CGEventRef (*CGEventTapCallBack)(CGEventTapProxy proxy, CGEventType type, CGEventRef event, void* userInfo);

// NULL when the process may not tap events.
CFMachPortRef CGEventTapCreateForPSN(void* process, CGEventTapPlacement place, CGEventTapOptions options,
                                     CGEventMask eventsOfInterest, CGEventTapCallBack callback, void* userInfo);
void CGEventTapEnable(CFMachPortRef tap, bool enable);

CGEventFlags CGEventGetFlags(CGEventRef event);
void CGEventSetFlags(CGEventRef event, CGEventFlags flags);
int64_t CGEventGetIntegerValueField(CGEventRef event, CGEventField field);
void CGEventKeyboardGetUnicodeString(CGEventRef event, UniCharCount maxLength, UniCharCount* actualLength,
                                     UniChar* text);
CGEventRef CGEventCreateCopy(CGEventRef event);
// Does not take the caller's reference.
void CGEventPostToPSN(void* process, CGEventRef event);

#ifdef __cplusplus
}
#endif

#endif
