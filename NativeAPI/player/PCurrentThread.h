#pragma once

#include <thread>

// Native handle of a thread: pthread_t on POSIX (an integer on Linux, so it prints in decimal).
using PThreadId = std::thread::native_handle_type;

class PCurrentThread {
public:
    PCurrentThread() = delete;

    static PThreadId getId();

    // Each sleep returns at once for 0 or less.
    static void sleep(int milliseconds);
    static void mSleep(int microseconds);
    static void nSleep(int nanoseconds);
};
