/*
 * Numbers the port names that the lister reports, from 1 in their order; the argument-free form
 * asks PSerialPort for them.
 */
#include "SerialPortInfo.h"

#include "PSerialPort.h"

std::vector<SerialPortInfo> getAvailibleSerialPorts(const PPortNameLister& lister)
{
    std::vector<SerialPortInfo> ports;
    if (!lister)
        return ports;
    for (const PString& name : lister()) {
        SerialPortInfo info;
        info.index = static_cast<int>(ports.size() + 1);
        info.name = name;
        // The description carries only the number, e.g. "COM1" for the first name.
        info.description = PString("COM" + std::to_string(info.index));
        ports.push_back(info);
    }
    return ports;
}

// The ports the Java side reports.
std::vector<SerialPortInfo> getAvailibleSerialPorts()
{
    return getAvailibleSerialPorts(&PSerialPort::getAvailiblePorts);
}
