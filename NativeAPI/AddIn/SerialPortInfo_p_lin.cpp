/*
 * Builds the Linux port list from three /dev name families, each in its own fixed index block.
 * Because of this, a port's stored "Port" index stays the same when another family gains or loses
 * devices.
 */
#include "SerialPortInfo.h"

#include "PSerialPort.h"

#include <algorithm>

namespace {

// Caps each family at 64 names, so no family runs into the first index of the next block.
const unsigned kMaxPortsPerKind = 64;

} // namespace
std::vector<SerialPortInfo> getAvailibleSerialPorts(const PDeviceNameLister& lister)
{
    std::vector<SerialPortInfo> ports;
    if (!lister)
        return ports;

    // ttyS ports are counted, not named: the console driver creates ttyS0..N in order.
    const std::size_t ttyS = std::min<std::size_t>(lister("ttyS").size(), kMaxPortsPerKind);
    for (std::size_t c = 0; c < ttyS; ++c) {
        SerialPortInfo info;
        info.index = static_cast<int>(c + 1);
        // The name is rebuilt from the count, so the third ttyS port is "ttyS2" with index 3 and
        // description "COM3".
        info.name = PString("ttyS" + std::to_string(c));
        info.description = PString("COM" + std::to_string(c + 1));
        ports.push_back(info);
    }

    struct Kind { const char* prefix; int firstIndex; const char* caption; };
    // Blocks are ttyS 1 to 64, ttyACM 65 to 128 and ttyUSB 129 to 192. For example, the third
    // ttyUSB name gets index 131 and the caption "USB COM3".
    const Kind kinds[] = {{"ttyACM", 65, "Virtual COM"}, {"ttyUSB", 129, "USB COM"}};
    for (const Kind& kind : kinds) {
        const std::vector<std::string> names = lister(kind.prefix);
        for (std::size_t i = 0; i < names.size() && i < kMaxPortsPerKind; ++i) {
            SerialPortInfo info;
            info.index = kind.firstIndex + static_cast<int>(i);
            // Unlike ttyS, these names are taken from the listing as they are.
            info.name = PString(names[i]);
            info.description = PString(std::string(kind.caption) + std::to_string(i + 1));
            ports.push_back(info);
        }
    }
    return ports;
}

std::vector<SerialPortInfo> getAvailibleSerialPorts()
{
    return getAvailibleSerialPorts(&PSerialPort::findDeviceNames);
}
