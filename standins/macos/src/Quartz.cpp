/*
 * Runs Quartz event taps inside one process: a tap is a callback with an event mask, reached
 * through a run-loop source added to the calling thread's run loop. deliverKeyEvent passes an
 * event through each enabled tap on that thread, in the order their sources were added, and
 * records what comes out as reaching the application. CGEventPostToPSN records posted events along
 * with whether they target this process. Reference counts come from CFObject, with counters of
 * live events, taps and sources; resetQuartz clears the records and the refusal flag.
 */
#include <ApplicationServices/ApplicationServices.h>

#include "CFObject.h"
#include "QuartzStandIn.h"

#include <algorithm>
#include <atomic>
#include <mutex>

using namespace macos_standin;

namespace {

// The serial number GetCurrentProcess hands out; a posted event counts as for this process only
// when its target equals this one.
const ProcessSerialNumber kThisProcess = {0, 4242};

std::atomic<long> g_liveEvents{0};
std::atomic<long> g_liveTaps{0};
std::atomic<long> g_liveSources{0};
// While set, CGEventTapCreateForPSN fails.
std::atomic<bool> g_refused{false};

std::mutex g_recordsMutex;
std::vector<PostedEvent> g_posted;
// Events that came out of the last tap, as the application would receive them.
std::vector<KeyEvent> g_application;

} // namespace

struct __CGEvent : CFObject
{
    explicit __CGEvent(const KeyEvent& e) : event(e) { ++g_liveEvents; }
    ~__CGEvent() override { --g_liveEvents; }
    KeyEvent event;
};

struct __CFMachPort : CFObject
{
    __CFMachPort(CGEventMask m, CGEventTapCallBack c, void* u) : mask(m), callback(c), userInfo(u) { ++g_liveTaps; }
    ~__CFMachPort() override { --g_liveTaps; }
    const CGEventMask mask;
    const CGEventTapCallBack callback;
    void* const userInfo;
    std::atomic<bool> enabled{true};
};

struct __CFRunLoopSource : CFObject
{
    explicit __CFRunLoopSource(__CFMachPort* t) : tap(t)
    {
        // The source holds its own reference to the tap, so a tap the caller has released lives on
        // while a source still points to it.
        ++tap->references;
        ++g_liveSources;
    }
    ~__CFRunLoopSource() override
    {
        release(tap);
        --g_liveSources;
    }
    __CFMachPort* const tap;
};

// One per thread, made on first use and gone with the thread.
struct __CFRunLoop
{
    ~__CFRunLoop()
    {
        for (__CFRunLoopSource* s : sources)
            release(s);
    }
    std::mutex mutex;
    std::vector<__CFRunLoopSource*> sources;
};

namespace {

__CFRunLoop& currentRunLoop()
{
    // thread_local: a source added on one thread is never seen by deliveries on another.
    thread_local __CFRunLoop loop;
    return loop;
}

void deliver(const KeyEvent& spec, bool withUserInfo)
{
    // Copies the list and references each source under the lock, then runs callbacks without it,
    // so a callback may add or remove sources without deadlock and a removed source lives until
    // delivery ends.
    std::vector<__CFRunLoopSource*> sources;
    {
        __CFRunLoop& loop = currentRunLoop();
        std::lock_guard<std::mutex> lock(loop.mutex);
        sources = loop.sources;
        for (__CFRunLoopSource* s : sources)
            ++s->references;
    }
    __CGEvent* own = new __CGEvent(spec);
    CGEventRef current = own;
    // The two tap-disabled notices reach every enabled tap whatever its mask.
    const bool notice = spec.type == kCGEventTapDisabledByTimeout || spec.type == kCGEventTapDisabledByUserInput;
    for (__CFRunLoopSource* s : sources) {
        __CFMachPort* tap = s->tap;
        // Once a callback returns null, the event is dropped and later taps are skipped.
        if (!current || !tap->enabled)
            continue;
        // Types of 64 and above fit no mask bit and are skipped; e.g. type 10 reaches a tap only
        // when bit 10 of its mask is set.
        if (!notice && (spec.type >= 64 || !(tap->mask & CGEventMaskBit(spec.type))))
            continue;
        current = tap->callback(nullptr, spec.type, current, withUserInfo ? tap->userInfo : nullptr);
    }
    // Each tap receives what the previous one returned, so the recorded event may be one a
    // callback put in place of the original.
    if (current) {
        std::lock_guard<std::mutex> lock(g_recordsMutex);
        g_application.push_back(current->event);
    }
    release(own);
    for (__CFRunLoopSource* s : sources)
        release(s);
}

bool isThisProcess(const void* process)
{
    const ProcessSerialNumber* p = static_cast<const ProcessSerialNumber*>(process);
    return p && p->highLongOfPSN == kThisProcess.highLongOfPSN && p->lowLongOfPSN == kThisProcess.lowLongOfPSN;
}

} // namespace

