/*
 * Exports plain C entry points over the global key queue and the keyboard queue service, so that
 * processes loading this library share one queue; KEYQUEUE_LIBRARY is defined before the header so
 * its declarations export. keyQueueAdd builds a key-down record for the calling thread, and
 * keyQueueTake drains the queue into the caller's buffer. keyCaptureStart starts the service with
 * interval 25 and registers a counting keyboard whose callback adds up the PKeyMSG records it is
 * offered.
 */
#define KEYQUEUE_LIBRARY
#include "KeyQueueLibrary_p_win.h"

#include <windows.h>

#include <atomic>

#include "PEvent.h"
#include "PGlobalKeyEventsQueue.h"
#include "PSharedInputData_p_win.h"
#include "QueueServiceDevice.h"

namespace {

class CountingKeyboard : public QueueServiceDevice
{
public:
    CountingKeyboard()
    {
        setCallback([this](PEvent* event) {
            // The 'keyboard_input' payload is packed PKeyMSG records, so its byte size divided by
            // the record size is the number of keys offered; a three-record payload adds 3.
            offered += unsigned(event->value(PString("keyboard_input")).toByteArray().size() / sizeof(PKeyMSG));
        });
    }
    std::atomic<unsigned> offered{0};
};

CountingKeyboard g_keyboard;

} // namespace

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
    // Only the low 8 bits of the code are kept in the record.
    msg.keycode = static_cast<std::uint8_t>(keycode);
    return PGlobalKeyEventsQueue::addMessage(msg);
}

int keyQueueTake(unsigned char* keycodes, int max)
{
    const std::vector<PKeyMSG> msgs = PGlobalKeyEventsQueue::popMessages();
    // Every queued record is taken even when there are more than max; only the first max codes are
    // written, and the return counts all of them.
    for (int i = 0; i < int(msgs.size()) && i < max; ++i)
        keycodes[i] = msgs[i].keycode;
    return int(msgs.size());
}

unsigned keyQueueOwnerProcess()
{
    return sharedInputData().ownerProcessId;
}

int keyCaptureStart(unsigned flags)
{
    PKeyboardIOQueueService& service = PKeyboardIOQueueService::getInstance();
    service.setParameter(PString("flags"), PVariant(flags));
    service.setParameter(PString("HID"), PVariant(PString()));
    if (!service.start(25))
        return 0;
    // The count is reset only after the service has started and before the keyboard is registered,
    // so keys offered before registration are not counted.
    g_keyboard.offered = 0;
    return service.registerInputHandler(g_keyboard.handler());
}

void keyCaptureStop()
{
    PKeyboardIOQueueService& service = PKeyboardIOQueueService::getInstance();
    service.stop();
    // handler().id is the device's address, the same id it was registered under.
    service.unregisterInputHandler(g_keyboard.handler().id);
}

unsigned keyCaptureOffered()
{
    return g_keyboard.offered.load();
}
