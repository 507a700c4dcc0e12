/*
 * Queues the calls a component makes from other threads towards a site and replays them on the
 * site's own thread. Each push function fills a CallRecord whose BSTR texts the queue then owns.
 * drainCallQueue runs from a per-thread timer whose users are counted by acquireThreadTimer and
 * releaseThreadTimer. It pops that thread's records one at a time, calls the matching ISiteEx
 * method outside the lock, then frees the texts. A single process-wide critical section guards
 * both maps, and dropCallRecords removes a site's pending records before that site goes.
 */
#include "CallQueue.h"

#include "ComModule.h"
#include "ComponentCalls.h"

#include <atomic>
#include <deque>
#include <map>
#include <new>

namespace {

// id is the SetTimer handle and users counts acquisitions not yet released; the timer is killed
// and its entry erased when users falls to zero.
struct Timer
{
    UINT_PTR id = 0;
    unsigned users = 0;
};

// Made on first use and kept for the rest of the process: sites on any thread may push.
struct CallQueue
{
    CallQueue() { InitializeCriticalSection(&guard); }

    CRITICAL_SECTION guard;
    std::map<QueueThread, std::deque<CallRecord>> records;
    std::map<QueueThread, Timer> timers;
};

CallQueue& callQueue()
{
    // It is never deleted, so no order of destruction at process exit can remove it while another
    // thread still pushes.
    static CallQueue* const queue = new CallQueue;
    return *queue;
}

// Per thread: a drain that reached the page's code, which may pump messages.
thread_local bool draining = false;
// Zero means the thread has no number yet; numbers start at 1 and come from lastThread.
thread_local QueueThread thisThread = 0;
std::atomic<QueueThread> lastThread{0};

class Lock
{
public:
    Lock() : guard_(callQueue().guard) { EnterCriticalSection(&guard_); }
    ~Lock() { LeaveCriticalSection(&guard_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    CRITICAL_SECTION& guard_;
};

void freeTexts(CallRecord& record)
{
    for (BSTR& text : record.texts) {
        SysFreeString(text);
        text = nullptr;
    }
}

// On every failure the record's texts are freed here, so the caller gives up ownership of its
// BSTRs whether or not the push succeeds.
HRESULT push(CallRecord record)
{
    if (!record.target) {
        freeTexts(record);
        return E_POINTER;
    }
    try {
        Lock lock;
        callQueue().records[record.thread].push_back(record);
    } catch (const std::bad_alloc&) {
        freeTexts(record);
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

void make(const CallRecord& record)
{
    ISiteEx* target = record.target;
    // Text slots are read as each push function filled them: three for an external event, two for
    // an error, one for a status line. Results are ignored.
    switch (record.kind) {
    case CallRecord::ExternalEvent:
        target->externalEvent(record.texts[0], record.texts[1], record.texts[2]);
        break;
    case CallRecord::SetStatusLine:
        target->setStatusLine(record.texts[0]);
        break;
    case CallRecord::ResetStatusLine:
        target->resetStatusLine();
        break;
    case CallRecord::AddError:
        target->addError(record.code, record.texts[0], record.texts[1], record.status);
        break;
    }
}

void CALLBACK timerProc(HWND, UINT, UINT_PTR, DWORD)
{
    drainCallQueue();
    // The ends left for this loop whose own timer could not be set: the sites they hold keep
    // this timer going.
    ComponentCalls::runLeft();
}

void CALLBACK leftStepsTimerProc(HWND, UINT, UINT_PTR id, DWORD)
{
    // A one-shot timer: it is killed on its first tick, and the unlock pairs with the lock taken
    // in askThreadLoopForLeftSteps.
    KillTimer(nullptr, id);
    ComponentCalls::runLeft();
    com::Module::current().unlock();
}

} // namespace

QueueThread currentQueueThread()
{
    // The atomic increment keeps two threads from sharing a number: the first thread to ask gets 1
    // and the next gets 2.
    if (!thisThread)
        thisThread = ++lastThread;
    return thisThread;
}

HRESULT pushExternalEvent(ISiteEx* target, QueueThread thread, BSTR source, BSTR message, BSTR data)
{
    CallRecord record;
    record.target = target;
    record.thread = thread;
    record.kind = CallRecord::ExternalEvent;
    record.texts[0] = source;
    record.texts[1] = message;
    record.texts[2] = data;
    return push(record);
}

HRESULT pushAddError(ISiteEx* target, QueueThread thread, unsigned short code, BSTR source, BSTR description,
                     LONG status)
{
    CallRecord record;
    record.target = target;
    record.thread = thread;
    record.kind = CallRecord::AddError;
    record.texts[0] = source;
    record.texts[1] = description;
    record.code = code;
    record.status = status;
    return push(record);
}

HRESULT pushSetStatusLine(ISiteEx* target, QueueThread thread, BSTR text)
{
    CallRecord record;
    record.target = target;
    record.thread = thread;
    record.kind = CallRecord::SetStatusLine;
    record.texts[0] = text;
    return push(record);
}

HRESULT pushResetStatusLine(ISiteEx* target, QueueThread thread)
{
    CallRecord record;
    record.target = target;
    record.thread = thread;
    record.kind = CallRecord::ResetStatusLine;
    return push(record);
}

void dropCallRecords(ISiteEx* target)
{
    std::deque<CallRecord> dropped;
    {
        Lock lock;
        auto& records = callQueue().records;
        // Each thread's list is rebuilt without the target's records, and lists left empty are
        // erased. The dropped texts are freed after the lock is released.
        for (auto list = records.begin(); list != records.end();) {
            std::deque<CallRecord> kept;
            for (CallRecord& record : list->second)
                (record.target == target ? dropped : kept).push_back(record);
            list->second.swap(kept);
            list = list->second.empty() ? records.erase(list) : std::next(list);
        }
    }
    for (CallRecord& record : dropped)
        freeTexts(record);
}

bool acquireThreadTimer()
{
    const QueueThread thread = currentQueueThread();
    Lock lock;
    Timer& timer = callQueue().timers[thread];
    // With no window, SetTimer ties the timer to this thread's message loop; the first user
    // creates it every 10 ms. If creation fails, the entry just made is erased and no user is
    // counted.
    if (!timer.id)
        timer.id = SetTimer(nullptr, 0, 10, timerProc);
    if (!timer.id) {
        callQueue().timers.erase(thread);
        return false;
    }
    ++timer.users;
    return true;
}

void releaseThreadTimer(QueueThread thread)
{
    const bool own = thread == currentQueueThread();
    Lock lock;
    auto& timers = callQueue().timers;
    auto found = timers.find(thread);
    if (found == timers.end() || --found->second.users > 0)
        return;
    // KillTimer with no window reaches only the calling thread's timers, so a release from another
    // thread only erases the entry.
    if (own)
        KillTimer(nullptr, found->second.id);
    timers.erase(found);
}

bool askThreadLoopForLeftSteps()
{
    // Locked while the timer may call this module's code, whatever the steps hold by then.
    com::Module::current().lock();
    if (SetTimer(nullptr, 0, 0, &leftStepsTimerProc))
        return true;
    com::Module::current().unlock();
    return false;
}

void drainCallQueue()
{
    // A drain reached from inside a replayed call, such as the page's code pumping messages,
    // returns at once instead of replaying out of order.
    if (draining)
        return;
    draining = true;
    const QueueThread thread = currentQueueThread();
    // With three records queued, the third pop sees left at 0 and the loop stops after that call,
    // even if other threads push meanwhile.
    for (;;) {
        CallRecord record;
        std::size_t left = 0;
        {
            Lock lock;
            auto& records = callQueue().records;
            auto mine = records.find(thread);
            if (mine == records.end())
                break;
            record = mine->second.front();
            mine->second.pop_front();
            left = mine->second.size();
            if (!left)
                records.erase(mine);
            // Alive: a site drops its records before it goes, on this thread. The page may let
            // it go during its own call.
            record.target->AddRef();
        }
        make(record);
        freeTexts(record);
        record.target->Release();
        // A record pushed during the last call waits for the next tick.
        if (left == 0)
            break;
    }
    draining = false;
}
