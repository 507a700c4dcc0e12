#ifndef KESTRUNE_STANDIN_COREFOUNDATION_H
#define KESTRUNE_STANDIN_COREFOUNDATION_H

// Stand-in for CoreFoundation: the base types, references, UTF-8 strings, the
// user-notification alert, the run loops that an event tap's source is added to, and the
// bundles a plug-in finds its components in. An alert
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

// Bundles. A loaded bundle is known by its identifier (the test controls register them); its
// built-in plug-ins folder is "PlugIns", whose subfolders are bundles, in name order. A
// bundle's code is the one shared object in its folder, loaded on the first function lookup
// and unloaded with the bundle's last reference.
typedef struct __CFBundle* CFBundleRef;
typedef const struct __CFArray* CFArrayRef;

// A string the caller never releases.
CFStringRef __CFStringMakeConstantString(const char* text);
#define CFSTR(text) __CFStringMakeConstantString("" text "")

// Adds one reference and answers the object.
CFTypeRef CFRetain(CFTypeRef object);

CFIndex CFArrayGetCount(CFArrayRef array);
// Not owned by the caller: the array holds it.
const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index);

// Not owned by the caller; NULL for an unknown identifier.
CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef identifier);
// Owned by the caller.
CFURLRef CFBundleCopyBuiltInPlugInsURL(CFBundleRef bundle);
// Owned by the caller; an array with no element when the folder has no bundle. The type
// filter is not modelled.
CFArrayRef CFBundleCreateBundlesFromDirectory(CFAllocatorRef allocator, CFURLRef directory, CFStringRef bundleType);
// NULL when the bundle's code does not load or does not export the name.
void* CFBundleGetFunctionPointerForName(CFBundleRef bundle, CFStringRef name);

#ifdef __cplusplus
}
#endif

#endif
