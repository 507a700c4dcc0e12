// The macOS back end of the keyboard queue service: a Quartz event tap on the host process
// takes every key event out of the stream and queues it; keys the handlers do not take are
// posted back to the process, marked so that the tap lets them through.
#include "PKeyboardIOQueueService.h"

#include <ApplicationServices/ApplicationServices.h>

#include <string>
#include <unordered_map>

#include "PGlobalKeyEventsQueue.h"
#include "PKeyboardIOQueueServicePrivate.h"

struct PKeyboardIOQueueServiceBackend
{
    CFMachPortRef tap = nullptr;
    CFRunLoopSourceRef source = nullptr;
    std::uint64_t subscriberId = 0;
};

namespace {

const char kSource[] = "NativeAPI/piodevice/PKeyboardIOQueueService_p";
// Set on the events this component posts itself.
const CGEventFlags kReinjectedMarker = 0x4000000;
const unsigned kDefaultFlags = 0x2000;

// Written by the first start, before the timer that posts to it runs.
ProcessSerialNumber g_currentProcessSerialNumber = {0, 0};

std::unordered_map<std::uint64_t, std::uint8_t> makeMacKeyTable()
{
    // Virtual key code of the event : the component's key code. The first entry of a key wins.
    const std::pair<std::uint64_t, std::uint8_t> entries[] = {
        {0, 0},    {1, 'S'},  {2, 'D'},  {3, 'F'},  {4, 'H'},  {5, 'G'},  {6, 'Z'},  {7, 'X'},
        {8, 'C'},  {9, 'V'},  {11, 'B'}, {12, 'Q'}, {13, 'W'}, {14, 'E'}, {15, 'R'}, {16, 'Y'},
        {17, 'T'}, {31, 'O'}, {32, 'U'}, {34, 'I'}, {35, 'P'}, {37, 'L'}, {38, 'J'}, {40, 'K'},
        {45, 'N'}, {46, 'M'},
        {18, '1'}, {19, '2'}, {20, '3'}, {21, '4'}, {23, '5'}, {22, '6'}, {26, '7'}, {28, '8'},
        {25, '9'}, {29, '0'}, {27, '-'}, {24, '+'}, {33, '['}, {30, ']'}, {42, '\\'}, {41, ';'},
        {39, '\''}, {43, '<'}, {47, '>'}, {44, '.'}, {50, '`'},
        {36, 13},  {48, 9},   {49, 32},  {51, 127}, {53, 27},  {71, 12},
        {56, 132}, {57, 132}, {60, 133}, {59, 130}, {58, 128}, {61, 129},
        {82, 176}, {83, 177}, {84, 178}, {85, 179}, {86, 180}, {87, 181}, {88, 182}, {89, 183},
        {91, 184}, {92, 185}, {67, '*'}, {69, '+'}, {78, '-'}, {65, '.'}, {75, '/'},
        {122, 241}, {120, 242}, {99, 243}, {118, 244}, {96, 245}, {97, 246}, {98, 247}, {100, 248},
        {101, 249}, {109, 250}, {103, 251}, {111, 252}, {107, 241}, {113, 242}, {160, 243}, {131, 244},
        {115, 161}, {119, 162}, {116, 163}, {121, 164}, {126, 172}, {123, 173}, {124, 174}, {125, 175},
    };
    std::unordered_map<std::uint64_t, std::uint8_t> table;
    for (const auto& entry : entries)
        table.emplace(entry.first, entry.second);
    return table;
}

const std::unordered_map<std::uint64_t, std::uint8_t> g_mac_vk_table = makeMacKeyTable();

std::uint8_t componentKeyCode(CGEventRef event)
{
    const auto it = g_mac_vk_table.find(
        static_cast<std::uint64_t>(CGEventGetIntegerValueField(event, kCGKeyboardEventKeycode)));
    return it == g_mac_vk_table.end() ? 0 : it->second;
}

// The first UTF-8 byte of the key's first UTF-16 unit; 0 for none or a lone surrogate half.
char firstUtf8Byte(CGEventRef event)
{
    UniChar unit = 0;
    UniCharCount length = 0;
    CGEventKeyboardGetUnicodeString(event, 1, &length, &unit);
    if (length == 0 || (unit >= 0xD800 && unit <= 0xDFFF))
        return 0;
    if (unit < 0x80)
        return static_cast<char>(unit);
    if (unit < 0x800)
        return static_cast<char>(0xC0 | (unit >> 6));
    return static_cast<char>(0xE0 | (unit >> 12));
}

std::uint32_t keyFlags(CGEventType type, CGEventFlags f)
{
    std::uint32_t flags = type == kCGEventKeyDown ? std::uint32_t(PKeyMSG::KeyDown) : 0u;
    if (f & (kCGEventFlagMaskShift | kCGEventFlagMaskAlphaShift))
        flags |= PKeyMSG::Shift;
    if (f & kCGEventFlagMaskAlternate)
        flags |= PKeyMSG::Alt;
    if (f & kCGEventFlagMaskControl)
        flags |= PKeyMSG::Control;
    if (f & kCGEventFlagMaskCommand)
        flags |= PKeyMSG::Command;
    return flags;
}

// Runs on the thread whose run loop holds the tap's source.
CGEventRef tapCallback(CGEventTapProxy, CGEventType type, CGEventRef event, void* userInfo)
{
    if (!userInfo || (type != kCGEventKeyDown && type != kCGEventKeyUp))
        return event;
    const CGEventFlags f = CGEventGetFlags(event);
    if (f & kReinjectedMarker)
        return event;

    PKeyMSG msg{};
    msg.keycode = componentKeyCode(event);
    msg.flags = keyFlags(type, f);
    msg.ch = firstUtf8Byte(event);
    msg.event = CGEventCreateCopy(event);
    // A full queue (or none) drops the key; it is not posted again.
    if (!PGlobalKeyEventsQueue::addMessage(msg) && msg.event)
        CFRelease(msg.event);
    return nullptr;
}

void removeTap(PKeyboardIOQueueServiceBackend& b)
{
    if (b.tap)
        CGEventTapEnable(b.tap, false);
    if (b.source) {
        CFRunLoopRemoveSource(CFRunLoopGetCurrent(), b.source, kCFRunLoopCommonModes);
        CFRelease(b.source);
        b.source = nullptr;
    }
    if (b.tap) {
        CFRelease(b.tap);
        b.tap = nullptr;
    }
}

// The keys still queued go with the queue.
void removeQueue()
{
    if (!PGlobalKeyEventsQueue::isInitialized())
        return;
    PKeyboardIOQueueServicePrivate::discardKeys(PGlobalKeyEventsQueue::popMessages());
    PGlobalKeyEventsQueue::deinitialize();
}

// The first start's work: the tap in the calling thread's run loop, the queue and the timer.
// On failure nothing of it is left.
PError installCapture(PKeyboardIOQueueServicePrivate& d, int interval)
{
    PKeyboardIOQueueService* service = d.q;
    PKeyboardIOQueueServiceBackend& b = *d.backend;
    PError failure;
    try {
        const unsigned flags = service->parameter(PString("flags"), PVariant(kDefaultFlags)).toUInt();

        ProcessSerialNumber process = {0, 0};
        GetCurrentProcess(&process);
        b.tap = CGEventTapCreateForPSN(&process, kCGHeadInsertEventTap, kCGEventTapOptionDefault,
                                       CGEventMaskBit(kCGEventKeyDown) | CGEventMaskBit(kCGEventKeyUp), tapCallback,
                                       service);
        if (!b.tap)
            throw PError(200,
                         PString("Fail to connect. On mac keyboard events can be filtered only if app runs on root "
                                 "privilegies."),
                         PString(kSource), PString("start"), __LINE__);
        g_currentProcessSerialNumber = process;
        b.source = CFMachPortCreateRunLoopSource(kCFAllocatorDefault, b.tap, 0);
        CFRunLoopAddSource(CFRunLoopGetCurrent(), b.source, kCFRunLoopCommonModes);
        CGEventTapEnable(b.tap, true);

        if (!PGlobalKeyEventsQueue::initialize(0))
            throw PError(2, PString("Failed to initialize global key msgs queue."), PString(kSource),
                         PString("start"), __LINE__);
        b.subscriberId = d.startTimer(interval, flags, kSource);
    } catch (...) {
        failure = caughtError(PString(kSource), PString("start"), __LINE__,
                              PString(std::string(kSource) + ":Unexpected application error"));
    }
    if (failure.code() != 0) {
        d.timer.stop();
        removeQueue();
        removeTap(b);
    }
    return failure;
}

} // namespace

