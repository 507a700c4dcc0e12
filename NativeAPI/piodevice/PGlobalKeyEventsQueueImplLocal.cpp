#include "PGlobalKeyEventsQueueImplLocal.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

#include "pkeymsgbuff.h"

using pkeymsgbuff::MSGBUFF;

class PGlobalKeyEventsQueueImplLocalPrivate
{
public:
    mutable std::mutex queueMutex;
    MSGBUFF queue{};
    std::unordered_map<PString, std::unique_ptr<MSGBUFF>> hidBuffers;

    std::mutex mappedMutex;
    PKeyMSG mapped[pkeymsgbuff::Capacity]{};

    std::atomic<bool> hidMessageFlag{false};
};

PGlobalKeyEventsQueueImplLocal::PGlobalKeyEventsQueueImplLocal()
    : d(new PGlobalKeyEventsQueueImplLocalPrivate)
{
}

PGlobalKeyEventsQueueImplLocal::~PGlobalKeyEventsQueueImplLocal() = default;

int PGlobalKeyEventsQueueImplLocal::type() const
{
    return Local;
}

bool PGlobalKeyEventsQueueImplLocal::isInitialized()
{
    return true;
}

void PGlobalKeyEventsQueueImplLocal::clear()
{
    {
        std::lock_guard<std::mutex> lock(d->queueMutex);
        d->queue.readIndex = d->queue.writeIndex = 0;
        d->hidBuffers.clear();
    }
    {
        std::lock_guard<std::mutex> lock(d->mappedMutex);
        for (PKeyMSG& slot : d->mapped)
            slot = PKeyMSG{};
    }
    d->hidMessageFlag = false;
}

bool PGlobalKeyEventsQueueImplLocal::addMessage(const PKeyMSG& msg)
{
    std::lock_guard<std::mutex> lock(d->queueMutex);
    return pkeymsgbuff::writeMSG(&d->queue, msg);
}

void PGlobalKeyEventsQueueImplLocal::addMessages(const PKeyMSG* msgs, unsigned count)
{
    std::lock_guard<std::mutex> lock(d->queueMutex);
    pkeymsgbuff::writeMSGS(&d->queue, msgs, count);
}

PKeyMSG PGlobalKeyEventsQueueImplLocal::popMessage()
{
    std::lock_guard<std::mutex> lock(d->queueMutex);
    return pkeymsgbuff::popMSG(&d->queue);
}

std::vector<PKeyMSG> PGlobalKeyEventsQueueImplLocal::popMessages()
{
    std::lock_guard<std::mutex> lock(d->queueMutex);
    return pkeymsgbuff::popMSGS(&d->queue);
}

int PGlobalKeyEventsQueueImplLocal::mapMSG(const PKeyMSG& msg)
{
    std::lock_guard<std::mutex> lock(d->mappedMutex);
    return pkeymsgbuff::mapMSG(d->mapped, msg);
}

std::vector<int> PGlobalKeyEventsQueueImplLocal::mapMSGS(const PKeyMSG* msgs, unsigned count)
{
    std::lock_guard<std::mutex> lock(d->mappedMutex);
    return pkeymsgbuff::mapMSGS(d->mapped, msgs, count);
}

PKeyMSG PGlobalKeyEventsQueueImplLocal::unmapMSG(int index)
{
    if (!pkeymsgbuff::isSlotIndex(index))
        return PKeyMSG{};
    std::lock_guard<std::mutex> lock(d->mappedMutex);
    return pkeymsgbuff::unmapMSG(d->mapped, index);
}

void PGlobalKeyEventsQueueImplLocal::registerHID(const PString& hid)
{
    std::lock_guard<std::mutex> lock(d->queueMutex);
    if (d->hidBuffers.find(hid) == d->hidBuffers.end())
        d->hidBuffers.emplace(hid, std::unique_ptr<MSGBUFF>(new MSGBUFF{}));
}

bool PGlobalKeyEventsQueueImplLocal::isHIDRegistred(const PString& hid)
{
    std::lock_guard<std::mutex> lock(d->queueMutex);
    return d->hidBuffers.find(hid) != d->hidBuffers.end();
}

int PGlobalKeyEventsQueueImplLocal::HIDsCount() const
{
    std::lock_guard<std::mutex> lock(d->queueMutex);
    return int(d->hidBuffers.size());
}

void PGlobalKeyEventsQueueImplLocal::addMesage(const PString& hid, const PKeyMSG& msg)
{
    std::lock_guard<std::mutex> lock(d->queueMutex);
    const auto it = d->hidBuffers.find(hid);
    if (it != d->hidBuffers.end())
        pkeymsgbuff::writeMSG(it->second.get(), msg);
}

PKeyMSG PGlobalKeyEventsQueueImplLocal::popMessage(const PString& hid)
{
    std::lock_guard<std::mutex> lock(d->queueMutex);
    const auto it = d->hidBuffers.find(hid);
    return it == d->hidBuffers.end() ? PKeyMSG{} : pkeymsgbuff::popMSG(it->second.get());
}

std::vector<PKeyMSG> PGlobalKeyEventsQueueImplLocal::popMessages(const PString& hid)
{
    std::lock_guard<std::mutex> lock(d->queueMutex);
    const auto it = d->hidBuffers.find(hid);
    return it == d->hidBuffers.end() ? std::vector<PKeyMSG>() : pkeymsgbuff::popMSGS(it->second.get());
}

bool PGlobalKeyEventsQueueImplLocal::hidMessageFlag()
{
    return d->hidMessageFlag.load();
}

void PGlobalKeyEventsQueueImplLocal::setHidMessageFlag(bool flag)
{
    d->hidMessageFlag.store(flag);
}
