#include "PIOCustomDevice.h"

#include <mutex>

class PIOCustomDevicePrivate
{
public:
    mutable std::mutex mutex;
    KeyValue<PString, PVariant> parameters;
};

PIOCustomDevice::PIOCustomDevice() : d(new PIOCustomDevicePrivate) {}

PIOCustomDevice::~PIOCustomDevice()
{
    delete d;
}

void PIOCustomDevice::setParameter(const PString& name, const PVariant& value)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->parameters.setValue(name, value);
}

PVariant PIOCustomDevice::parameter(const PString& name, const PVariant& defaultValue) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->parameters.value(name, defaultValue);
}
