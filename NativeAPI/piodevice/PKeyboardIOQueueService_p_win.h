#ifndef PKEYBOARDIOQUEUESERVICE_P_WIN_H
#define PKEYBOARDIOQUEUESERVICE_P_WIN_H

// The Windows capture's hook procedures and what they read; the service's start installs them.

#include <windows.h>

#include "PString.h"

// Posted to the thread of a withheld key that nobody took; wParam is the key's slot in the
// mapped table, lParam 0. A key that found the table full is posted to its window in the message
// itself: wParam with bit 30 set, its message and virtual key; lParam its key data.
const UINT WM_KEYMSG_REINJECT = 0xA767;

LRESULT CALLBACK globalGetMessageHook(int code, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK localGetMessageHook(int code, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK interceptGetMessageHook(int code, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK rawInputWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// This library's module, which the system-wide hook is loaded from; null before the library's
// entry point ran.
HMODULE moduleInstance();
void setModuleInstance(HMODULE module);

// How the hooks read a WM_INPUT: the system's functions unless a test puts its own in place.
struct RawInputSource
{
    UINT(WINAPI* getRawInputData)(HRAWINPUT input, UINT command, LPVOID data, PUINT size, UINT headerSize);
    PString (*deviceName)(HANDLE device);
};
RawInputSource& rawInputSource();

// How the hook of a thread that closed a system-wide capture is installed: SetWindowsHookExA
// unless a test puts its own in place.
using HookInstaller = HHOOK(WINAPI*)(int type, HOOKPROC procedure, HINSTANCE module, DWORD threadId);
HookInstaller& closingThreadHookInstaller();
// The threads this process keeps keys given back for, which their hooks have not restored yet.
int closingThreadsKept();

#endif
