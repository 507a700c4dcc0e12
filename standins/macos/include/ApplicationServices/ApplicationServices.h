#ifndef KESTRUNE_STANDIN_APPLICATIONSERVICES_H
#define KESTRUNE_STANDIN_APPLICATIONSERVICES_H

// Stand-in for the parts of ApplicationServices that a keyboard event tap uses: the Process
// Manager's serial number of this process, and CoreGraphics with its event taps.

#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef SInt16 OSErr;
enum { noErr = 0 };

typedef struct ProcessSerialNumber {
    UInt32 highLongOfPSN;
    UInt32 lowLongOfPSN;
} ProcessSerialNumber;

OSErr GetCurrentProcess(ProcessSerialNumber* process);

#ifdef __cplusplus
}
#endif

#endif
