#include "PKeyboardIOQueueService.h"

#include <algorithm>

#include "PByteArray.h"
#include "PGlobalKeyEventsQueue.h"
#include "PIOCustomDevice.h"
#include "PIODeviceEvent.h"
#include "PKeyboardIOQueueServicePrivate.h"
#include "PPropertyBag.h"

namespace {

const unsigned kRestartOnEveryKey = 0x1000000;

// The records back to back, as the devices read them.
PVariant keysValue(const std::vector<PKeyMSG>& keys)
{
    return PVariant(PByteArray(reinterpret_cast<const unsigned char*>(keys.data()),
                               static_cast<unsigned long>(keys.size() * sizeof(PKeyMSG))));
}

} // namespace

PKeyboardIOQueueServicePrivate::PKeyboardIOQueueServicePrivate(PKeyboardIOQueueService* service)
    : q(service), backend(createBackend())
{
}

PKeyboardIOQueueServicePrivate::~PKeyboardIOQueueServicePrivate()
{
    timer.stop();
    for (const auto& cache : caches)
        discardKeys(cache.second);
}

static PKeyboardIOQueueService g_keybioservice;

PKeyboardIOQueueService& PKeyboardIOQueueService::getInstance()
{
    return g_keybioservice;
}

bool PKeyboardIOQueueServicePrivate::countStart(PError* error)
{
    ++startCount;
    if (error)
        *error = PError();
    return true;
}

bool PKeyboardIOQueueServicePrivate::countStart(PError* error, const std::function<PError()>& install)
{
    if (startCount.load() == 0) {
        const PError failure = install();
        if (failure.code() != 0) {
            if (error)
                *error = failure;
            return false;
        }
    }
    return countStart(error);
}

bool PKeyboardIOQueueServicePrivate::countStop()
{
    int count = startCount.load();
    while (count > 0 && !startCount.compare_exchange_weak(count, count - 1)) {
    }
    return count == 1;
}

std::uint64_t PKeyboardIOQueueServicePrivate::startTimer(int interval, unsigned flags, const char* source)
{
    timer.setInterval(interval);
    timer.setCallback([this] { q->commonTimeoutProc(); });
    if (!timer.start(0, 0, 0))
        throw PError(1, PString("Failed to start timer"), PString(source), PString("start"), __LINE__);
    if (!(flags & kRestartOnEveryKey))
        return 0;
    return PGlobalKeyEventsQueue::registerSubscriber([this](PEvent*) { timer.restart(1); });
}

void PKeyboardIOQueueServicePrivate::stopTicks()
{
    timer.stop();
    std::unordered_map<int, std::vector<PKeyMSG>> held;
    {
        std::lock_guard<std::mutex> lock(mutex);
        held.swap(caches);
    }
    for (const auto& cache : held)
        discardKeys(cache.second);
}

void PKeyboardIOQueueServicePrivate::pushWhileRunning(int kind, const std::vector<PKeyMSG>& keys)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (startCount.load() < 1)
        return;
    std::vector<PKeyMSG>& cache = caches[kind];
    cache.insert(cache.end(), keys.begin(), keys.end());
}

PKeyboardIOQueueService::PKeyboardIOQueueService()
    : d(new PKeyboardIOQueueServicePrivate(this))
{
    // The key-event queue's process-wide state must outlive this service at unload, so
    // that the stop in our destructor can still remove the queue.
    PGlobalKeyEventsQueue::isInitialized();
}

PKeyboardIOQueueService::~PKeyboardIOQueueService()
{
    stop();
    delete d;
}

bool PKeyboardIOQueueService::isRunning() const
{
    return d->startCount.load() > 0;
}

PVariant PKeyboardIOQueueService::setParameter(const PString& name, const PVariant& value)
{
    if (isRunning())
        return PVariant();
    const PVariant previous = d->parameters.value(name);
    d->parameters.setValue(name, value);
    return previous;
}

PVariant PKeyboardIOQueueService::parameter(const PString& name, const PVariant& defaultValue) const
{
    return d->parameters.value(name, defaultValue);
}

bool PKeyboardIOQueueService::registerInputHandler(const PKeyboardIOQueueServiceInputHandler& handler)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (handler.id == 0 || !handler.device)
        return false;
    if (std::find(d->handlers.begin(), d->handlers.end(), handler) != d->handlers.end())
        return false;
    const PString hid = handler.device->parameter(PString("HID")).toPString();
    if (hid.size() > 0)
        PGlobalKeyEventsQueue::registerHID(hid);
    d->handlers.push_back(handler);
    return true;
}

bool PKeyboardIOQueueService::unregisterInputHandler(std::uintptr_t id)
{
    std::unique_lock<std::mutex> lock(d->mutex);
    const auto it = std::find_if(d->handlers.begin(), d->handlers.end(),
                                 [id](const PKeyboardIOQueueServiceInputHandler& h) { return h.id == id; });
    if (it == d->handlers.end())
        return false;
    d->handlers.erase(it);
    lock.unlock();
    // A tick that took the handler before may still be calling it; a handler removing itself
    // from inside its call must not wait for its own tick.
    if (d->tickThread.load() != std::this_thread::get_id()) {
        std::lock_guard<std::mutex> tick(d->tickMutex);
    }
    return true;
}

