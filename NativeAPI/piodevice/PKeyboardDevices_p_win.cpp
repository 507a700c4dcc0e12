#include "PKeyboard.h"

#include <windows.h>

#include <exception>
#include <vector>

#include "pkeymsg_p_win.h"

// The raw-input keyboards, by the names the capture tells them apart by, in the system's order.
std::vector<PString> PKeyboard::availibleDevices()
{
    std::vector<PString> names;
    try {
        UINT count = 0;
        if (GetRawInputDeviceList(nullptr, &count, sizeof(RAWINPUTDEVICELIST)) == UINT(-1) || count == 0)
            return names;
        std::vector<RAWINPUTDEVICELIST> devices(count);
        const UINT listed = GetRawInputDeviceList(devices.data(), &count, sizeof(RAWINPUTDEVICELIST));
        if (listed == UINT(-1))
            return names;
        devices.resize(listed < devices.size() ? listed : devices.size());
        for (const RAWINPUTDEVICELIST& device : devices) {
            const PString name = rawInputDeviceName(device.hDevice);
            RID_DEVICE_INFO info{};
            info.cbSize = sizeof info;
            UINT size = sizeof info;
            if (name.size() == 0
                || GetRawInputDeviceInfoA(device.hDevice, RIDI_DEVICEINFO, &info, &size) == UINT(-1))
                continue;
            if (info.dwType == RIM_TYPEKEYBOARD)
                names.push_back(name);
        }
    } catch (const std::exception&) {
        names.clear();
    }
    return names;
}
