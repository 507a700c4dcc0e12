#include "CallQueue.h"

#include <atomic>
#include <new>

namespace {

std::atomic<CallQueue*> theQueue{nullptr};

class Lock
{
public:
    explicit Lock(CallQueue& queue) : guard_(queue.guard) { EnterCriticalSection(&guard_); }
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

HRESULT push(CallRecord record)
{
    if (!record.target) {
        freeTexts(record);
        return E_POINTER;
    }
    record.target->AddRef();
    try {
        CallQueue& queue = callQueue();
        Lock lock(queue);
        queue.records.push_back(record);
    } catch (const std::bad_alloc&) {
        record.target->Release();
        freeTexts(record);
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

void make(const CallRecord& record)
{
    ISiteEx* target = record.target;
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

} // namespace

CallQueue& callQueue()
{
    CallQueue* queue = theQueue.load();
    if (queue)
        return *queue;
    // Two first users may race: one queue wins, the other is dropped unused.
    auto* made = new CallQueue;
    InitializeCriticalSection(&made->guard);
    if (theQueue.compare_exchange_strong(queue, made))
        return *made;
    DeleteCriticalSection(&made->guard);
    delete made;
    return *queue;
}

CallQueue* existingCallQueue()
{
    return theQueue.load();
}

HRESULT pushExternalEvent(ISiteEx* target, BSTR source, BSTR message, BSTR data)
{
    CallRecord record;
    record.target = target;
    record.kind = CallRecord::ExternalEvent;
    record.texts[0] = source;
    record.texts[1] = message;
    record.texts[2] = data;
    return push(record);
}

HRESULT pushAddError(ISiteEx* target, unsigned short code, BSTR source, BSTR description, LONG status)
{
    CallRecord record;
    record.target = target;
    record.kind = CallRecord::AddError;
    record.texts[0] = source;
    record.texts[1] = description;
    record.code = code;
    record.status = status;
    return push(record);
}

HRESULT pushSetStatusLine(ISiteEx* target, BSTR text)
{
    CallRecord record;
    record.target = target;
    record.kind = CallRecord::SetStatusLine;
    record.texts[0] = text;
    return push(record);
}

HRESULT pushResetStatusLine(ISiteEx* target)
{
    CallRecord record;
    record.target = target;
    record.kind = CallRecord::ResetStatusLine;
    return push(record);
}

void drainCallQueue(CallQueue& queue)
{
    {
        Lock lock(queue);
        if (queue.records.empty() || queue.draining)
            return;
        queue.draining = true;
    }
    for (;;) {
        CallRecord record;
        std::size_t left = 0;
        {
            Lock lock(queue);
            if (queue.records.empty())
                break;
            record = queue.records.front();
            queue.records.pop_front();
            left = queue.records.size();
        }
        make(record);
        record.target->Release();
        freeTexts(record);
        if (left == 0)
            break;
    }
    Lock lock(queue);
    queue.draining = false;
}

void CALLBACK callQueueTimerProc(HWND, UINT, UINT_PTR, DWORD)
{
    if (CallQueue* queue = existingCallQueue())
        drainCallQueue(*queue);
}
