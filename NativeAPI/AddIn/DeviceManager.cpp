#include "DeviceManager.h"

#include "PVKSettings.h"

void DeviceManager::fillSettings(PVKSettings&)
{
}

void DeviceManager::close()
{
}
