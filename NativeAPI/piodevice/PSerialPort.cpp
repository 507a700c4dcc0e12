#include "PSerialPort.h"

#include "PIODeviceEvent.h"
#include "PSerialPortPrivate.h"

#include <initializer_list>

namespace {

// Compares as integers, so that no value outside the enumeration is ever made one.
template <typename Setting>
bool knownSetting(int value, std::initializer_list<Setting> known, Setting* setting)
{
    for (Setting candidate : known) {
        if (value == static_cast<int>(candidate)) {
            *setting = candidate;
            return true;
        }
    }
    return false;
}

} // namespace

PSerialPort::PSerialPort() : d(new PSerialPortPrivate(this)) {}

PSerialPort::PSerialPort(const std::string& portId, const int& speed, const signed char& charSize,
                         const StopBits& stopBits, const Parity& parity,
                         const FlowControl& flowControl)
    : d(new PSerialPortPrivate(this))
{
    d->portId = portId;
    d->baudRate = speed;
    d->charSize = charSize;
    d->stopBits = stopBits;
    d->parity = parity;
    d->flowControl = flowControl;
}

void PSerialPort::setPortID(const std::string& portId) { d->portId = portId; }
void PSerialPort::setBaudRate(const int& speed) { d->baudRate = speed; }
void PSerialPort::setCharSize(const signed char& charSize) { d->charSize = charSize; }
void PSerialPort::setStopBits(const StopBits& stopBits) { d->stopBits = stopBits; }
void PSerialPort::setParity(const Parity& parity) { d->parity = parity; }
void PSerialPort::setFlowControl(const FlowControl& flowControl) { d->flowControl = flowControl; }
void PSerialPort::setEOL(char eol) { d->eol = eol; }
std::string PSerialPort::portID() const { return d->portId; }

bool PSerialPort::toStopBits(int value, StopBits* stopBits)
{
    return knownSetting(value, {OneStop, OneAndHalfStop, TwoStop}, stopBits);
}

bool PSerialPort::toParity(int value, Parity* parity)
{
    return knownSetting(value, {NoParity, OddParity, EvenParity}, parity);
}

bool PSerialPort::isBaudRate(int speed)
{
    return speed > 0;
}

unsigned long PSerialPort::availibleBytes() const
{
    return d->receiveBuffer.availibleBytes();
}

unsigned long PSerialPort::read(char* data, unsigned long maxSize)
{
    return d->receiveBuffer.read(data, maxSize);
}

unsigned long PSerialPort::peek(char* data, unsigned long maxSize)
{
    return d->receiveBuffer.peek(data, maxSize);
}

bool PSerialPort::waitForReadyRead(int msecs)
{
    return d->receiveBuffer.waitForReadyRead(msecs);
}

bool PSerialPort::waitForBytesWriten(int)
{
    return isOpen();
}

int PSerialPort::capabilities() const
{
    return 0;
}

void PSerialPort::onBytesWriten(const unsigned long&) {}

bool PSerialPort::finishOpen(const PError& error, int flags)
{
    if (error.code() != 0) {
        close();
        setLastError(error);
        return false;
    }
    setOpenFlags(flags);
    setOpened(true);
    return true;
}

unsigned long PSerialPort::write(const std::string& data)
{
    return write(data.data(), static_cast<unsigned long>(data.size()));
}

void PSerialPort::onReceive(const PByteArray& data)
{
    if (data.size() == 0)
        return;
    if (Callback deliver = callback()) {
        PIODeviceEvent event;
        event.setValue("keyboard_input", PVariant(PByteArray()));
        event.setValue("input", PVariant(data));
        event.setValue("dev_id", PVariant(d->portId));
        event.setValue("dev_type", PVariant("serial"));
        event.setValue("dev_state", PVariant(0));
        event.setValue("dev_alias", parameter("alias"));
        event.setValue("dev_hid", PVariant());
        deliver(&event);
    }
    d->receiveBuffer.write(reinterpret_cast<const char*>(data.constData()), data.size());
}

