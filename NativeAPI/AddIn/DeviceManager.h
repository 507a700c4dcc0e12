#ifndef DEVICEMANAGER_H
#define DEVICEMANAGER_H

class PVKSettings;

// The process-wide registry of the devices the component has opened.
class DeviceManager
{
public:
    // Builds the parameter page in the current language.
    static void fillSettings(PVKSettings& settings);
    // Closes and deletes every registered device; called when the last component goes.
    static void close();
};

#endif
