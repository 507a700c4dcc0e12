#include "Device.h"

#include "PIOCustomDevice.h"
#include "PPropertyBag.h"

// Bluetooth devices are chosen by address in the Android build, never by position.
std::unique_ptr<PIODevice> createBluetoothDevice(unsigned, const PPropertyBag&)
{
    return nullptr;
}

// The Java keyboard peer hands on every kind of key event, or key presses alone.
void setBuildKeyboardParameters(PIOCustomDevice& keyboard, const PPropertyBag& parameters)
{
    const bool allKinds = parameters.value(PString("ProcessKeyEventTypes"), PVariant(false)).toBool();
    keyboard.setParameter(PString("key_events_mask"), PVariant(allKinds ? 255 : 2));
}
