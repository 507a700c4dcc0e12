// The Windows page: COM1 to COM64 whether present or not, and the raw-input keyboards.
#include "DeviceSettingsPage.h"

namespace settingspage {

void addDeviceParameter(PVKSettings& settings)
{
    ChoiceList choices{keyboardChoice()};
    addSerialPortChoices(choices, getAvailibleSerialPorts());
    addPortParameter(settings, choices);
}

void addKeyboardGroupHead(PVKSettings& settings)
{
    addKeyboardDeviceParameter(settings);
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
