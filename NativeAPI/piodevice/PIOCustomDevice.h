#ifndef PIOCUSTOMDEVICE_H
#define PIOCUSTOMDEVICE_H

#include "KeyValue.h"
#include "PIODevice.h"
#include "PString.h"
#include "PVariant.h"

class PIOCustomDevicePrivate;

// A device configured through named parameters before it is opened.
class PIOCustomDevice : public PIODevice
{
public:
    PIOCustomDevice();
    ~PIOCustomDevice() override;

    void setParameter(const PString& name, const PVariant& value);
    PVariant parameter(const PString& name, const PVariant& defaultValue = PVariant()) const;

private:
    PIOCustomDevicePrivate* d;
};

#endif
