/*
 * On POSIX builds, the thread id is the calling thread's pthread_self handle.
 */
#include "PCurrentThread.h"

#include <pthread.h>

PThreadId PCurrentThread::getId()
{
    return pthread_self();
}
