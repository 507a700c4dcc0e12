#pragma once

#include "PIOCustomDevice.h"
#include "PString.h"

class PUdpSocketPrivate;

// A UDP socket that a Java peer of the application holds (Android). Received datagrams are
// kept in the read buffer and delivered as data events; a failure the peer reports closes the
// socket. Parameter: "timeout" (milliseconds, 5000 when unset), handed to the peer.
class PUdpSocket : public PIOCustomDevice
{
public:
    PUdpSocket();
    ~PUdpSocket() override;

    void setAddress(const PString& address);
    void setPort(unsigned short port);
    bool bindTo(const PString& address, unsigned short port, int flags);
    // Opens for writing to the address "BROADCAST" (the flags' read and write bits replaced by
    // the write flag).
    bool broadcast(unsigned short port, int flags);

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
    unsigned long skip(unsigned long size) override;
    PError getLastError() const override;

    using PIODevice::peek;
    using PIODevice::read;
    using PIODevice::write;

    // Buffered only; the peer's entry delivers the events.
    void onReceive(const char* data, unsigned long count);
    void onReceive(const PByteArray& data);
    void onBytesWriten(const unsigned long& count);
    void onError(const PError& error);

private:
    PUdpSocketPrivate* d;
};
