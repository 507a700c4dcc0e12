#pragma once

// The system as the macOS stand-in plays it for tests of the macOS component: a Bluetooth
// scanner offering the serial-port service, and keys typed into the process.

#include "IOBluetoothStandIn.h"
#include "QuartzStandIn.h"

#include <CoreGraphics/CoreGraphics.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace macsystem {

inline macos_standin::DeviceSpec scanner(const std::string& address,
                                         const std::optional<std::string>& name = std::string("Scanner"))
{
    macos_standin::DeviceSpec spec;
    spec.address = address;
    spec.name = name;
    spec.services = std::vector<macos_standin::ServiceRecordSpec>{{std::string("Serial Port"), {"1101", "0003"}, 3}};
    return spec;
}

// A key pressed and released, as the system delivers it through the calling thread's run loop.
inline void type(std::int64_t keyCode, char16_t c)
{
    for (std::uint32_t t : {std::uint32_t(kCGEventKeyDown), std::uint32_t(kCGEventKeyUp)}) {
        macos_standin::KeyEvent e;
        e.type = t;
        e.keyCode = keyCode;
        e.text = std::u16string(1, c);
        macos_standin::deliverKeyEvent(e);
    }
}

} // namespace macsystem
