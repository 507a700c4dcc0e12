#include "pkeymsgbuff.h"

#include <cstring>

namespace pkeymsgbuff {

bool writeMSG(MSGBUFF* buffer, const PKeyMSG& msg)
{
    if (!buffer || buffer->writeIndex >= Capacity)
        return false;
    buffer->msgs[buffer->writeIndex++] = msg;
    return true;
}

unsigned writeMSGS(MSGBUFF* buffer, const PKeyMSG* msgs, unsigned n)
{
    if (!buffer || !msgs || n == 0 || buffer->writeIndex >= Capacity
        || n > Capacity - 1 - buffer->writeIndex)
        return 0;
    std::memcpy(buffer->msgs + buffer->writeIndex, msgs, n * sizeof(PKeyMSG));
    buffer->writeIndex += n;
    return n;
}

PKeyMSG popMSG(MSGBUFF* buffer)
{
    PKeyMSG msg{};
    if (!buffer)
        return msg;
    if (buffer->readIndex < buffer->writeIndex && buffer->writeIndex <= Capacity) {
        msg = buffer->msgs[buffer->readIndex++];
        if (buffer->readIndex == buffer->writeIndex)
            buffer->readIndex = buffer->writeIndex = 0;
        return msg;
    }
    buffer->readIndex = buffer->writeIndex = 0;
    return msg;
}

std::vector<PKeyMSG> popMSGS(MSGBUFF* buffer)
{
    std::vector<PKeyMSG> result;
    if (!buffer)
        return result;
    if (buffer->readIndex < buffer->writeIndex && buffer->writeIndex <= Capacity)
        result.assign(buffer->msgs + buffer->readIndex, buffer->msgs + buffer->writeIndex);
    buffer->readIndex = buffer->writeIndex = 0;
    return result;
}

int mapMSG(PKeyMSG* slots, const PKeyMSG& msg)
{
    for (int i = 0; i < Capacity; ++i) {
        if (slots[i].threadId == 0) {
            slots[i] = msg;
            return i;
        }
    }
    return -1;
}

std::vector<int> mapMSGS(PKeyMSG* slots, const PKeyMSG* msgs, unsigned n)
{
    std::vector<int> used;
    if (!msgs)
        return used;
    unsigned next = 0;
    for (int i = 0; i < Capacity && next < n; ++i) {
        if (slots[i].threadId != 0)
            continue;
        slots[i] = msgs[next++];
        used.push_back(i);
    }
    return used;
}

PKeyMSG unmapMSG(PKeyMSG* slots, int index)
{
    if (!isSlotIndex(index))
        return PKeyMSG{};
    const PKeyMSG msg = slots[index];
    slots[index] = PKeyMSG{};
    return msg;
}

} // namespace pkeymsgbuff
