#pragma once

#include <vector>

#include "DebugMessageContext.h"
#include "PString.h"

class PIOCustomDevice;
class PInputProcessor;
class PPropertyBag;
class PSerialPort;
struct SerialPortInfo;

// What both dialogs share: their texts, their serial ports and the devices they own.

// The localization table's text, else the built-in one of the current language.
PString dialogText(const char* sid, const char* english, const char16_t* russian);

// A serial port of the machine, set up from the connection parameters, feeding processor;
// not yet open.
PSerialPort* newDialogSerialPort(const SerialPortInfo& port, const PPropertyBag& parameters,
                                 PInputProcessor* processor, const PDebugMessageHandler& handler);

// The devices and processors a dialog opened for itself. The devices close before any processor
// goes: an open device would go on calling processors that no longer exist.
struct DialogDevices
{
    DialogDevices() = default;
    DialogDevices(const DialogDevices&) = delete;
    DialogDevices& operator=(const DialogDevices&) = delete;
    ~DialogDevices() { release(); }

    void release();

    std::vector<PIOCustomDevice*> devices;
    std::vector<PInputProcessor*> processors;

    // Releases them when the scope it lives in is left, whichever way.
    struct ReleaseOnExit
    {
        DialogDevices& owned;
        ~ReleaseOnExit() { owned.release(); }
    };
};
