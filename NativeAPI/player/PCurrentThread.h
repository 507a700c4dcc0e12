#pragma once

#include <thread>

#if defined(_WIN32)
// The system's thread id (GetCurrentThreadId), printed in decimal.
using PThreadId = unsigned long;
#else
// Native handle of a thread: pthread_t on POSIX (an integer on Linux, so it prints in decimal).
using PThreadId = std::thread::native_handle_type;
#endif

class PCurrentThread {
public:
    PCurrentThread() = delete;

    static PThreadId getId();

    // Each sleep returns at once for 0 or less.
    static void sleep(int milliseconds);
    static void mSleep(int microseconds);
    static void nSleep(int nanoseconds);
};
