#include "PGlobalKeyEventsQueue.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "PGlobalKeyEventsQueueImplGlobal.h"
#include "PGlobalKeyEventsQueueImplLocal.h"

class PGlobalKeyEventsQueuePrivate
{
public:
    // The implementation in use. The capture's hooks read it on any thread without a lock,
    // while the service's start and stop, and in a process the system-wide hook entered the
    // hook's first key, switch it under switchMutex. Each kind is made once and kept until
    // unload, so a thread that read the implementation just replaced still works on live memory.
    std::atomic<PGlobalKeyEventsQueueImpl*> current{nullptr};
    std::mutex switchMutex;
    std::unique_ptr<PGlobalKeyEventsQueueImplLocal> local;
    std::unique_ptr<PGlobalKeyEventsQueueImplGlobal> shared;

    std::mutex subscribersMutex;
    std::unordered_map<std::uint64_t, PGlobalKeyEventsQueue::Subscriber> subscribers;
    std::uint64_t lastSubscriberId = 0;

    // The implementation when it is initialized. None is made initialized here: on Windows that
    // makes the calling process the owner of the cross-process queue, and the caller may be a
    // hook in a process that only hands keys on.
    PGlobalKeyEventsQueueImpl* ready() const
    {
        PGlobalKeyEventsQueueImpl* impl = current.load(std::memory_order_acquire);
        return impl && impl->isInitialized() ? impl : nullptr;
    }

    // Under switchMutex. An in-process queue put in place starts empty.
    PGlobalKeyEventsQueueImpl* localQueue()
    {
        if (!local)
            local.reset(new PGlobalKeyEventsQueueImplLocal);
        local->clear();
        return local.get();
    }
    PGlobalKeyEventsQueueImpl* sharedQueue()
    {
        if (!shared)
            shared.reset(new PGlobalKeyEventsQueueImplGlobal);
        return shared.get();
    }

    void notifySubscribers()
    {
        std::lock_guard<std::mutex> lock(subscribersMutex);
        for (auto& entry : subscribers)
            entry.second(nullptr);
    }
};

// Made on first use, which the keyboard queue service forces in its constructor, so that
// this state outlives the service at unload.
static PGlobalKeyEventsQueuePrivate& g_gkeqp()
{
    static PGlobalKeyEventsQueuePrivate state;
    return state;
}

bool PGlobalKeyEventsQueue::initialize(int kind)
{
    PGlobalKeyEventsQueuePrivate& q = g_gkeqp();
    if (q.ready())
        return true;
    std::lock_guard<std::mutex> lock(q.switchMutex);
    PGlobalKeyEventsQueueImpl* impl = q.current.load();
    if (impl && impl->isInitialized())
        return true;
    // A process that finds another one capturing reads that one's queue, whatever it asked.
    const bool asked = kind == PGlobalKeyEventsQueueImpl::Global || kind == PGlobalKeyEventsQueueImpl::Local;
    if (kind == PGlobalKeyEventsQueueImpl::Global || PGlobalKeyEventsQueueImplGlobal::isClientProcess())
        impl = q.sharedQueue();
    else if (kind == PGlobalKeyEventsQueueImpl::Local)
        impl = q.localQueue();
    // Any other kind only takes up a queue that is there: a key that a hooked process sees after
    // the owner gave the queue up must not make that process the owner.
    const bool initialized = impl && (asked ? impl->initialize() : impl->isInitialized());
    q.current.store(initialized ? impl : nullptr, std::memory_order_release);
    return initialized;
}

bool PGlobalKeyEventsQueue::isInitialized()
{
    return g_gkeqp().ready() != nullptr;
}

bool PGlobalKeyEventsQueue::deinitialize()
{
    PGlobalKeyEventsQueuePrivate& q = g_gkeqp();
    std::lock_guard<std::mutex> lock(q.switchMutex);
    PGlobalKeyEventsQueueImpl* impl = q.current.load();
    if (impl && impl->isInitialized()) {
        q.current.store(nullptr, std::memory_order_release);
        impl->deinitialize();
    }
    return true;
}

int PGlobalKeyEventsQueue::type()
{
    PGlobalKeyEventsQueueImpl* impl = g_gkeqp().ready();
    return impl ? impl->type() : -1;
}

bool PGlobalKeyEventsQueue::addMessage(const PKeyMSG& msg)
{
    PGlobalKeyEventsQueuePrivate& q = g_gkeqp();
    PGlobalKeyEventsQueueImpl* impl = q.ready();
    if (!impl)
        return false;
    const bool stored = impl->addMessage(msg);
    q.notifySubscribers();
    return stored;
}

