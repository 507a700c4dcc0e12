// The macOS page: the "cu" serial ports, then the recently used Bluetooth devices by position.
#include "DeviceSettingsPage.h"
#include "DriverConstants.h"

namespace settingspage {

void addDeviceParameter(PVKSettings& settings)
{
    ChoiceList choices{keyboardChoice()};
    addSerialPortChoices(choices, listedSerialPorts());
    const PBluetoothLister lister = bluetoothLister();
    const std::vector<PBluetoothDeviceInfo> devices = lister ? lister() : PBluetooth::availibleDevices();
    for (std::size_t i = 0; i < devices.size(); ++i)
        choices.emplace_back(number(static_cast<long>(kFirstBluetoothPort) + static_cast<long>(i)), bluetoothCaption(devices[i]));
    addPortParameter(settings, choices);
}

void addKeyboardGroupHead(PVKSettings&)
{
}

PString keyboardTimeoutDefault()
{
    return PString("35");
}

void addKeyboardGroupTail(PVKSettings&)
{
}

void addGroupsBeforeLog(PVKSettings&)
{
}

} // namespace settingspage
