// The keyboard device of the builds whose keys come through the keyboard queue service: it
// reads nothing itself; open starts the service and registers the device as one of its handlers.
#include "PKeyboard.h"

#include <cstdint>
#include <exception>

#include "PKeyboardIOQueueService.h"

class PKeyboardPrivate
{
};

namespace {

const char* const kModule = "NativeAPI/piodevice/PKeyboard_p_queued";

std::uintptr_t handlerId(const PKeyboard* keyboard)
{
    return reinterpret_cast<std::uintptr_t>(keyboard);
}

} // namespace

PKeyboard::PKeyboard() : d(new PKeyboardPrivate) {}

PKeyboard::~PKeyboard()
{
    if (isOpen())
        close();
    delete d;
}

bool PKeyboard::open(int flags)
{
    PKeyboardIOQueueService& service = PKeyboardIOQueueService::getInstance();
    try {
        const int interval = parameter(PString("timeout"), PVariant(75)).toInt();
        service.setDebugMessageHandler(debugMessageHandler());
        service.setParameter(PString("flags"), PVariant(flags));
        for (const char* name : {"timeout", "ignore_state", "key_events_mask", "HID"})
            service.setParameter(PString(name), parameter(PString(name)));
        PError error;
        if (!service.start(interval, &error))
            throw error;
        PKeyboardIOQueueServiceInputHandler handler;
        handler.id = handlerId(this);
        handler.device = this;
        if (!service.registerInputHandler(handler))
            throw PError(2, PString("Failed to register keyboard device"), PString(kModule), PString("open"), __LINE__);
        setOpenFlags(flags);
        setOpened(true);
        return true;
    } catch (...) {
        PError error;
        try {
            throw;
        } catch (const PError& e) {
            error = e;
        } catch (const std::exception& e) {
            error = PError(2, PString(e.what()));
        } catch (...) {
            error = PError(2, PString());
        }
        close();
        setLastError(error);
        return false;
    }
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

std::vector<PString> PKeyboard::availibleDevices()
{
    return {};
}
