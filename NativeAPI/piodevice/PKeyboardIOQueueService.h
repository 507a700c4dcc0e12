#ifndef PKEYBOARDIOQUEUESERVICE_H
#define PKEYBOARDIOQUEUESERVICE_H

#include <cstdint>
#include <vector>

#include "DebugMessageContext.h"
#include "PError.h"
#include "PKeyMSG.h"
#include "PString.h"
#include "PVariant.h"

class PIOCustomDevice;
class PKeyboardIOQueueServicePrivate;
class PPropertyBag;

// A keyboard device that receives the service's key batches through its data callback.
struct PKeyboardIOQueueServiceInputHandler
{
    std::uintptr_t id = 0; // the keyboard device's own address, never 0
    PIOCustomDevice* device = nullptr;

    bool operator==(const PKeyboardIOQueueServiceInputHandler& other) const { return id == other.id; }
    bool operator!=(const PKeyboardIOQueueServiceInputHandler& other) const { return id != other.id; }
    bool operator<(const PKeyboardIOQueueServiceInputHandler& other) const { return id < other.id; }
};

// The process-wide service through which keystrokes intercepted on their way to the
// application are offered to the keyboard devices. Every timer tick hands the keys gathered
// since the last one to each handler as one event; from the handlers' "acceptStatus" the
// tick keeps withholding the keys of a scan in progress, drops them, or gives them back.
//
// start, stop and inject belong to the platform's back end. Starting is counted: only the
// first start installs the capture, only the last stop removes it and drops the keys the service
// still holds.
class PKeyboardIOQueueService
{
public:
    enum CacheKind {
        WithheldCache = 1, // keys of the scan in progress
        PushedCache = 2,   // keys handed in already captured, by back ends that get them so
    };

    static PKeyboardIOQueueService& getInstance();

    PKeyboardIOQueueService();
    PKeyboardIOQueueService(const PKeyboardIOQueueService&) = delete;
    PKeyboardIOQueueService& operator=(const PKeyboardIOQueueService&) = delete;
    ~PKeyboardIOQueueService();

    // A failed start leaves the count unchanged and fills the error when one is given.
    bool start(int interval, PError* error = nullptr);
    // Each stop pairs with an earlier successful start.
    bool stop();
    // Gives keys back to the application; answers how many were given back.
    unsigned long inject(const std::vector<PKeyMSG>& keys, unsigned flags, void* context);
    bool isRunning() const;

    // Parameters are set and read from the platform's thread while the service is stopped.
    // While it runs nothing is stored and the answer is an empty value; otherwise the
    // answer is the previous value.
    PVariant setParameter(const PString& name, const PVariant& value);
    PVariant parameter(const PString& name, const PVariant& defaultValue = PVariant()) const;

    // False for an id of 0, a null device or an id already registered.
    bool registerInputHandler(const PKeyboardIOQueueServiceInputHandler& handler);
    bool unregisterInputHandler(std::uintptr_t id);
    // A handler with id 0 when the index is out of range.
    PKeyboardIOQueueServiceInputHandler inputHandler(int index) const;
    int inputHandlersCount() const;

    void pushMessagesToCache(int kind, const std::vector<PKeyMSG>& keys);
    std::vector<PKeyMSG> popMessagesFromCache(int kind);

    void setDebugMessageHandler(const PDebugMessageHandler& handler);
    PDebugMessageHandler debugMessageHandler() const;

    // One tick; run by the service's timer. The handlers are called without any lock of
    // the service held, so they may read the handler list.
    void commonTimeoutProc();

private:
    friend class PKeyboardIOQueueServicePrivate;
    PKeyboardIOQueueServicePrivate* d;
};

// Platform actions of a back end (kind and settings are the back end's own); nothing on
// platforms whose back end has none.
void osspecActions(int kind, const PPropertyBag& settings);

#endif
