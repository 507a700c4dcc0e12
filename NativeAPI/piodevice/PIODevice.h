#ifndef PIODEVICE_H
#define PIODEVICE_H

#include <functional>
#include <string>

#include "PByteArray.h"
#include "DebugMessageContext.h"
#include "PError.h"

class PEvent;
class PIODevicePrivate;

// The contract of every input/output device. Data is delivered through the data callback
// on the device's own thread, with an event that lives only for the call.
class PIODevice
{
public:
    typedef std::function<void(PEvent*)> Callback;
    typedef std::function<void(const PError&)> ErrorCallback;
    typedef PDebugMessageHandler DebugMessageHandler;

    enum OpenFlag {
        ReadOnly = 0x1,
        WriteOnly = 0x2,
        ReadWrite = ReadOnly | WriteOnly,
    };

    // The code of the error of an open refused because the device is in use already (a keyboard
    // that another process captures). No system error code is negative, and the devices' own
    // codes are positive.
    enum OpenError {
        InUseError = -1,
    };

    PIODevice();
    PIODevice(const PIODevice&) = delete;
    PIODevice& operator=(const PIODevice&) = delete;
    virtual ~PIODevice();

    virtual bool open(int flags);
    virtual bool close();
    virtual bool isOpen() const;
    virtual unsigned long availibleBytes() const = 0;
    virtual unsigned long read(char* data, unsigned long maxSize) = 0;
    virtual unsigned long peek(char* data, unsigned long maxSize) = 0;
    virtual unsigned long write(const char* data, unsigned long size) = 0;
    virtual int capabilities() const = 0;
    virtual bool waitForReadyRead(int msecs);
    virtual bool waitForBytesWriten(int msecs);
    virtual unsigned long skip(unsigned long size);
    virtual PError getLastError() const;

    int openFlags() const;

    PByteArray readAll();
    PByteArray read(unsigned long size);
    PByteArray peek(unsigned long size);
    unsigned long write(const PByteArray& data);

    void setLastError(const PError& error);

    void setCallback(const Callback& callback);
    Callback callback() const;
    void setErrorCallback(const ErrorCallback& callback);
    ErrorCallback errorCallback() const;
    void setDebugMessageHandler(const DebugMessageHandler& handler);
    DebugMessageHandler debugMessageHandler() const;

    // For callers that need several operations on one device without interleaving.
    void exclusiveCallBegin();
    void exclusiveCallEnd();

protected:
    // For subclasses whose open succeeds or fails on their own terms.
    void setOpened(bool opened);
    void setOpenFlags(int flags);

private:
    PIODevicePrivate* d;
};

#endif
