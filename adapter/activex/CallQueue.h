#pragma once
// What a component's own threads want the page to receive: external events, errors and
// status-line calls wait here until a thread timer makes them on the thread of the site they
// belong to, the browser thread whose page alone may be called. Two tabs of one browser process
// are two such threads: each drains only its own records, and a record never holds its site.

#include "AddInIE.h"

// A thread as the queue knows it. Unlike its id, which the system hands out again once the
// thread has ended, never the same for two threads of the process.
using QueueThread = unsigned long long;
QueueThread currentQueueThread();

struct CallRecord
{
    enum Kind { ExternalEvent = 0, SetStatusLine = 1, ResetStatusLine = 2, AddError = 3 };

    // Not counted: the site drops its records when it goes.
    ISiteEx* target = nullptr;
    QueueThread thread = 0;
    Kind kind = ExternalEvent;
    // Owned by the record: source (or the status text), message (or the description), data.
    BSTR texts[3] = {nullptr, nullptr, nullptr};
    unsigned short code = 0;
    LONG status = 0;
};

// Each stores a record for the target's thread, taking ownership of the BSTR texts it is handed
// (freed when the call has been made or dropped, or at once when the record cannot be stored).
// They never wait for the page.
HRESULT pushExternalEvent(ISiteEx* target, QueueThread thread, BSTR source, BSTR message, BSTR data);
HRESULT pushAddError(ISiteEx* target, QueueThread thread, unsigned short code, BSTR source, BSTR description,
                     LONG status);
HRESULT pushSetStatusLine(ISiteEx* target, QueueThread thread, BSTR text);
HRESULT pushResetStatusLine(ISiteEx* target, QueueThread thread);

// The target's records still waiting, freed unmade; a site calls it before it is freed.
void dropCallRecords(ISiteEx* target);

// The calling thread's 10 ms timer that drains its records, and runs the steps the thread's
// components left for its loop when their own timer could not be set: the first user starts it,
// the last one's release stops it. A user releases the share of the thread it acquired on; only
// there can the timer be stopped (an ended thread's went with it).
bool acquireThreadTimer();
void releaseThreadTimer(QueueThread thread);

// Asks the calling thread's loop to run the steps its components' own calls left
// (ComponentCalls::runLeft) once what runs on the thread now has returned to it: a thread timer,
// which whatever loop the thread turns next makes, a modal one too. The module stays loaded until
// it has run. False when no timer can be set: the thread's timer that drains the records runs them
// then.
bool askThreadLoopForLeftSteps();

// Makes the calling thread's records one at a time, in the order pushed; a call that pumps
// messages (a message box) cannot start another drain on that thread from a timer inside it.
void drainCallQueue();
