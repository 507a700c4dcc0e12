#ifndef PSHAREDINPUTDATA_P_WIN_H
#define PSHAREDINPUTDATA_P_WIN_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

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
    std::uint16_t givenBackOrder; // under mutex M: the order of the last key given back
    std::uint16_t reserved;
    pkeymsgbuff::MSGBUFF mappedMessages;
    pkeymsgbuff::MSGBUFF queuedMessages;
#else
    std::uint16_t givenBackOrder;
    std::uint16_t reserved;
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
PSHAREDINPUTDATA_AT(givenBackOrder, 12, 8);
PSHAREDINPUTDATA_AT(mappedMessages, 16, 335904);
PSHAREDINPUTDATA_AT(queuedMessages, 352288, 16);
#undef PSHAREDINPUTDATA_AT
static_assert(sizeof(pkeymsgbuff::MSGBUFF) == (sizeof(void*) == 8 ? 352272 : 335888), "shared message area");
static_assert(sizeof(PSharedInputData) == (sizeof(void*) == 8 ? 704560 : 672816), "shared section PSIData");

// This process's view of the section.
PSharedInputData& sharedInputData();

// Whether the thread surely ended: one that may still run (or that this process may not look at)
// keeps what is held for it.
bool threadEnded(std::uint32_t threadId);

// The cross-process queue that the hooks and the re-injection work on, made at load.
extern PGlobalKeyEventsQueueImplGlobal gSharedKeyEventsQueue;

// The mapped area as the capture's hooks and its last Close use it beside the queue interface.
// A key taken back frees its slot; the slots of one thread stand for its keys oldest first,
// whichever of them the WM_KEYMSG_REINJECT it takes names, so that a thread gets its keys in the
// order they were given back even when its own keys come behind them. Each slot records the
// process that gave its key back: that process waits for it at its last Close, and its end
// frees it, as the end of the slot's thread does.
class PKeysGivenBack
{
public:
    struct Slot
    {
        int index;
        std::uint32_t threadId;
        std::uint16_t order; // of the key it holds
    };

    PKeysGivenBack();
    ~PKeysGivenBack();
    PKeysGivenBack(const PKeysGivenBack&) = delete;
    PKeysGivenBack& operator=(const PKeysGivenBack&) = delete;

    // The owner's last read: hands the keys left to the function and then gives the queue up,
    // all under the queue's lock, so that no key is queued after the read and a hook that finds
    // the queue given up finds what the function gave back already. Nothing outside the owner
    // process.
    void giveUpAfter(const std::function<void(const std::vector<PKeyMSG>&)>& lastRead);

    // For the thread's WM_KEYMSG_REINJECT naming the slot: its oldest key given back, taken out.
    // All zero, and nothing changed, when the slot holds no key of the thread (a slot freed
    // meanwhile, or another thread's).
    PKeyMSG takeBack(int slot, std::uint32_t threadId);
    // A key its thread takes while keys given back to it are on their way: swapped for the
    // oldest of them, the key taking a place behind the others. False, and nothing changed,
    // when none is on its way.
    bool putBehind(PKeyMSG& key);
    // Takes every key given back to the thread out of the table, oldest first.
    std::vector<PKeyMSG> takeAllOf(std::uint32_t threadId);

    // The slots this process gave back to threads that have not taken them yet.
    std::vector<Slot> givenBackByThisProcess();
    // Forgets the slots taken meanwhile; false once none is left. Moved tells whether a thread
    // took any of its keys meanwhile, one of these or one that came behind them.
    bool onTheirWay(std::vector<Slot>& slots, bool* moved = nullptr);
    // Frees the slots still on their way, whose keys are then lost.
    void release(const std::vector<Slot>& slots);
    // Frees the slots of threads that ended and of processes that gave keys back and ended.
    void freeStale();

private:
    void* m_mutexQ;
    void* m_mutexM;
};

extern PKeysGivenBack gKeysGivenBack;

#endif
