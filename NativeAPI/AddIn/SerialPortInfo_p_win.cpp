#include "SerialPortInfo.h"

// COM1 to COM64 without probing: a port plugged in later is offered already.
std::vector<SerialPortInfo> getAvailibleSerialPorts()
{
    std::vector<SerialPortInfo> ports;
    for (int i = 1; i <= 64; ++i) {
        SerialPortInfo info;
        info.index = i;
        info.name = PString("COM" + std::to_string(i));
        info.description = info.name;
        ports.push_back(info);
    }
    return ports;
}
