// KeyQueueOwner <event name>: takes the cross-process key queue, queues the keys 1 to 5, sets
// the named event and waits to be killed. When the event "<name>Release" is set, it gives the
// queue up on its owner thread and sets "<name>Released". Exit code 2: the queue could not be
// taken.
#include "KeyQueueLibrary_p_win.h"

#include <windows.h>

#include <string>

int main(int argc, char** argv)
{
    if (argc < 2 || !keyQueueInitialize(1))
        return 2;
    for (unsigned key = 1; key <= 5; ++key)
        if (!keyQueueAdd(key))
            return 2;
    const std::string name = argv[1];
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, name.c_str());
    HANDLE release = OpenEventA(SYNCHRONIZE, FALSE, (name + "Release").c_str());
    HANDLE released = OpenEventA(EVENT_MODIFY_STATE, FALSE, (name + "Released").c_str());
    if (!ready || !release || !released || !SetEvent(ready))
        return 2;
    WaitForSingleObject(release, INFINITE);
    keyQueueDeinitialize();
    SetEvent(released);
    Sleep(INFINITE);
    return 0;
}
