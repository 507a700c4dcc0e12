#ifndef PGLOBALKEYEVENTSQUEUEIMPL_H
#define PGLOBALKEYEVENTSQUEUEIMPL_H

#include <vector>

#include "PKeyMSG.h"
#include "PString.h"

// The key-event queue behind PGlobalKeyEventsQueue: kind 0 lives in this process,
// kind 1 is shared between processes where the platform has one.
class PGlobalKeyEventsQueueImpl
{
public:
    enum Kind { Local = 0, Global = 1 };

    PGlobalKeyEventsQueueImpl() = default;
    PGlobalKeyEventsQueueImpl(const PGlobalKeyEventsQueueImpl&) = delete;
    PGlobalKeyEventsQueueImpl& operator=(const PGlobalKeyEventsQueueImpl&) = delete;

    virtual int type() const = 0;
    virtual bool isInitialized() = 0;
    virtual bool initialize() { return isInitialized(); }
    virtual bool deinitialize() { return true; }

    // False when the record was dropped (the queue is full or not there).
    virtual bool addMessage(const PKeyMSG& msg) = 0;
    virtual void addMessages(const PKeyMSG* msgs, unsigned count) = 0;
    virtual PKeyMSG popMessage() = 0;
    virtual std::vector<PKeyMSG> popMessages() = 0;

    // The mapped table: slots for records that are to be delivered again later.
    virtual int mapMSG(const PKeyMSG& msg) = 0;
    virtual std::vector<int> mapMSGS(const PKeyMSG* msgs, unsigned count) = 0;
    virtual PKeyMSG unmapMSG(int index) = 0;

    // Buffers of keyboards chosen by name.
    virtual void registerHID(const PString& hid) { (void)hid; }
    virtual bool isHIDRegistred(const PString& hid) { (void)hid; return false; }
    virtual int HIDsCount() const { return 0; }
    virtual void addMesage(const PString& hid, const PKeyMSG& msg) { (void)hid; (void)msg; }
    virtual PKeyMSG popMessage(const PString& hid) { (void)hid; return PKeyMSG{}; }
    virtual std::vector<PKeyMSG> popMessages(const PString& hid) { (void)hid; return {}; }

    virtual bool hidMessageFlag() = 0;
    virtual void setHidMessageFlag(bool flag) = 0;

    virtual ~PGlobalKeyEventsQueueImpl() = default;
};

#endif
