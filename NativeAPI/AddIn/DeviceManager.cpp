#include "DeviceManager.h"

void DeviceManager::fillSettings(PVKSettings&)
{
}

void DeviceManager::close()
{
}
