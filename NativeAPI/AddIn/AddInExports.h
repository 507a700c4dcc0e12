#ifndef ADDINEXPORTS_H
#define ADDINEXPORTS_H

#include "ComponentBase.h"

// A DLL exports what its .def file names; visibility means nothing there.
#if defined(_WIN32)
#define KESTRUNE_EXPORT
#else
#define KESTRUNE_EXPORT __attribute__((visibility("default")))
#endif

// The entry points the platform resolves by name.
extern "C" {
KESTRUNE_EXPORT const WCHAR_T* GetClassNames();
KESTRUNE_EXPORT long GetClassObject(const WCHAR_T* className, IComponentBase** object);
KESTRUNE_EXPORT long DestroyObject(IComponentBase** object);
KESTRUNE_EXPORT AppCapabilities SetPlatformCapabilities(const AppCapabilities capabilities);
// Exported by the Android, Windows and macOS builds only: their export lists name it.
KESTRUNE_EXPORT int GetAttachType();
}

#endif
