#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "DebugMessageContext.h"
#include "PString.h"

class PGuiFrame;
class PIOCustomDevice;
class PInputProcessor;
class PPropertyBag;
class PSerialPort;
struct SerialPortInfo;

// What both dialogs share: their texts, their serial ports and the devices they own.

// Where the dialogs differ by platform (one source per platform).

// The font the dialogs draw with at this size: an X font pattern or a face name.
PString dialogFont(int size);
// How a dialog's log lines name one of its functions (its constructor by the class's name).
std::string dialogLogName(const char* dialog, const char* function);
// The keyboards a dialog opens, each by its own name, when the parameters name the keyboard
// `configured`; none: the one keyboard the parameters name.
std::optional<std::vector<PString>> dialogKeyboardsByName(const PString& configured);
// Whether the window's loop sleeps until the window gets a message: data that device threads
// hand the window then shows only once something wakes it.
bool dialogWaitsForMessages();

// Lets device threads wake a dialog's window loop. The window is known from the first frame on
// (the loop never waits before it); until then there is nothing to wake.
class DialogWakeup
{
public:
    // On the window's thread, at the start of every frame, before the frame reads its state.
    void attach(const PGuiFrame& frame);
    // Any thread.
    void wake() const;

private:
    std::atomic<std::uintptr_t> m_window{0};
};

// The localization table's text, else the built-in one of the current language.
PString dialogText(const char* sid, const char* english, const char16_t* russian);

// A serial port of the machine, set up from the connection parameters, feeding processor;
// not yet open. Null when the parameters name stop bits or a parity the port does not know.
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