void PGlobalKeyEventsQueue::addMessages(const PKeyMSG* msgs, unsigned count)
{
    PGlobalKeyEventsQueuePrivate& q = g_gkeqp();
    PGlobalKeyEventsQueueImpl* impl = q.ready();
    if (!impl)
        return;
    impl->addMessages(msgs, count);
    q.notifySubscribers();
}

PKeyMSG PGlobalKeyEventsQueue::popMessage()
{
    PGlobalKeyEventsQueueImpl* impl = g_gkeqp().ready();
    return impl ? impl->popMessage() : PKeyMSG{};
}

std::vector<PKeyMSG> PGlobalKeyEventsQueue::popMessages()
{
    PGlobalKeyEventsQueueImpl* impl = g_gkeqp().ready();
    return impl ? impl->popMessages() : std::vector<PKeyMSG>();
}

int PGlobalKeyEventsQueue::mapMSG(const PKeyMSG& msg)
{
    PGlobalKeyEventsQueueImpl* impl = g_gkeqp().ready();
    return impl ? impl->mapMSG(msg) : -1;
}

std::vector<int> PGlobalKeyEventsQueue::mapMSGS(const PKeyMSG* msgs, unsigned count)
{
    PGlobalKeyEventsQueueImpl* impl = g_gkeqp().ready();
    return impl ? impl->mapMSGS(msgs, count) : std::vector<int>();
}

PKeyMSG PGlobalKeyEventsQueue::unmapMSG(int index)
{
    PGlobalKeyEventsQueueImpl* impl = g_gkeqp().ready();
    return impl ? impl->unmapMSG(index) : PKeyMSG{};
}

void PGlobalKeyEventsQueue::registerHID(const PString& hid)
{
    if (PGlobalKeyEventsQueueImpl* impl = g_gkeqp().ready())
        impl->registerHID(hid);
}

bool PGlobalKeyEventsQueue::isHIDRegistred(const PString& hid)
{
    PGlobalKeyEventsQueueImpl* impl = g_gkeqp().ready();
    return impl && impl->isHIDRegistred(hid);
}

bool PGlobalKeyEventsQueue::hasHIDs()
{
    PGlobalKeyEventsQueueImpl* impl = g_gkeqp().ready();
    return impl && impl->HIDsCount() > 0;
}

bool PGlobalKeyEventsQueue::hidMessageFlag()
{
    PGlobalKeyEventsQueueImpl* impl = g_gkeqp().ready();
    return impl && impl->hidMessageFlag();
}

void PGlobalKeyEventsQueue::setHidMessageFlag(bool flag)
{
    if (PGlobalKeyEventsQueueImpl* impl = g_gkeqp().ready())
        impl->setHidMessageFlag(flag);
}

void PGlobalKeyEventsQueue::addMesage(const PString& hid, const PKeyMSG& msg)
{
    if (PGlobalKeyEventsQueueImpl* impl = g_gkeqp().ready())
        impl->addMesage(hid, msg);
}

PKeyMSG PGlobalKeyEventsQueue::popMessage(const PString& hid)
{
    PGlobalKeyEventsQueueImpl* impl = g_gkeqp().ready();
    return impl ? impl->popMessage(hid) : PKeyMSG{};
}

std::vector<PKeyMSG> PGlobalKeyEventsQueue::popMessages(const PString& hid)
{
    PGlobalKeyEventsQueueImpl* impl = g_gkeqp().ready();
    return impl ? impl->popMessages(hid) : std::vector<PKeyMSG>();
}

std::uint64_t PGlobalKeyEventsQueue::registerSubscriber(const Subscriber& subscriber)
{
    PGlobalKeyEventsQueuePrivate& q = g_gkeqp();
    std::lock_guard<std::mutex> lock(q.subscribersMutex);
    // Counting up from 1 skips over ids still registered after a wrap.
    std::uint64_t id = q.lastSubscriberId;
    do {
        ++id;
    } while (id == 0 || q.subscribers.count(id));
    q.lastSubscriberId = id;
    q.subscribers.emplace(id, subscriber);
    return id;
}

void PGlobalKeyEventsQueue::unregisterSubscriber(std::uint64_t id)
{
    PGlobalKeyEventsQueuePrivate& q = g_gkeqp();
    std::lock_guard<std::mutex> lock(q.subscribersMutex);
    q.subscribers.erase(id);
}
