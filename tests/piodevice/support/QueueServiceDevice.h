#pragma once

// A device as the keyboard queue service's tests register it: it reads and writes nothing
// itself; the service reaches it through its data callback only.

#include <cstdint>

#include "PIOCustomDevice.h"
#include "PKeyboardIOQueueService.h"

class QueueServiceDevice : public PIOCustomDevice
{
public:
    unsigned long availibleBytes() const override { return 0; }
    unsigned long read(char*, unsigned long) override { return 0; }
    unsigned long peek(char*, unsigned long) override { return 0; }
    unsigned long write(const char*, unsigned long) override { return 0; }
    int capabilities() const override { return 0; }

    PKeyboardIOQueueServiceInputHandler handler()
    {
        PKeyboardIOQueueServiceInputHandler h;
        h.id = reinterpret_cast<std::uintptr_t>(this);
        h.device = this;
        return h;
    }
};
