#ifndef KESTRUNE_STANDIN_COREFOUNDATION_H
#define KESTRUNE_STANDIN_COREFOUNDATION_H

// Stand-in for CoreFoundation: the base types, releasing a reference, UTF-8 strings, the
// user-notification alert, and the run loops that an event tap's source is added to. An alert
// shows nothing: it records what it would show and takes the button the test controls
// (CoreFoundationStandIn.h) give. A run loop belongs to its thread; its modes are not modelled
// (every source is in every mode).

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t UInt8;
typedef uint16_t UInt16;
typedef uint32_t UInt32;
typedef int16_t SInt16;
typedef int32_t SInt32;
typedef unsigned char Boolean;
typedef long CFIndex;
typedef unsigned long CFOptionFlags;
typedef double CFTimeInterval;
typedef UInt16 UniChar;
typedef unsigned long UniCharCount;

typedef const void* CFTypeRef;
typedef const struct __CFAllocator* CFAllocatorRef;
typedef const struct __CFString* CFStringRef;
typedef const struct __CFURL* CFURLRef;
typedef struct __CFMachPort* CFMachPortRef;
typedef struct __CFRunLoop* CFRunLoopRef;
typedef struct __CFRunLoopSource* CFRunLoopSourceRef;

extern const CFAllocatorRef kCFAllocatorDefault;

// Drops one reference; the object goes with its last one.
void CFRelease(CFTypeRef object);

typedef UInt32 CFStringEncoding;
enum { kCFStringEncodingUTF8 = 0x08000100 };

// Only UTF-8 is known; other encodings answer NULL.
CFStringRef CFStringCreateWithBytes(CFAllocatorRef allocator, const UInt8* bytes, CFIndex length,
                                    CFStringEncoding encoding, Boolean isExternalRepresentation);

enum { kCFUserNotificationNoteAlertLevel = 1 };
enum {
    kCFUserNotificationDefaultResponse = 0,
    kCFUserNotificationAlternateResponse = 1,
    kCFUserNotificationOtherResponse = 2,
    kCFUserNotificationCancelResponse = 3,
};

// Waits for the user's button; 0 when the alert was shown. NULL titles: no such button, except
// that a NULL default title shows the system's default button.
SInt32 CFUserNotificationDisplayAlert(CFTimeInterval timeout, CFOptionFlags flags, CFURLRef iconURL,
                                      CFURLRef soundURL, CFURLRef localizationURL, CFStringRef alertHeader,
                                      CFStringRef alertMessage, CFStringRef defaultButtonTitle,
                                      CFStringRef alternateButtonTitle, CFStringRef otherButtonTitle,
                                      CFOptionFlags* responseFlags);

extern const CFStringRef kCFRunLoopCommonModes;

// The new source holds a reference to the port.
CFRunLoopSourceRef CFMachPortCreateRunLoopSource(CFAllocatorRef allocator, CFMachPortRef port, CFIndex order);
// The calling thread's run loop; not owned by the caller.
CFRunLoopRef CFRunLoopGetCurrent(void);
// The run loop holds a reference to each source it has.
void CFRunLoopAddSource(CFRunLoopRef loop, CFRunLoopSourceRef source, CFStringRef mode);
void CFRunLoopRemoveSource(CFRunLoopRef loop, CFRunLoopSourceRef source, CFStringRef mode);

#ifdef __cplusplus
}
#endif

#endif
