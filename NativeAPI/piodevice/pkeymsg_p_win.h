#ifndef PKEYMSG_P_WIN_H
#define PKEYMSG_P_WIN_H

#include <windows.h>

#include <cstdint>

#include "PKeyMSG.h"
#include "PString.h"

// Key records from what Windows delivers. Characters are always those of the US layout,
// whatever layout the user has chosen. The builders run inside hook procedures of any GUI
// process: they read constant tables and the thread's own state and allocate nothing.

// WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN and WM_SYSKEYUP; character messages are not key messages.
bool isKeyMessage(UINT message);

// The US English layout (loaded on first use, never activated).
HKL usKeyboardLayout();

// The component's key code of a virtual key (its low 8 bits); 0 for keys without one.
std::uint8_t keyCodeOfVirtualKey(unsigned virtualKey);

// A key message seen by a hook. Modifier and lock state is that of the moment of the call.
PKeyMSG keyMSGFromMessage(const MSG& msg);
// A raw-input keyboard record; its time stamp is in seconds since 1970, a message's in
// milliseconds since the system started.
PKeyMSG keyMSGFromRawInput(const RAWINPUT& input);

// The name of a raw-input device without surrounding white space; empty when unknown.
PString rawInputDeviceName(HANDLE device);

#endif
