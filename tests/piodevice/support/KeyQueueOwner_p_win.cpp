// KeyQueueOwner <event name>: takes the cross-process key queue, queues the keys 1 to 5, sets
// the named event and waits to be killed. Exit code 2: the queue could not be taken.
#include "KeyQueueLibrary_p_win.h"

#include <windows.h>

int main(int argc, char** argv)
{
    if (argc < 2 || !keyQueueInitialize(1))
        return 2;
    for (unsigned key = 1; key <= 5; ++key)
        if (!keyQueueAdd(key))
            return 2;
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[1]);
    if (!ready || !SetEvent(ready))
        return 2;
    Sleep(INFINITE);
    return 0;
}
