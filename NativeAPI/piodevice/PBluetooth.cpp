/*
 * Platform-independent side of a Bluetooth I/O device: received bytes are queued in a read buffer
 * that read, peek and the waits draw from, and each arrival is also sent as an event to the device
 * callback. The private record owns both buffers and the platform record, which is released with
 * it and re-pointed to the new owner on a move. An error reaches the error callback before the
 * device is marked closed and both buffers are closed.
 */
#include "PBluetooth.h"

#include "PBluetoothPrivate.h"
#include "PIODeviceEvent.h"

PBluetoothPrivate::PBluetoothPrivate() : readBuffer(BufferCapacity), writeBuffer(BufferCapacity) {}

PBluetoothPrivate::~PBluetoothPrivate()
{
    deletePlatformRecord(os);
}

PBluetooth::PBluetooth(PBluetoothPrivate* d) : d(d) {}

// A fresh private record gives the move assignment something to close and delete.
PBluetooth::PBluetooth(PBluetooth&& other) : d(new PBluetoothPrivate)
{
    *this = std::move(other);
}

PBluetooth& PBluetooth::operator=(PBluetooth&& other)
{
    if (this == &other)
        return *this;
    // The connection this device had would otherwise stay open with nobody to close it.
    close();
    delete d;
    d = other.d;
    // The moved-from device gets a fresh record, so it stays usable.
    other.d = new PBluetoothPrivate;
    movePlatformRecord(d->os, this);
    return *this;
}

void PBluetooth::setDeviceId(const PString& address)
{
    d->deviceId = address;
}

int PBluetooth::capabilities() const
{
    return 0;
}

unsigned long PBluetooth::availibleBytes() const
{
    return d->readBuffer.availibleBytes();
}

unsigned long PBluetooth::read(char* data, unsigned long maxSize)
{
    return d->readBuffer.read(data, maxSize);
}

unsigned long PBluetooth::peek(char* data, unsigned long maxSize)
{
    return d->readBuffer.peek(data, maxSize);
}

bool PBluetooth::waitForReadyRead(int msecs)
{
    return d->readBuffer.waitForReadyRead(msecs);
}

// Does not wait; it answers only whether the device is open.
bool PBluetooth::waitForBytesWriten(int)
{
    return isOpen();
}

void PBluetooth::onReceive(const char* data, unsigned long size)
{
    if (size == 0)
        return;
    onReceive(PByteArray(reinterpret_cast<const unsigned char*>(data), size));
}

void PBluetooth::onReceive(const PByteArray& data)
{
    if (data.size() != 0)
        d->readBuffer.write(reinterpret_cast<const char*>(data.constData()), data.size());
    // The event goes out even when no bytes came, with an empty keyboard_input value.
    const Callback deliver = callback();
    if (!deliver)
        return;
    PIODeviceEvent event;
    event.setValue("keyboard_input", PVariant(PByteArray()));
    event.setValue("input", PVariant(data));
    event.setValue("dev_id", PVariant(d->deviceId));
    event.setValue("dev_type", PVariant("bluetooth"));
    event.setValue("dev_state", PVariant(0));
    event.setValue("dev_alias", parameter("alias"));
    deliver(&event);
}

void PBluetooth::onError(const PError& error)
{
    if (const ErrorCallback report = errorCallback())
        report(error);
    setLastError(error);
    setOpened(false);
    d->readBuffer.close();
    d->writeBuffer.close();
}

void PBluetooth::onBytesWriten(const unsigned long&) {}
