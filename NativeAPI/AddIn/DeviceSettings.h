#ifndef DEVICESETTINGS_H
#define DEVICESETTINGS_H

#include <functional>
#include <vector>

#include "PBluetooth.h"
#include "PString.h"
#include "SerialPortInfo.h"

// The parameter page itself is DeviceManager::fillSettings (built in DeviceSettings.cpp and the
// build's DeviceSettings_<suffix>.cpp).

// Seams of the listings the page offers, so that a page can be built from fixed listings; an
// empty lister restores the build's own listing. Each build uses only some of them.

// Serial device names by prefix (Linux, macOS).
void setSettingsDeviceNameLister(const PDeviceNameLister& lister);

// Keyboard names for "KeyboardDevice" (Linux, Windows).
using PKeyboardNameLister = std::function<std::vector<PString>()>;
void setSettingsKeyboardLister(const PKeyboardNameLister& lister);

// Serial ports as the platform reports them (Android).
void setSettingsPortLister(const PPortNameLister& lister);

// Bluetooth devices (macOS, Android).
using PBluetoothLister = std::function<std::vector<PBluetoothDeviceInfo>()>;
void setSettingsBluetoothLister(const PBluetoothLister& lister);

#endif
