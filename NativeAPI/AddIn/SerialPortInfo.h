#pragma once

#include "PString.h"

#include <functional>
#include <list>
#include <string>
#include <vector>

// One serial port offered on the parameter page; `index` is the value stored in "Port".
struct SerialPortInfo
{
    int index = 0;
    PString name;
    PString description;
};

// The serial ports of this machine, in the order and numbering that the parameter page
// and Device::open share.
std::vector<SerialPortInfo> getAvailibleSerialPorts();

// Lists the names under /dev that begin with a fixed prefix ("ttyS", ... on Linux, "cu" on
// macOS), without the "/dev/" directory. The Linux and macOS listings take it as a seam so
// that tests can feed listings.
using PDeviceNameLister = std::function<std::vector<std::string>(const char* prefix)>;

std::vector<SerialPortInfo> getAvailibleSerialPorts(const PDeviceNameLister& lister);

// The names of the serial ports as the platform reports them, in its order. The Android listing
// takes it as a seam.
using PPortNameLister = std::function<std::list<PString>()>;

std::vector<SerialPortInfo> getAvailibleSerialPorts(const PPortNameLister& lister);

// Control-character names of the codes 0 to 32 and 127 ("NUL" ... "SPACE", "DEL"); empty
// for every other character.
std::string getCharName(char c);

// 'NAME' for a named control character, the character itself otherwise.
std::string getCharPreview(char c);