extern "C" {

const CFStringRef kCFRunLoopCommonModes = reinterpret_cast<CFStringRef>(const_cast<char*>("kCFRunLoopCommonModes"));

CFRunLoopSourceRef CFMachPortCreateRunLoopSource(CFAllocatorRef, CFMachPortRef port, CFIndex)
{
    return port ? new __CFRunLoopSource(port) : nullptr;
}

CFRunLoopRef CFRunLoopGetCurrent(void)
{
    return &currentRunLoop();
}

void CFRunLoopAddSource(CFRunLoopRef loop, CFRunLoopSourceRef source, CFStringRef)
{
    if (!loop || !source)
        return;
    std::lock_guard<std::mutex> lock(loop->mutex);
    // Adding a source twice is ignored; the loop takes its own reference, which
    // CFRunLoopRemoveSource or the loop's destruction gives back.
    if (std::find(loop->sources.begin(), loop->sources.end(), source) != loop->sources.end())
        return;
    ++source->references;
    loop->sources.push_back(source);
}

void CFRunLoopRemoveSource(CFRunLoopRef loop, CFRunLoopSourceRef source, CFStringRef)
{
    if (!loop || !source)
        return;
    std::lock_guard<std::mutex> lock(loop->mutex);
    const auto it = std::find(loop->sources.begin(), loop->sources.end(), source);
    if (it == loop->sources.end())
        return;
    loop->sources.erase(it);
    release(source);
}

OSErr GetCurrentProcess(ProcessSerialNumber* process)
{
    if (process)
        *process = kThisProcess;
    return noErr;
}

CFMachPortRef CGEventTapCreateForPSN(void*, CGEventTapPlacement, CGEventTapOptions, CGEventMask eventsOfInterest,
                                     CGEventTapCallBack callback, void* userInfo)
{
    if (g_refused || !callback)
        return nullptr;
    return new __CFMachPort(eventsOfInterest, callback, userInfo);
}

void CGEventTapEnable(CFMachPortRef tap, bool enable)
{
    // A disabled tap stays on its run loop and is only skipped by delivery.
    if (tap)
        tap->enabled = enable;
}

CGEventFlags CGEventGetFlags(CGEventRef event)
{
    return event ? event->event.flags : 0;
}

void CGEventSetFlags(CGEventRef event, CGEventFlags flags)
{
    if (event)
        event->event.flags = flags;
}

int64_t CGEventGetIntegerValueField(CGEventRef event, CGEventField field)
{
    return event && field == kCGKeyboardEventKeycode ? event->event.keyCode : 0;
}

void CGEventKeyboardGetUnicodeString(CGEventRef event, UniCharCount maxLength, UniCharCount* actualLength,
                                     UniChar* text)
{
    UniCharCount n = 0;
    if (event && text) {
        // Copies at most maxLength units and reports the number copied: with three units of text
        // and maxLength 2, actualLength is 2.
        n = std::min<UniCharCount>(maxLength, event->event.text.size());
        std::copy_n(event->event.text.begin(), n, text);
    }
    if (actualLength)
        *actualLength = n;
}

CGEventRef CGEventCreateCopy(CGEventRef event)
{
    return event ? new __CGEvent(event->event) : nullptr;
}

void CGEventPostToPSN(void* process, CGEventRef event)
{
    if (!event)
        return;
    std::lock_guard<std::mutex> lock(g_recordsMutex);
    // Records a copy of the event's contents; the caller keeps ownership of the event.
    g_posted.push_back(PostedEvent{event->event, isThisProcess(process)});
}

} // extern "C"

namespace macos_standin {

void setEventTapRefused(bool refused)
{
    g_refused = refused;
}

void deliverKeyEvent(const KeyEvent& event)
{
    deliver(event, true);
}

void deliverKeyEventWithoutUserInfo(const KeyEvent& event)
{
    deliver(event, false);
}

std::vector<PostedEvent> postedEvents()
{
    std::lock_guard<std::mutex> lock(g_recordsMutex);
    return g_posted;
}

std::vector<KeyEvent> applicationEvents()
{
    std::lock_guard<std::mutex> lock(g_recordsMutex);
    return g_application;
}

long liveEvents()
{
    return g_liveEvents;
}

long liveTaps()
{
    return g_liveTaps;
}

long liveRunLoopSources()
{
    return g_liveSources;
}

// Counts only the calling thread's run loop.
long runLoopSources()
{
    __CFRunLoop& loop = currentRunLoop();
    std::lock_guard<std::mutex> lock(loop.mutex);
    return static_cast<long>(loop.sources.size());
}

// Leaves the live counters and every run loop's sources untouched.
void resetQuartz()
{
    g_refused = false;
    std::lock_guard<std::mutex> lock(g_recordsMutex);
    g_posted.clear();
    g_application.clear();
}

} // namespace macos_standin
