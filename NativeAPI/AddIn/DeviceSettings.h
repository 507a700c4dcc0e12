#ifndef DEVICESETTINGS_H
#define DEVICESETTINGS_H

#include "SerialPortInfo.h"

// The parameter page itself is DeviceManager::fillSettings (built in DeviceSettings.cpp).

// Replaces the listing of serial device names that the page offers, so that a page can be
// built from a fixed listing; an empty lister restores this machine's own listing.
void setSettingsDeviceNameLister(const PDeviceNameLister& lister);

#endif
