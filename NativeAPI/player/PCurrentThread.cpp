/*
 * Sleeps the calling thread through std::this_thread::sleep_for, in whole milliseconds,
 * microseconds or nanoseconds.
 */
#include "PCurrentThread.h"

#include <chrono>

void PCurrentThread::sleep(int milliseconds)
{
    if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// The argument of mSleep counts microseconds.
void PCurrentThread::mSleep(int microseconds)
{
    if (microseconds > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

void PCurrentThread::nSleep(int nanoseconds)
{
    if (nanoseconds > 0)
        std::this_thread::sleep_for(std::chrono::nanoseconds(nanoseconds));
}
