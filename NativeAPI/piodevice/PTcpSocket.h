#pragma once

#include "PIOCustomDevice.h"
#include "PString.h"

class PTcpSocketPrivate;

// A TCP connection that a Java peer of the application holds (Android). Received bytes are
// kept in the read buffer and delivered as data events; a failure the peer reports closes the
// socket. Parameter: "timeout" (milliseconds, 5000 when unset), handed to the peer.
class PTcpSocket : public PIOCustomDevice
{
public:
    PTcpSocket();
    PTcpSocket(const PString& address, unsigned short port);
    // Adopts the private part as it is.
    explicit PTcpSocket(PTcpSocketPrivate* d);
    // The target takes the source's private part whole; the source gets a fresh one.
    PTcpSocket(PTcpSocket&& other);
    PTcpSocket& operator=(PTcpSocket&& other);
    ~PTcpSocket() override;

    void setAddress(const PString& address);
    void setPort(unsigned short port);
    PString address() const;
    unsigned short port() const;
    // Closes, then opens to that address and port.
    bool connectToHost(const PString& address, unsigned short port, int flags);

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
    virtual bool waitForConnected(int msecs);

    using PIODevice::peek;
    using PIODevice::read;
    using PIODevice::write;

    void onReceive(const char* data, unsigned long count);
    // As above, but empty data is not buffered and the event is a plain one of type 0.
    void onReceive(const PByteArray& data);
    void onBytesWriten(const unsigned long& count);
    void onError(const PError& error);

private:
    PTcpSocketPrivate* d;
};
