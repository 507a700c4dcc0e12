#ifndef DEVICESETTINGSPAGE_H
#define DEVICESETTINGSPAGE_H

// The parameter page between its shared source (DeviceSettings.cpp: the page, the helpers and
// seams every build uses) and the part of each build (DeviceSettings_<suffix>.cpp: the hooks).

#include <vector>

#include "DeviceSettings.h"
#include "PVKSettings.h"
#include "SerialPortInfo.h"

namespace settingspage {

typedef PVKSettings::ChoiceList ChoiceList;

// ---- Shared --------------------------------------------------------------------------------

// The built-in text of the current language, for a caption without SID.
PString local(const char* english, const char16_t* russian);
// The localization table's text for the SID, else the built-in one.
PString text(const char* sid, const char* english, const char16_t* russian);
PString number(long value);

// "0": the keyboard device.
ChoiceList::value_type keyboardChoice();
// Each port by its index, captioned by its description.
void addSerialPortChoices(ChoiceList& choices, const std::vector<SerialPortInfo>& ports);
// "Port" with the given choices.
void addPortParameter(PVKSettings& settings, const ChoiceList& choices);
// A device's "name", else its "info", else its "address"; an empty entry is used as it is.
PString bluetoothCaption(const PBluetoothDeviceInfo& device);
// "KeyboardDevice": an empty entry, then each keyboard by name.
void addKeyboardDeviceParameter(PVKSettings& settings);

// The seams' listers; empty where the build's own listing is wanted.
PDeviceNameLister deviceNameLister();
PPortNameLister portLister();
PBluetoothLister bluetoothLister();

// The serial ports from the device-name seam where one is set (Linux, macOS).
inline std::vector<SerialPortInfo> listedSerialPorts()
{
    const PDeviceNameLister lister = deviceNameLister();
    return lister ? getAvailibleSerialPorts(lister) : getAvailibleSerialPorts();
}

// ---- Each build's part, in page order -------------------------------------------------------

// The device parameter, first of the general group.
void addDeviceParameter(PVKSettings& settings);
// Before "GSSymbolKey".
void addKeyboardGroupHead(PVKSettings& settings);
PString keyboardTimeoutDefault();
// After "Timeout".
void addKeyboardGroupTail(PVKSettings& settings);
// Between the serial-port group and the log group.
void addGroupsBeforeLog(PVKSettings& settings);

} // namespace settingspage

#endif
