#ifndef PKEYMSGBUFF_H
#define PKEYMSGBUFF_H

#include <cstdint>
#include <vector>

#include "PKeyMSG.h"

namespace pkeymsgbuff {

enum { Capacity = 1024 };

// A linear buffer: records sit in [readIndex, writeIndex), and both indices go back to 0
// when it is emptied. A zero-filled buffer is empty. The header is 64-bit in every build:
// the Windows builds keep these buffers in memory shared between processes.
struct MSGBUFF
{
    std::uint64_t readIndex;
    std::uint64_t writeIndex;
    PKeyMSG msgs[Capacity];
};

// False for a null or full buffer.
bool writeMSG(MSGBUFF* buffer, const PKeyMSG& msg);
// All n records or none: a batch must leave the last slot free (writeIndex + n <= 1023).
unsigned writeMSGS(MSGBUFF* buffer, const PKeyMSG* msgs, unsigned n);
// The oldest record, or an all-zero one when there is none.
PKeyMSG popMSG(MSGBUFF* buffer);
// Every unread record, oldest first; the buffer is empty afterwards.
std::vector<PKeyMSG> popMSGS(MSGBUFF* buffer);

// A mapped table: Capacity slots, each free while its threadId is 0.
// The first free slot receives the record; -1 when every slot is taken.
int mapMSG(PKeyMSG* slots, const PKeyMSG& msg);
// The records go one after another into the next free slots, lowest first; the answer lists
// the slots used, in the order of the records, and is shorter than n when the slots run out.
std::vector<int> mapMSGS(PKeyMSG* slots, const PKeyMSG* msgs, unsigned n);
// The slot's record, after which the slot is all zero (free); an all-zero record for an index
// outside the table, which is then not touched.
PKeyMSG unmapMSG(PKeyMSG* slots, int index);

inline bool isSlotIndex(int index)
{
    return index >= 0 && index < Capacity;
}

} // namespace pkeymsgbuff

#endif
