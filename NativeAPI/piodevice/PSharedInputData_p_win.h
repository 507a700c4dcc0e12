#ifndef PSHAREDINPUTDATA_P_WIN_H
#define PSHAREDINPUTDATA_P_WIN_H

#include <cstddef>
#include <cstdint>

#include "PGlobalKeyEventsQueueImplGlobal.h"
#include "pkeymsgbuff.h"

// What every process that maps the same library file sees as one block: the owner of the
// cross-process key queue, the queue area and the mapped area. The two builds order the
// areas differently; each build only ever meets its own layout.
struct PSharedInputData
{
    std::uint32_t ownerProcessId; // 0: no owner
    std::uint32_t ownerThreadId;  // the thread that started the capture; 0: no owner
#ifdef _WIN64
    std::int32_t hidMessageFlag;
    std::uint32_t reserved;
    pkeymsgbuff::MSGBUFF mappedMessages;
    pkeymsgbuff::MSGBUFF queuedMessages;
#else
    std::uint32_t reserved;
    std::int32_t hidMessageFlag;
    pkeymsgbuff::MSGBUFF queuedMessages;
    pkeymsgbuff::MSGBUFF mappedMessages;
    std::uint8_t reservedEnd[1024];
#endif
};

#define PSHAREDINPUTDATA_AT(field, offset64, offset32) \
    static_assert(offsetof(PSharedInputData, field) == (sizeof(void*) == 8 ? (offset64) : (offset32)), \
                  "shared layout of PSharedInputData: " #field)
PSHAREDINPUTDATA_AT(ownerProcessId, 0, 0);
PSHAREDINPUTDATA_AT(ownerThreadId, 4, 4);
PSHAREDINPUTDATA_AT(hidMessageFlag, 8, 12);
PSHAREDINPUTDATA_AT(mappedMessages, 16, 335904);
PSHAREDINPUTDATA_AT(queuedMessages, 352288, 16);
#undef PSHAREDINPUTDATA_AT
static_assert(sizeof(pkeymsgbuff::MSGBUFF) == (sizeof(void*) == 8 ? 352272 : 335888), "shared message area");
static_assert(sizeof(PSharedInputData) == (sizeof(void*) == 8 ? 704560 : 672816), "shared section PSIData");

// This process's view of the section.
PSharedInputData& sharedInputData();

// The cross-process queue that the hooks and the re-injection work on, made at load.
extern PGlobalKeyEventsQueueImplGlobal gSharedKeyEventsQueue;

#endif
