#pragma once

#include "KeyValue.h"
#include "PIOCustomDevice.h"
#include "PString.h"
#include "PVariant.h"

#include <list>
#include <string>
#include <vector>

class PSerialPortPrivate;
class PSerialPortOSSpecific;
class PByteArray;

// A scanner on a serial port: a device file under /dev read on a reader thread of its own, or on
// Android a port that a Java peer of the application serves. Every chunk received reaches the
// data callback as one device event, on the thread that received it.
class PSerialPort : public PIOCustomDevice
{
public:
    // Numeric values are those of boost.asio's serial-port option types.
    enum StopBits { OneStop = 0, OneAndHalfStop = 1, TwoStop = 2 };
    enum Parity { NoParity = 0, OddParity = 1, EvenParity = 2 };
    enum FlowControl { NoFlowControl = 0, SoftwareControl = 1, HardwareControl = 2 };

    // The settings from the integers of connection parameters, which a caller sets freely:
    // false, leaving the output alone, for a value that names none of them (never cast).
    static bool toStopBits(int value, StopBits* stopBits);
    static bool toParity(int value, Parity* parity);
    // A line speed in bits per second is positive: 0 is no rate (in termios B0, which hangs a
    // line up). Which positive rates a line runs at, its open finds out.
    static bool isBaudRate(int speed);

    // Open flag that empties and opens the receive buffer; without it received bytes reach
    // the owner only through the data callback.
    enum { Buffered = 0x100 };

    PSerialPort();
    PSerialPort(const std::string& portId, const int& speed, const signed char& charSize,
                const StopBits& stopBits, const Parity& parity, const FlowControl& flowControl);
    ~PSerialPort() override;

    void setPortID(const std::string& portId);
    void setBaudRate(const int& speed);
    void setCharSize(const signed char& charSize);
    void setStopBits(const StopBits& stopBits);
    void setParity(const Parity& parity);
    void setFlowControl(const FlowControl& flowControl);
    void setEOL(char eol);

    std::string portID() const;

    bool open(int flags) override;
    bool close() override;
    bool isOpen() const override;
    unsigned long availibleBytes() const override;
    unsigned long read(char* data, unsigned long maxSize) override;
    unsigned long peek(char* data, unsigned long maxSize) override;
    unsigned long write(const char* data, unsigned long size) override;
    int capabilities() const override;
    bool waitForReadyRead(int msecs) override;
    bool waitForBytesWriten(int msecs) override;

    virtual void onReceive(const PByteArray& data);
    virtual void onBytesWriten(const unsigned long& count);

    unsigned long write(const std::string& data);
    using PIODevice::peek;
    using PIODevice::read;
    using PIODevice::write;

    // One port's description: "id", "productId", "vendorId", "manufacturerName", "productName",
    // "serialNumber", "deviceName" (Android; no other build describes its ports).
    typedef KeyValue<PString, PVariant> PortInfo;

    // The port names, in the platform's order; empty on any failure.
    static std::list<PString> getAvailiblePorts();
    static std::vector<PortInfo> getAvailiblePortsInfo();

    // `find /dev/ -name "<prefix>*"` for one of the fixed prefixes "ttyS", "ttyACM", "ttyUSB"
    // (anything else is refused), each name without the "/dev/" directory (POSIX builds).
    static std::vector<std::string> findDeviceNames(const char* prefix);

private:
    friend class PSerialPortOSSpecific;
    // A read that failed for another reason than close: stop reading and report it once.
    void onReadFailure(int systemError, const std::string& description);
    // The end of a platform's open: a failure closes what the open left behind (no reader
    // thread, no handle) and becomes the last error; success marks the port open.
    bool finishOpen(const PError& error, int flags);

    PSerialPortPrivate* d;
};
