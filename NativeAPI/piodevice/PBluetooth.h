#pragma once

#include "KeyValue.h"
#include "PIOCustomDevice.h"
#include "PString.h"
#include "PVariant.h"

#include <vector>

class PBluetoothPrivate;

// One device the platform knows: "name" (empty when it has none), "address" (what
// PBluetooth(address) takes) and, where a back end has one, "info".
class PBluetoothDeviceInfo : public KeyValue<PString, PVariant>
{
};

// A scanner on a Bluetooth serial link. The back end of each build connects it; received
// bytes reach the data callback on the back end's delivery thread.
// Parameters: "alias" (into every data event), and on macOS "devId", "serviceName",
// "serviceUUID".
class PBluetooth : public PIOCustomDevice
{
public:
    PBluetooth();
    explicit PBluetooth(const PString& address);
    // Adopts the private part as it is; no platform record is made.
    explicit PBluetooth(PBluetoothPrivate* d);
    // The target takes the source's private part whole (address, buffers, connection); the
    // source is left closed with an empty address. Open state, last error, callbacks and
    // parameters stay with each object.
    PBluetooth(PBluetooth&& other);
    PBluetooth& operator=(PBluetooth&& other);
    ~PBluetooth() override;

    bool open(int flags) override;
    bool close() override;
    bool isOpen() const override;
    unsigned long availibleBytes() const override;
    unsigned long read(char* data, unsigned long maxSize) override;
    unsigned long peek(char* data, unsigned long maxSize) override;
    unsigned long write(const char* data, unsigned long size) override;
    int capabilities() const override;
    bool waitForReadyRead(int msecs) override;
    // The open state at once, whatever the timeout.
    bool waitForBytesWriten(int msecs) override;
    // The stored last error; on Android, when there is none, the peer's account.
    PError getLastError() const override;

    using PIODevice::peek;
    using PIODevice::read;
    using PIODevice::write;

    // Read by the back end when it opens; an open connection is not touched.
    void setDeviceId(const PString& address);

    // For back ends that hand over received bytes: stored in the read buffer (as far as it is
    // open and has room) and delivered whole as a data event. A length of 0 delivers nothing;
    // an empty array still delivers an event.
    void onReceive(const char* data, unsigned long size);
    void onReceive(const PByteArray& data);
    // A broken connection, seen by the back end: reported, stored as the last error, and the
    // device marked closed with its buffers closed (waiting readers return).
    void onError(const PError& error);
    void onBytesWriten(const unsigned long& count);

    // The devices the platform knows, in its order; the parameter page offers the one at
    // position i as port 65535 + i.
    static std::vector<PBluetoothDeviceInfo> availibleDevices();

private:
    PBluetoothPrivate* d;
};
