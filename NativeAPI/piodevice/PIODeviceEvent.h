#ifndef PIODEVICEEVENT_H
#define PIODEVICEEVENT_H

#include "PEvent.h"

// The event every device delivers; always of type 17.
class PIODeviceEvent : public PEvent
{
public:
    enum { Type = 17 };

    PIODeviceEvent();
    explicit PIODeviceEvent(const Values& values);
    PIODeviceEvent(PIODeviceEvent&& other) noexcept;
    PIODeviceEvent& operator=(PIODeviceEvent&& other) noexcept;

    PEvent* copy() const override;
};

#endif
