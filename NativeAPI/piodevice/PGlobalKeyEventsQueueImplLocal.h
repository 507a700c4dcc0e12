#ifndef PGLOBALKEYEVENTSQUEUEIMPLLOCAL_H
#define PGLOBALKEYEVENTSQUEUEIMPLLOCAL_H

#include <memory>

#include "PGlobalKeyEventsQueueImpl.h"

class PGlobalKeyEventsQueueImplLocalPrivate;

// The in-process queue. Adding a key copies it into a preallocated slot under one mutex
// and allocates nothing: it runs inside the platform's event delivery.
class PGlobalKeyEventsQueueImplLocal : public PGlobalKeyEventsQueueImpl
{
public:
    PGlobalKeyEventsQueueImplLocal();
    ~PGlobalKeyEventsQueueImplLocal() override;

    int type() const override;
    bool isInitialized() override;
    // Empties the queue, the names' buffers and the mapped table, and clears the flag.
    void clear();

    bool addMessage(const PKeyMSG& msg) override;
    void addMessages(const PKeyMSG* msgs, unsigned count) override;
    PKeyMSG popMessage() override;
    std::vector<PKeyMSG> popMessages() override;

    int mapMSG(const PKeyMSG& msg) override;
    std::vector<int> mapMSGS(const PKeyMSG* msgs, unsigned count) override;
    PKeyMSG unmapMSG(int index) override;

    void registerHID(const PString& hid) override;
    bool isHIDRegistred(const PString& hid) override;
    int HIDsCount() const override;
    void addMesage(const PString& hid, const PKeyMSG& msg) override;
    PKeyMSG popMessage(const PString& hid) override;
    std::vector<PKeyMSG> popMessages(const PString& hid) override;

    bool hidMessageFlag() override;
    void setHidMessageFlag(bool flag) override;

private:
    std::unique_ptr<PGlobalKeyEventsQueueImplLocalPrivate> d;
};

#endif
