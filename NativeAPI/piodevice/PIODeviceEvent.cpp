#include "PIODeviceEvent.h"

PIODeviceEvent::PIODeviceEvent() : PEvent(Type) {}

PIODeviceEvent::PIODeviceEvent(const Values& values) : PEvent(Type, values) {}

PIODeviceEvent::PIODeviceEvent(PIODeviceEvent&& other) noexcept : PEvent(std::move(other)) {}

PIODeviceEvent& PIODeviceEvent::operator=(PIODeviceEvent&& other) noexcept
{
    PEvent::operator=(std::move(other));
    return *this;
}

PEvent* PIODeviceEvent::copy() const
{
    return new PIODeviceEvent(fieldsValues());
}
