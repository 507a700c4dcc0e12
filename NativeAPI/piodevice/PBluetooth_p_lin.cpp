#include "PBluetooth.h"

#include "PBluetoothPrivate.h"

// The Linux build has no Bluetooth connection: the driver never creates a device here, and one
// made anyway never opens.

PBluetooth::PBluetooth() : d(new PBluetoothPrivate) {}

PBluetooth::PBluetooth(const PString& address) : d(new PBluetoothPrivate)
{
    setDeviceId(address);
}

PBluetooth::~PBluetooth()
{
    close();
    delete d;
}

void deletePlatformRecord(PBluetoothOSSpecific*) {}

void movePlatformRecord(PBluetoothOSSpecific*, PBluetooth*) {}

bool PBluetooth::open(int)
{
    return false;
}

bool PBluetooth::close()
{
    return true;
}

bool PBluetooth::isOpen() const
{
    return false;
}

PError PBluetooth::getLastError() const
{
    return PIODevice::getLastError();
}

unsigned long PBluetooth::write(const char*, unsigned long)
{
    return 0;
}

std::vector<PBluetoothDeviceInfo> PBluetooth::availibleDevices()
{
    return {};
}
