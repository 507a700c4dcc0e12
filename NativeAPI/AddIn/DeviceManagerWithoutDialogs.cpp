#include "DeviceManager.h"

#include "PPropertyBag.h"

// This build shows no dialogs: the test reports success and the auto-configuration finds nothing.
bool DeviceManager::test(const PPropertyBag&)
{
    return true;
}

PPropertyBag DeviceManager::autoConf(const PPropertyBag&)
{
    return PPropertyBag();
}
