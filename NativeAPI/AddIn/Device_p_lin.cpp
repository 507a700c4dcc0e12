#include "Device.h"

#include "PIODevice.h"

// The Linux build opens no Bluetooth device.
std::unique_ptr<PIODevice> createBluetoothDevice(unsigned, const PPropertyBag&)
{
    return nullptr;
}

// No keyboard parameters of its own in this build.
void setBuildKeyboardParameters(PIOCustomDevice&, const PPropertyBag&)
{
}

std::unique_ptr<PIODevice> createBluetoothAddressDevice(const PString&, const PPropertyBag&)
{
    return nullptr;
}

// Broadcast intents exist only in the Android build.
std::unique_ptr<PIODevice> createBroadcastDevice(const PPropertyBag&, const PString&, const PString&)
{
    return nullptr;
}