PKeyboardIOQueueServiceBackend* PKeyboardIOQueueServicePrivate::createBackend()
{
    return new PKeyboardIOQueueServiceBackend;
}

void PKeyboardIOQueueServicePrivate::BackendDeleter::operator()(PKeyboardIOQueueServiceBackend* backend) const
{
    delete backend;
}

void PKeyboardIOQueueServicePrivate::discardKeys(const std::vector<PKeyMSG>& keys)
{
    for (const PKeyMSG& key : keys) {
        if (key.event)
            CFRelease(key.event);
    }
}

bool PKeyboardIOQueueService::start(int interval, PError* error)
{
    return d->countStart(error, [this, interval] { return installCapture(*d, interval); });
}

// Called from the thread that started the service: the tap's source is in its run loop.
bool PKeyboardIOQueueService::stop()
{
    if (!d->countStop())
        return true;

    PKeyboardIOQueueServiceBackend& b = *d->backend;
    PGlobalKeyEventsQueue::unregisterSubscriber(b.subscriberId);
    b.subscriberId = 0;
    d->stopTicks();
    removeQueue();
    removeTap(b);
    return true;
}

void osspecActions(int, const PPropertyBag&)
{
}

// Runs on the timer's thread. Each record's copy is posted once and released.
unsigned long PKeyboardIOQueueService::inject(const std::vector<PKeyMSG>& keys, unsigned, void*)
{
    for (const PKeyMSG& key : keys) {
        if (!key.event)
            continue;
        CGEventSetFlags(key.event, CGEventGetFlags(key.event) | kReinjectedMarker);
        CGEventPostToPSN(&g_currentProcessSerialNumber, key.event);
        CFRelease(key.event);
    }
    return keys.size();
}
