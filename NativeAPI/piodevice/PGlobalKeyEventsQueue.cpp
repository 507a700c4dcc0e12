#include "PGlobalKeyEventsQueue.h"

#include <memory>
#include <mutex>
#include <unordered_map>

#include "PGlobalKeyEventsQueueImplGlobal.h"
#include "PGlobalKeyEventsQueueImplLocal.h"

class PGlobalKeyEventsQueuePrivate
{
public:
    // Replaced by the keyboard queue service's start and stop on the platform's thread while
    // no timer tick runs, and in a process the system-wide hook entered by the hook's first
    // initialize(-1), on whichever of its threads takes a key first.
    std::unique_ptr<PGlobalKeyEventsQueueImpl> impl;

    std::mutex subscribersMutex;
    std::unordered_map<std::uint64_t, PGlobalKeyEventsQueue::Subscriber> subscribers;
    std::uint64_t lastSubscriberId = 0;

    // The implementation when it is (or can be made) initialized; a failing one is dropped.
    PGlobalKeyEventsQueueImpl* ready()
    {
        if (impl && !impl->isInitialized() && !impl->initialize())
            impl.reset();
        return impl.get();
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
    if (!q.impl || !q.impl->isInitialized()) {
        // A process that finds another one capturing reads that one's queue, whatever it asked.
        if (kind == PGlobalKeyEventsQueueImpl::Global || PGlobalKeyEventsQueueImplGlobal::isClientProcess())
            q.impl.reset(new PGlobalKeyEventsQueueImplGlobal);
        else if (kind == PGlobalKeyEventsQueueImpl::Local)
            q.impl.reset(new PGlobalKeyEventsQueueImplLocal);
        if (q.impl && !q.impl->initialize()) {
            q.impl.reset();
            return false;
        }
    }
    return q.impl && q.impl->isInitialized();
}

bool PGlobalKeyEventsQueue::isInitialized()
{
    PGlobalKeyEventsQueuePrivate& q = g_gkeqp();
    return q.impl && q.impl->isInitialized();
}

bool PGlobalKeyEventsQueue::deinitialize()
{
    PGlobalKeyEventsQueuePrivate& q = g_gkeqp();
    if (q.impl && q.impl->isInitialized()) {
        q.impl->deinitialize();
        q.impl.reset();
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
