#pragma once

// Constants several of the driver's sources use, defined once.

// The driver's version, as the platform, its windows and its log show it.
const char* const kVersion = "10.6.2.1";
// What the platform information of every browser adapter reports.
const int kBrowserHostAppType = 2;
// The group separator (GS) between the parts of a marked code.
const char kGroupSeparator = 0x1d;
// Device::open reads a port value of 65535 or more as a position in the Bluetooth listing.
const int kFirstBluetoothPort = 0xFFFF;
