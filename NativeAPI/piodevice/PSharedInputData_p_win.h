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

// Everything below is defined in PGlobalKeyEventsQueueImplGlobal_p_win.cpp, beside the section and
// the queue it holds. The table of keys given back in the mapped area is PKeysGivenBack_p_win.h.

// This process's view of the section.
PSharedInputData& sharedInputData();

// The section's two locks, one per area, opened by name in every process of this build.
inline constexpr const wchar_t* kSharedMutexQName = L"PGlobalSharedInputDataMutexQ";
inline constexpr const wchar_t* kSharedMutexMName = L"PGlobalSharedInputDataMutexM";

// Holds one of the section's mutexes for a scope. The hooks run this code inside every GUI
// process of the desktop: a process that holds a mutex too long must not stall the others'
// input, so the wait is bounded and a caller that times out treats the area as not there. A
// null handle (the mutex could not be made) means the area runs unguarded; a mutex abandoned by
// a process that ended holding it counts as taken.
class SharedSectionLock
{
public:
    explicit SharedSectionLock(void* mutex);
    ~SharedSectionLock();
    SharedSectionLock(const SharedSectionLock&) = delete;
    SharedSectionLock& operator=(const SharedSectionLock&) = delete;

    explicit operator bool() const { return m_taken; }

private:
    void* m_mutex;
    bool m_taken = false;
    bool m_held = false;
};

// Whether the thread, or the process, surely ended: one that may still run (or that this process
// may not look at) keeps what is held for it.
bool threadEnded(std::uint32_t threadId);
bool processEnded(std::uint32_t processId);

// The cross-process queue that the hooks and the re-injection work on, made at load.
extern PGlobalKeyEventsQueueImplGlobal gSharedKeyEventsQueue;

// The owner's last read: hands the keys left to the function and then gives the queue up, all
// under the queue's lock, so that no key is queued after the read and a hook that finds the
// queue given up finds what the function gave back already. Nothing outside the owner process.
void giveUpSharedQueueAfter(const std::function<void(const std::vector<PKeyMSG>&)>& lastRead);

#endif
