#include "DeviceManager.h"

// The parameter page, DeviceManager::fillSettings, is built in DeviceSettings.cpp.

void DeviceManager::close()
{
}
