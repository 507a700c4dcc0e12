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
    if (buffer->readIndex < buffer->writeIndex) {
        msg = buffer->msgs[buffer->readIndex++];
        if (buffer->readIndex == buffer->writeIndex)
            buffer->readIndex = buffer->writeIndex = 0;
        return msg;
    }
    buffer->readIndex = buffer->writeIndex = 0;
    return msg;
}

} // namespace pkeymsgbuff
