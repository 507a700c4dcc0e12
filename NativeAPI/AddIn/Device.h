#ifndef DEVICE_H
#define DEVICE_H

#include <functional>
#include <memory>
#include <string>

#include "DebugMessageContext.h"
#include "PError.h"
#include "PString.h"

class DevicePrivate;
class PEvent;
class PIOCustomDevice;
class PIODevice;
class PInputProcessor;
class PPropertyBag;
class PSerialPort;
class PVariant;

// One opened input device of the component: the I/O device that reads the scanner, the input
// processor that assembles its items, and the device's own log.
class Device
{
public:
    typedef std::function<void(PEvent*)> DataCallback;
    typedef std::function<void(const PError&)> ErrorCallback;

    Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    virtual ~Device();

    // Builds the device and its processor from the connection parameters and opens it.
    // Never throws: a failure leaves nothing behind but the last error.
    virtual bool open(const PPropertyBag& parameters, const DataCallback& dataCallback,
                      const ErrorCallback& errorCallback);
    virtual bool isOpened() const;
    // Stops the I/O device's threads before the processor they call goes. Always true.
    virtual bool close();

    PError getLastError() const;
    // Logs the error's text form, then keeps it as the last error.
    void setLastError(const PError& error);

    // Replaces the device's log writer by the one the parameters ask for.
    void initDebug(const PPropertyBag& parameters);
    PDebugMessageHandler debugMessageHandler() const;

    // The parts of an open device; null when it is not open.
    PIODevice* ioDevice() const;
    PInputProcessor* processor() const;

private:
    DevicePrivate* d;
};

// The steps of open that differ per build (one source each), configured from the parameters;
// null where the build opens no such device.
// For a port value of 65535 or more: the Bluetooth device at that position of
// PBluetooth::availibleDevices(); null as well when the position is outside the list.
std::unique_ptr<PIODevice> createBluetoothDevice(unsigned position, const PPropertyBag& parameters);
// For a port value with a colon: the Bluetooth device of that address.
std::unique_ptr<PIODevice> createBluetoothAddressDevice(const PString& address, const PPropertyBag& parameters);
// For "BROADCAST": the broadcast receiver, with the processor's prefix and suffix texts. Throws
// when the parameters name no intent.
std::unique_ptr<PIODevice> createBroadcastDevice(const PPropertyBag& parameters, const PString& prefix,
                                                 const PString& suffix);
// The keyboard parameters that only some builds set.
void setBuildKeyboardParameters(PIOCustomDevice& keyboard, const PPropertyBag& parameters);

// An error of open: the text of the SID, else the built-in one of the current language.
PError deviceError(int code, const char* sid, const char* english, const char16_t* russian, int line);
// Code 2, "Failed to open device. Check connection": a device, or a test, that could not start.
PError failedToOpenDevice(int line);

// A port value naming a Bluetooth address: it holds a colon.
bool isBTAddress(const std::string& port);
// A port value that names a Unix serial device itself ("tty" and a word character).
bool isUnixSerialDev(const std::string& name);

// How Device::open reads "Prefix" and "Suffix" into the processor's texts, and "Suffix" into
// the serial port's end-of-line byte.
PString devicePrefixText(const PVariant& prefix);
PString deviceSuffixText(const PVariant& suffix);
char deviceSerialEOL(const PVariant& suffix);

// Sets a serial port up from "Speed", "DataBits", "StopBits", "Parity" and "Suffix" (its
// end-of-line byte), without flow control, as Device::open and the dialogs do. False when a
// value is beyond int, "StopBits" or "Parity" is no whole number or names no setting of the port,
// "Speed" no rate, or "DataBits" no count the port holds: that port cannot be opened.
bool setSerialPortSettings(PSerialPort& serial, const PPropertyBag& parameters);

#endif
