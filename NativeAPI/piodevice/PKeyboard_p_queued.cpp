// The keyboard device of the builds whose keys come through the keyboard queue service: it reads
// nothing itself; open starts the service and registers the device as one of its handlers, and
// the service's timer calls the data callback with each tick's keys.
#include "PKeyboard.h"

#include <cstdint>
#include <exception>

#include "PKeyboardIOQueueService.h"

class PKeyboardPrivate
{
};

namespace {

const char kPKeyboardQueuedModule[] = "NativeAPI/piodevice/PKeyboard_p_queued";
const int kDefaultTimeout = 75;

std::uintptr_t handlerId(const PKeyboard* keyboard)
{
    return reinterpret_cast<std::uintptr_t>(keyboard);
}

} // namespace

PKeyboard::PKeyboard() : d(new PKeyboardPrivate) {}

PKeyboard::~PKeyboard()
{
    close();
    delete d;
}

// The first keyboard opened sets the service's interval and parameters (later ones are
// refused while it runs) and, on macOS, the run loop that receives the keys.
bool PKeyboard::open(int flags)
{
    PKeyboardIOQueueService& service = PKeyboardIOQueueService::getInstance();
    bool started = false;
    PError error;
    try {
        const int interval = parameter(PString("timeout"), PVariant(kDefaultTimeout)).toInt();
        service.setDebugMessageHandler(debugMessageHandler());
        service.setParameter(PString("flags"), PVariant(flags));
        for (const char* name : {"timeout", "ignore_state", "key_events_mask", "HID"})
            service.setParameter(PString(name), parameter(PString(name), PVariant(PString())));
        if (!service.start(interval, &error))
            throw error;
        started = true;
        PKeyboardIOQueueServiceInputHandler handler;
        handler.id = handlerId(this);
        handler.device = this;
        if (!service.registerInputHandler(handler))
            throw PError(2, PString("Failed to register keyboard device"), PString(kPKeyboardQueuedModule), PString("open"),
                         __LINE__);
        setOpenFlags(flags);
        setOpened(true);
        return true;
    } catch (const PError& e) {
        error = e;
    } catch (const std::exception& e) {
        error = PError(2, PString(e.what()));
    } catch (...) {
        error = PError(2, PString());
    }
    // This call's own start is undone, or the capture would outlive every keyboard.
    if (started)
        service.stop();
    close();
    setLastError(error);
    return false;
}

bool PKeyboard::close()
{
    if (!isOpen())
        return true;
    PKeyboardIOQueueService& service = PKeyboardIOQueueService::getInstance();
    service.stop();
    service.unregisterInputHandler(handlerId(this));
    setOpened(false);
    return true;
}

bool PKeyboard::isOpen() const
{
    return PIODevice::isOpen();
}
