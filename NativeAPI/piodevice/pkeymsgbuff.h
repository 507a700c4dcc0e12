#ifndef PKEYMSGBUFF_H
#define PKEYMSGBUFF_H

#include "PKeyMSG.h"

namespace pkeymsgbuff {

enum { Capacity = 1024 };

// A linear buffer: records sit in [readIndex, writeIndex), and both indices go back to 0
// when it is emptied. A zero-filled buffer is empty.
struct MSGBUFF
{
    unsigned readIndex;
    unsigned writeIndex;
    PKeyMSG msgs[Capacity];
};

// False for a null or full buffer.
bool writeMSG(MSGBUFF* buffer, const PKeyMSG& msg);
// All n records or none: a batch must leave the last slot free (writeIndex + n <= 1023).
unsigned writeMSGS(MSGBUFF* buffer, const PKeyMSG* msgs, unsigned n);
// The oldest record, or an all-zero one when there is none.
PKeyMSG popMSG(MSGBUFF* buffer);

} // namespace pkeymsgbuff

#endif
