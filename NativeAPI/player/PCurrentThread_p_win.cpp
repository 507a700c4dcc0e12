/*
 * On Windows builds, the thread id is the calling thread's GetCurrentThreadId number.
 */
#include "PCurrentThread.h"

#include <windows.h>

PThreadId PCurrentThread::getId()
{
    return GetCurrentThreadId();
}
