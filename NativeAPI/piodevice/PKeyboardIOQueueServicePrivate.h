#ifndef PKEYBOARDIOQUEUESERVICEPRIVATE_H
#define PKEYBOARDIOQUEUESERVICEPRIVATE_H

// The service's state as its platform back ends see it (start, stop and inject live in
// one source per platform).

#include <atomic>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "KeyValue.h"
#include "PKeyboardIOQueueService.h"
#include "PTimer.h"

class PKeyboardIOQueueServicePrivate
{
public:
    explicit PKeyboardIOQueueServicePrivate(PKeyboardIOQueueService* service);
    ~PKeyboardIOQueueServicePrivate();

    PKeyboardIOQueueService* q;

    // Guards the handlers and the caches; never held while a handler runs.
    mutable std::mutex mutex;
    PTimer timer;
    // The service runs while this is above 0.
    std::atomic<int> startCount{0};
    std::unordered_map<int, std::vector<PKeyMSG>> caches;
    std::vector<PKeyboardIOQueueServiceInputHandler> handlers;
    KeyValue<PString, PVariant> parameters;
    PDebugMessageHandler debugMessageHandler;
};

#endif
