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

namespace {

std::vector<PKeyMSG> takeAll(MSGBUFF* buffer)
{
    std::vector<PKeyMSG> result;
    if (buffer->readIndex < buffer->writeIndex)
        result.assign(buffer->msgs + buffer->readIndex, buffer->msgs + buffer->writeIndex);
    buffer->readIndex = buffer->writeIndex = 0;
    return result;
}

} // namespace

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
    return takeAll(&d->queue);
}

int PGlobalKeyEventsQueueImplLocal::mapMSG(const PKeyMSG& msg)
{
    std::lock_guard<std::mutex> lock(d->mappedMutex);
    for (int i = 0; i < pkeymsgbuff::Capacity; ++i) {
        if (d->mapped[i].threadId == 0) {
            d->mapped[i] = msg;
            return i;
        }
    }
    return -1;
}

std::vector<int> PGlobalKeyEventsQueueImplLocal::mapMSGS(const PKeyMSG* msgs, unsigned count)
{
    std::vector<int> slots;
    if (!msgs)
        return slots;
    std::lock_guard<std::mutex> lock(d->mappedMutex);
    // Only the first count slots are looked at; the caller compares the answer's length.
    unsigned next = 0;
    for (unsigned i = 0; i < count && i < unsigned(pkeymsgbuff::Capacity); ++i) {
        if (d->mapped[i].threadId != 0)
            continue;
        d->mapped[i] = msgs[next++];
        slots.push_back(int(i));
    }
    return slots;
}

PKeyMSG PGlobalKeyEventsQueueImplLocal::unmapMSG(int index)
{
    if (index < 0 || index >= pkeymsgbuff::Capacity)
        return PKeyMSG{};
    std::lock_guard<std::mutex> lock(d->mappedMutex);
    const PKeyMSG msg = d->mapped[index];
    d->mapped[index] = PKeyMSG{};
    return msg;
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
    return it == d->hidBuffers.end() ? std::vector<PKeyMSG>() : takeAll(it->second.get());
}

bool PGlobalKeyEventsQueueImplLocal::hidMessageFlag()
{
    return d->hidMessageFlag.load();
}

void PGlobalKeyEventsQueueImplLocal::setHidMessageFlag(bool flag)
{
    d->hidMessageFlag.store(flag);
}
