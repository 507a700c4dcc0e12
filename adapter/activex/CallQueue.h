#pragma once
// One queue per process for what a component's own threads want the page to receive: external
// events, errors and status-line calls wait here until a thread timer of an add-in service
// makes them on the browser's thread, which alone may call the page's objects.

#include "AddInIE.h"

#include <deque>

struct CallRecord
{
    enum Kind { ExternalEvent = 0, SetStatusLine = 1, ResetStatusLine = 2, AddError = 3 };

    ISiteEx* target = nullptr;
    Kind kind = ExternalEvent;
    // Owned by the record: source (or the status text), message (or the description), data.
    BSTR texts[3] = {nullptr, nullptr, nullptr};
    unsigned short code = 0;
    LONG status = 0;
};

struct CallQueue
{
    CRITICAL_SECTION guard;
    std::deque<CallRecord> records;
    bool draining = false;
};

// Made on first use and kept for the rest of the process.
CallQueue& callQueue();
// The same queue, or null while nothing has made it.
CallQueue* existingCallQueue();

// Each takes its own reference to the target and ownership of the BSTR texts it is handed
// (freed when the call has been made, or at once when the record cannot be stored). They never
// wait for the page.
HRESULT pushExternalEvent(ISiteEx* target, BSTR source, BSTR message, BSTR data);
HRESULT pushAddError(ISiteEx* target, unsigned short code, BSTR source, BSTR description, LONG status);
HRESULT pushSetStatusLine(ISiteEx* target, BSTR text);
HRESULT pushResetStatusLine(ISiteEx* target);

// Makes the queued calls one at a time, in the order pushed; a call that pumps messages (a
// message box) cannot start another drain from a timer inside it.
void drainCallQueue(CallQueue& queue);
void CALLBACK callQueueTimerProc(HWND window, UINT message, UINT_PTR id, DWORD time);
