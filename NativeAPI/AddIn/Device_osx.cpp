#include "Device.h"

#include "PBluetooth.h"
#include "PPropertyBag.h"

namespace {

const int kDefaultBluetoothTimeout = 75;

} // namespace

// The page offered the devices in this order; a list that changed since then yields another
// device or none.
std::unique_ptr<PIODevice> createBluetoothDevice(unsigned position, const PPropertyBag& parameters)
{
    const std::vector<PBluetoothDeviceInfo> devices = PBluetooth::availibleDevices();
    if (position >= devices.size())
        return nullptr;
    const PString address = devices[position].value(PString("address"), PVariant("")).toPString();
    std::unique_ptr<PBluetooth> device(new PBluetooth(address));
    device->setParameter(PString("timeout"),
                         PVariant(parameters.value(PString("Timeout"), PVariant(kDefaultBluetoothTimeout)).toInt()));
    return device;
}

// No keyboard parameters of its own in this build.
void setBuildKeyboardParameters(PIOCustomDevice&, const PPropertyBag&)
{
}

// An address alone is opened only by the Android build: here devices are chosen by position.
std::unique_ptr<PIODevice> createBluetoothAddressDevice(const PString&, const PPropertyBag&)
{
    return nullptr;
}

// Broadcast intents exist only in the Android build.
std::unique_ptr<PIODevice> createBroadcastDevice(const PPropertyBag&, const PString&, const PString&)
{
    return nullptr;
}
