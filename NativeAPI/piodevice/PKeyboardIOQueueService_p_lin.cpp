#include "PKeyboardIOQueueService.h"

#include <exception>

#include "PGlobalKeyEventsQueue.h"
#include "PKeyboardIOQueueServicePrivate.h"

// Linux keyboards read their X input device themselves; there is no capture to install,
// so the service cannot start here.

static const char* const kSource = "NativeAPI/piodevice/PKeyboardIOQueueService_p_lin";

bool PKeyboardIOQueueService::start(int interval, PError* error)
{
    (void)interval;
    PError result;
    try {
        if (d->startCount.load() > 0) {
            ++d->startCount;
        } else {
            throw PError(1, PString("Currently quequ service not supported for this os"),
                         PString(kSource), PString("start"), __LINE__);
        }
    } catch (const PError& e) {
        result = e;
    } catch (const std::exception& e) {
        result = PError(2, PString(e.what()));
    } catch (...) {
        result = PError(2, PString());
    }
    if (result.code() != 0 && PGlobalKeyEventsQueue::isInitialized())
        PGlobalKeyEventsQueue::deinitialize();
    if (error)
        *error = result;
    return result.code() == 0;
}

bool PKeyboardIOQueueService::stop()
{
    return true;
}

void osspecActions(int, const PPropertyBag&)
{
}

unsigned long PKeyboardIOQueueService::inject(const std::vector<PKeyMSG>&, unsigned, void*)
{
    return 0;
}

// Linux records hold nothing of the platform's own.
struct PKeyboardIOQueueServiceBackend
{
};

PKeyboardIOQueueServiceBackend* PKeyboardIOQueueServicePrivate::createBackend()
{
    return new PKeyboardIOQueueServiceBackend;
}

void PKeyboardIOQueueServicePrivate::BackendDeleter::operator()(PKeyboardIOQueueServiceBackend* backend) const
{
    delete backend;
}

void PKeyboardIOQueueServicePrivate::discardKeys(const std::vector<PKeyMSG>&)
{
}
