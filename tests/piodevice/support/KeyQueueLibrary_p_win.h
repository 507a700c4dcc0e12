#ifndef KEYQUEUELIBRARY_P_WIN_H
#define KEYQUEUELIBRARY_P_WIN_H

// Entry points of a test library built from the device library: the processes that load it
// share its section, as the processes that load the component share the component's.
#ifdef KEYQUEUE_LIBRARY
#define KEYQUEUE_API extern "C" __declspec(dllexport)
#else
#define KEYQUEUE_API extern "C" __declspec(dllimport)
#endif

KEYQUEUE_API int keyQueueInitialize(int kind);
KEYQUEUE_API int keyQueueType();
KEYQUEUE_API int keyQueueDeinitialize();
// Queues a key-down record of the key code.
KEYQUEUE_API int keyQueueAdd(unsigned keycode);
// Takes every queued record; writes up to max key codes and answers how many were taken.
KEYQUEUE_API int keyQueueTake(unsigned char* keycodes, int max);
KEYQUEUE_API unsigned keyQueueOwnerProcess();

// The library's keyboard capture, with a keyboard of its own that takes no key: starts it with
// the flags (no keyboard chosen by name) and registers the keyboard; answers 0 on failure.
KEYQUEUE_API int keyCaptureStart(unsigned flags);
KEYQUEUE_API void keyCaptureStop();
// The keys the capture offered the keyboard so far.
KEYQUEUE_API unsigned keyCaptureOffered();

#endif
