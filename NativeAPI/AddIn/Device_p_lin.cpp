#include "Device.h"

#include "PIODevice.h"

// The Linux build opens no Bluetooth device.
std::unique_ptr<PIODevice> createBluetoothDevice(unsigned, const PPropertyBag&)
{
    return nullptr;
}
