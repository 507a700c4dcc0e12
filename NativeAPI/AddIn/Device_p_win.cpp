#include "Device.h"

#include "PIODevice.h"

// The Windows build has no Bluetooth device.
std::unique_ptr<PIODevice> createBluetoothDevice(unsigned, const PPropertyBag&)
{
    return nullptr;
}
