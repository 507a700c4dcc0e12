#define KEYQUEUE_LIBRARY
#include "KeyQueueLibrary_p_win.h"

#include <windows.h>

#include "PGlobalKeyEventsQueue.h"
#include "PSharedInputData_p_win.h"

int keyQueueInitialize(int kind)
{
    return PGlobalKeyEventsQueue::initialize(kind);
}

int keyQueueType()
{
    return PGlobalKeyEventsQueue::type();
}

int keyQueueDeinitialize()
{
    return PGlobalKeyEventsQueue::deinitialize();
}

int keyQueueAdd(unsigned keycode)
{
    PKeyMSG msg{};
    msg.threadId = GetCurrentThreadId();
    msg.flags = PKeyMSG::KeyDown;
    msg.keycode = static_cast<std::uint8_t>(keycode);
    return PGlobalKeyEventsQueue::addMessage(msg);
}

int keyQueueTake(unsigned char* keycodes, int max)
{
    const std::vector<PKeyMSG> msgs = PGlobalKeyEventsQueue::popMessages();
    for (int i = 0; i < int(msgs.size()) && i < max; ++i)
        keycodes[i] = msgs[i].keycode;
    return int(msgs.size());
}

unsigned keyQueueOwnerProcess()
{
    return sharedInputData().ownerProcessId;
}