PKeyboardIOQueueServiceInputHandler PKeyboardIOQueueService::inputHandler(int index) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (index < 0 || std::size_t(index) >= d->handlers.size())
        return PKeyboardIOQueueServiceInputHandler();
    return d->handlers[std::size_t(index)];
}

int PKeyboardIOQueueService::inputHandlersCount() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return int(d->handlers.size());
}

void PKeyboardIOQueueService::pushMessagesToCache(int kind, const std::vector<PKeyMSG>& keys)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    std::vector<PKeyMSG>& cache = d->caches[kind];
    cache.insert(cache.end(), keys.begin(), keys.end());
}

std::vector<PKeyMSG> PKeyboardIOQueueService::popMessagesFromCache(int kind)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    const auto it = d->caches.find(kind);
    if (it == d->caches.end())
        return {};
    std::vector<PKeyMSG> keys;
    keys.swap(it->second);
    return keys;
}

void PKeyboardIOQueueService::setDebugMessageHandler(const PDebugMessageHandler& handler)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->debugMessageHandler = handler;
}

PDebugMessageHandler PKeyboardIOQueueService::debugMessageHandler() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->debugMessageHandler;
}

void PKeyboardIOQueueService::commonTimeoutProc()
{
    std::lock_guard<std::mutex> tick(d->tickMutex);
    d->tickThread = std::this_thread::get_id();
    struct TickEnd
    {
        std::atomic<std::thread::id>& thread;
        ~TickEnd() { thread = std::thread::id(); }
    } tickEnd{d->tickThread};

    if (d->tickStarts)
        d->tickStarts();
    std::size_t count;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        count = d->handlers.size();
    }
    // Without keyboards the keys stay queued for the first one that registers.
    if (count == 0)
        return;

    std::vector<PKeyMSG> keys = PGlobalKeyEventsQueue::popMessages();
    if (keys.empty())
        keys = popMessagesFromCache(PushedCache);

    {
        std::lock_guard<std::mutex> lock(d->mutex);
        std::vector<PKeyMSG>& withheld = d->caches[WithheldCache];
        withheld.insert(withheld.end(), keys.begin(), keys.end());
    }

    PIODeviceEvent event;
    event.setValue(PString("keyboard_input"), keysValue(keys));
    event.setValue(PString("input"), PVariant(std::string()));
    event.setValue(PString("stolen"), PVariant("true"));
    event.setValue(PString("dev_id"), PVariant("keyboard"));
    event.setValue(PString("dev_type"), PVariant("keyboard"));
    event.setValue(PString("dev_state"), PVariant("0"));
    event.setValue(PString("dev_alias"), parameter(PString("alias")));
    event.setValue(PString("dev_hid"), parameter(PString("hid")));

    if (d->servesNamedKeyboards) {
        bool delivered = false;
        for (std::size_t i = 0; i < count; ++i) {
            PIOCustomDevice* device = nullptr;
            const PIODevice::Callback callback = d->handlerCallback(i, &device);
            const PString hid = callback ? device->parameter(PString("HID")).toPString() : PString();
            if (hid.size() == 0)
                continue;
            const std::vector<PKeyMSG> own = PGlobalKeyEventsQueue::popMessages(hid);
            if (own.empty())
                continue;
            PIODeviceEvent deviceEvent(event.fieldsValues());
            deviceEvent.setValue(PString("keyboard_input"), keysValue(own));
            deviceEvent.setValue(PString("dev_hid"), PVariant(hid));
            callback(&deviceEvent);
            delivered = true;
        }
        osspecActions(delivered ? 2 : 1, PPropertyBag());
    }

    // One event for all handlers: a status set by one stays in the OR after the later ones.
    int accept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        PIOCustomDevice* device = nullptr;
        const PIODevice::Callback callback = d->handlerCallback(i, &device);
        if (!callback)
            continue;
        if (d->servesNamedKeyboards && device->parameter(PString("HID")).toPString().size() > 0)
            continue;
        callback(&event);
        accept |= event.value(PString("acceptStatus")).toInt();
        if (accept == 3)
            break;
    }

    std::vector<PKeyMSG> taken;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        // 1 or 2: a scan is going on; its keys stay withheld.
        if (accept == 3 || accept == 0)
            taken.swap(d->caches[WithheldCache]);
    }
    if (taken.empty())
        return;
    if (accept == 3)
        PKeyboardIOQueueServicePrivate::discardKeys(taken); // a scan consumed them
    else if (d->giveBack)
        d->giveBack(taken);
    else
        inject(taken, 0, nullptr);
}

PIODevice::Callback PKeyboardIOQueueServicePrivate::handlerCallback(std::size_t index, PIOCustomDevice** device) const
{
    PKeyboardIOQueueServiceInputHandler handler;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (index >= handlers.size())
            return PIODevice::Callback();
        handler = handlers[index];
    }
    if (handler.id == 0 || !handler.device)
        return PIODevice::Callback();
    *device = handler.device;
    return handler.device->callback();
}
