// The Linux page: every serial port by number and again by device name, the X keyboards, and
// the longer keyboard timeout.
#include "DeviceSettingsPage.h"

namespace settingspage {

void addDeviceParameter(PVKSettings& settings)
{
    ChoiceList choices{keyboardChoice()};
    const std::vector<SerialPortInfo> ports = listedSerialPorts();
    addSerialPortChoices(choices, ports);
    // Device::open takes a port's name as well as its number.
    for (const SerialPortInfo& port : ports)
        choices.emplace_back(port.name, port.name);
    addPortParameter(settings, choices);
}

void addKeyboardGroupHead(PVKSettings& settings)
{
    addKeyboardDeviceParameter(settings);
}

// A scan ends after this long without a key; the Linux capture delivers its key batches at this
// pace, so it is longer than on the builds with a queue timer.
PString keyboardTimeoutDefault()
{
    return PString("75");
}

void addKeyboardGroupTail(PVKSettings&)
{
}

void addGroupsBeforeLog(PVKSettings&)
{
}

} // namespace settingspage
