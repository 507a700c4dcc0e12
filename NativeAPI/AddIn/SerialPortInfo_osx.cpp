/*
 * Lists the macOS call-out devices under /dev and numbers them as serial ports. The argument-free
 * getAvailibleSerialPorts passes listCallOutDevices to the lister overload, which tests can feed
 * listings directly.
 */
#include "SerialPortInfo.h"

#include <cstdio>
#include <cstring>

#include "pconversion.h"

namespace {

// The call-out devices, by a fixed command; other prefixes list nothing.
std::vector<std::string> listCallOutDevices(const char* prefix)
{
    std::vector<std::string> names;
    // Only the "cu" prefix lists anything, and the shell command is fixed rather than built from
    // the prefix.
    if (!prefix || std::strcmp(prefix, "cu") != 0)
        return names;
    FILE* pipe = ::popen("ls /dev/cu* 2>/dev/null", "r");
    if (!pipe)
        return names;
    char line[1024];
    const std::string dev = "/dev/";
    while (std::fgets(line, sizeof line, pipe)) {
        std::string name = player::trimed(std::string(line));
        // Every "/dev/" is erased, so a line "/dev/cu.x" becomes "cu.x"; blank lines are dropped.
        for (std::size_t at = name.find(dev); at != std::string::npos; at = name.find(dev))
            name.erase(at, dev.size());
        if (!name.empty())
            names.push_back(name);
    }
    ::pclose(pipe);
    return names;
}

} // namespace

std::vector<SerialPortInfo> getAvailibleSerialPorts(const PDeviceNameLister& lister)
{
    std::vector<SerialPortInfo> ports;
    if (!lister)
        return ports;
    for (const std::string& name : lister("cu")) {
        SerialPortInfo info;
        // Indexes run 1, 2, 3 in listing order; the second name "cu.x" gets the description
        // "COM2(cu.x)".
        info.index = static_cast<int>(ports.size() + 1);
        info.name = PString(name);
        info.description = PString("COM" + std::to_string(info.index) + "(" + name + ")");
        ports.push_back(info);
    }
    return ports;
}

std::vector<SerialPortInfo> getAvailibleSerialPorts()
{
    return getAvailibleSerialPorts(&listCallOutDevices);
}
