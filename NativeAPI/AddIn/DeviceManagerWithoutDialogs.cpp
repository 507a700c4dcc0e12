#include "DeviceManager.h"

#include "Device.h"
#include "PPropertyBag.h"

// This build shows no dialogs: the test opens a device of its own with the parameters, and
// answers whether it opened; the auto-configuration finds nothing.
bool DeviceManager::test(const PPropertyBag& parameters)
{
    PString id;
    Device* device = create(PString("Test"), &id);
    if (!device)
        return false;
    const bool opened = device->open(parameters, [](PEvent*) {}, [](const PError&) {});
    if (!opened)
        setLastError(device->getLastError());
    destroy(id);
    return opened;
}

PPropertyBag DeviceManager::autoConf(const PPropertyBag&)
{
    return PPropertyBag();
}
