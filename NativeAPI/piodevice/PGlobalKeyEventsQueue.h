#ifndef PGLOBALKEYEVENTSQUEUE_H
#define PGLOBALKEYEVENTSQUEUE_H

#include <cstdint>
#include <functional>
#include <vector>

#include "PKeyMSG.h"
#include "PString.h"

class PEvent;

// The process-wide key-event queue: capture code queues keys, the keyboard queue service
// takes them. The queue exists between initialize() and deinitialize(), which only the
// service's start and stop call; keys queued while there is none are dropped.
class PGlobalKeyEventsQueue
{
public:
    typedef std::function<void(PEvent*)> Subscriber;

    // Kind 0: the in-process queue; kind 1: the cross-process one, also taken for any kind
    // while another process owns the cross-process queue. An initialized queue
    // stays whatever kind is asked for.
    static bool initialize(int kind);
    static bool isInitialized();
    static bool deinitialize();
    // The installed kind, -1 when there is none.
    static int type();

    // Both call every subscriber afterwards (with a null event), on the calling thread.
    // False when the record was dropped: the queue is full or there is none.
    static bool addMessage(const PKeyMSG& msg);
    static void addMessages(const PKeyMSG* msgs, unsigned count);
    static PKeyMSG popMessage();
    static std::vector<PKeyMSG> popMessages();

    static int mapMSG(const PKeyMSG& msg);
    static std::vector<int> mapMSGS(const PKeyMSG* msgs, unsigned count);
    static PKeyMSG unmapMSG(int index);

    static void registerHID(const PString& hid);
    static bool isHIDRegistred(const PString& hid);
    static bool hasHIDs();
    static bool hidMessageFlag();
    static void setHidMessageFlag(bool flag);
    static void addMesage(const PString& hid, const PKeyMSG& msg);
    static PKeyMSG popMessage(const PString& hid);
    static std::vector<PKeyMSG> popMessages(const PString& hid);

    // Identifiers are positive and unique among the registered ones; the first is 1.
    // A subscriber must not register or unregister subscribers from inside its call.
    static std::uint64_t registerSubscriber(const Subscriber& subscriber);
    static void unregisterSubscriber(std::uint64_t id);
};

#endif
