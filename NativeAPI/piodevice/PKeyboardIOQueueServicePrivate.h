#ifndef PKEYBOARDIOQUEUESERVICEPRIVATE_H
#define PKEYBOARDIOQUEUESERVICEPRIVATE_H

// The service's state as its platform back ends see it (start, stop and inject live in
// one source per platform).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "KeyValue.h"
#include "PIOCustomDevice.h"
#include "PKeyboardIOQueueService.h"
#include "PTimer.h"

// The platform back end's own record (macOS: the event tap). Each back end source defines it
// with createBackend, BackendDeleter and discardKeys.
struct PKeyboardIOQueueServiceBackend;

class PKeyboardIOQueueServicePrivate
{
public:
    explicit PKeyboardIOQueueServicePrivate(PKeyboardIOQueueService* service);
    ~PKeyboardIOQueueServicePrivate();

    struct BackendDeleter
    {
        void operator()(PKeyboardIOQueueServiceBackend* backend) const;
    };
    static PKeyboardIOQueueServiceBackend* createBackend();
    // Keys dropped instead of given back: releases what their records hold of the platform's
    // own (macOS: the copy of the captured event).
    static void discardKeys(const std::vector<PKeyMSG>& keys);

    // The data callback of the handler at index and its device; empty when there is none.
    PIODevice::Callback handlerCallback(std::size_t index, PIOCustomDevice** device) const;

    // One counted start after the first start's work succeeded; clears the error.
    bool countStart(PError* error);
    // A counted start whose first one runs install: a failure it answers leaves the count
    // unchanged and fills the error.
    bool countStart(PError* error, const std::function<PError()>& install);
    // One counted stop: true for the one that brings the count from 1 to 0. A stop finding 0
    // (the destructor's, when the service never ran) changes nothing.
    bool countStop();

    // The first start's last step: the timer runs the tick every interval; with flag 0x1000000
    // every queued key restarts it, so that a scan ends one full interval after its last key.
    // Throws PError code 1 (module source) when the timer does not start; answers the id of
    // the restarting subscriber, 0 for none.
    std::uint64_t startTimer(int interval, unsigned flags, const char* source);
    // The last stop's end of the ticks: stops the timer (a running tick ends first), then drops
    // what the caches still hold and releases it. Kept, a scan's held-back keys would be given
    // back to the application by the first tick of a later start, out of context.
    void stopTicks();
    // Appends to a cache only while the service runs; checked and done under the lock that
    // stopTicks empties the caches under, so keys arriving during the last stop are not kept.
    void pushWhileRunning(int kind, const std::vector<PKeyMSG>& keys);
    // For a back end's native entries, which reach the service from outside.
    static PKeyboardIOQueueServicePrivate& of(PKeyboardIOQueueService& service) { return *service.d; }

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
    std::unique_ptr<PKeyboardIOQueueServiceBackend, BackendDeleter> backend;

    // Where a back end's tick differs from the common one (Windows), set by its start before
    // the timer runs: called first in every tick; keyboards chosen by name ("HID") served with
    // their own keys and not offered the common event; the keys nobody took given back
    // (empty: inject).
    std::function<void()> tickStarts;
    bool servesNamedKeyboards = false;
    std::function<void(const std::vector<PKeyMSG>&)> giveBack;

    // Held through a whole tick: a handler removed from another thread is no longer called
    // once the removal answers, so its device may go.
    std::mutex tickMutex;
    std::atomic<std::thread::id> tickThread{};
};

#endif
