/*
 * Stands in for the keyboard queue service's platform side in tests. start and stop drive the
 * global key queue and a timer that calls commonTimeoutProc. inject records each batch under a
 * mutex instead of sending keys, and the remaining backend hooks do nothing. testbackend::injected
 * and clearInjected read and reset that record.
 */
#include "PKeyboardIOQueueServiceTestBackend.h"

#include <mutex>

#include "PGlobalKeyEventsQueue.h"
#include "PKeyboardIOQueueService.h"
#include "PKeyboardIOQueueServicePrivate.h"

namespace {

std::mutex g_injectedMutex;
std::vector<std::vector<PKeyMSG>> g_injected;

} // namespace

namespace testbackend {

std::vector<std::vector<PKeyMSG>> injected()
{
    std::lock_guard<std::mutex> lock(g_injectedMutex);
    // Returns a copy, so the caller reads the batches without holding the lock.
    return g_injected;
}

void clearInjected()
{
    std::lock_guard<std::mutex> lock(g_injectedMutex);
    g_injected.clear();
}

} // namespace testbackend

bool PKeyboardIOQueueService::start(int interval, PError* error)
{
    return d->countStart(error, [this, interval] {
        PError failure;
        d->timer.setInterval(interval);
        d->timer.setCallback([this] { commonTimeoutProc(); });
        // Code 2 means the queue could not be set up, code 1 that the timer could not start; a
        // zero code means success.
        if (!PGlobalKeyEventsQueue::initialize(0))
            failure = PError(2, PString("Failed to initialize global key msgs queue."));
        else if (!d->timer.start(interval, 0, -1))
            failure = PError(1, PString("Failed to start timer"));
        // The queue is deinitialized on either failure, so a start that fails leaves nothing for
        // stop to release.
        if (failure.code() != 0)
            PGlobalKeyEventsQueue::deinitialize();
        return failure;
    });
}

bool PKeyboardIOQueueService::stop()
{
    // Only when countStop returns true are the ticks stopped and the queue released; every call
    // answers true.
    if (d->countStop()) {
        d->stopTicks();
        PGlobalKeyEventsQueue::deinitialize();
    }
    return true;
}

unsigned long PKeyboardIOQueueService::inject(const std::vector<PKeyMSG>& keys, unsigned, void*)
{
    std::lock_guard<std::mutex> lock(g_injectedMutex);
    g_injected.push_back(keys);
    // Answers the batch size as the number of keys injected.
    return keys.size();
}

void osspecActions(int, const PPropertyBag&)
{
}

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
