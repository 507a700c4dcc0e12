#ifndef DEVICEMANAGER_H
#define DEVICEMANAGER_H

#include <vector>

#include "PError.h"
#include "PString.h"

class Device;
class PPropertyBag;
class PVKSettings;

// The process-wide registry of the devices the component has opened, shared by every
// component object: an identifier made through one object is valid for all.
class DeviceManager
{
public:
    DeviceManager() = delete;

    // A new, unopened device under a fresh identifier "<extension name>#" + 12 digits;
    // null with the reason in getLastError().
    static Device* create(const PString& extentionName, PString* id);
    static Device* get(const PString& id);
    // Closes, deletes and forgets the device; false for an identifier not registered.
    static bool destroy(const PString& id);
    // Closes and deletes every registered device; called when the last component goes.
    static void close();
    static std::vector<PString> DevicesIds();
    static PError getLastError();
    static void setLastError(const PError& error);

    // No device is refused as already open.
    static bool isAlreadyOpened(const PPropertyBag& parameters);
    // Code 100 for a keyboard without a suffix (it could not tell where a scan ends).
    static PError isSettingsAllowed(const PPropertyBag& parameters);

    // The device test and the auto-configuration. Where the build has the test window, the
    // test shows it and answers true once it is closed, false (with the last error) when it
    // never appeared; without dialogs the test answers whether a device opens with the
    // parameters (its error becoming the last error), and the auto-configuration finds nothing.
    static bool test(const PPropertyBag& parameters);
    static PPropertyBag autoConf(const PPropertyBag& parameters);

    // Builds the parameter page in the current language.
    static void fillSettings(PVKSettings& settings);
};

#endif
