#ifndef PSERIALPORTPRIVATE_H
#define PSERIALPORTPRIVATE_H

// The port's state as its platform bodies see it (open, close, write and the reader live in
// one source per platform).

#include <exception>
#include <string>

#include "PSerialPort.h"
#include "PThreadSafeBuffer.h"
#include "PTranslation.h"

// The OS part: the handle and the reader thread of the platform.
#if defined(_WIN32)
class PSerialPortImpl;
using PSerialPortOS = PSerialPortImpl;
#else
class PSerialPortOSSpecific;
using PSerialPortOS = PSerialPortOSSpecific;
#endif

class PSerialPortPrivate
{
public:
    // Both defined by the platform source, which owns the OS part.
    explicit PSerialPortPrivate(PSerialPort* owner);
    ~PSerialPortPrivate();

    PSerialPort* owner;
    std::string portId;
    int baudRate = 0;
    signed char charSize = 0;
    PSerialPort::StopBits stopBits = PSerialPort::OneStop;
    PSerialPort::Parity parity = PSerialPort::NoParity;
    PSerialPort::FlowControl flowControl = PSerialPort::NoFlowControl;
    char eol = 13;
    PThreadSafeBuffer receiveBuffer;
    PSerialPortOS* os;
};

// Capacity of the receive buffer.
const unsigned long kSerialReceiveCapacity = 0x1000000;

// What open and write caught, by the port's rule: a PError as it is, a standard exception as
// code 2 with the unexpected-error text, the separator and its own text, anything else as
// code 2 with otherText. Call only inside a catch block.
inline PError serialCaughtError(const char* separator, const PString& otherText, const char* module,
                                const char* method, int line)
{
    try {
        throw;
    } catch (const PError& e) {
        return e;
    } catch (const std::exception& e) {
        return PError(2, tr("VK_SID_ERR_UNEXPECTED", "Неожиданная ошибка приложения ") + PString(separator) +
                             PString(e.what()),
                      module, method, line);
    } catch (...) {
        return PError(2, otherText, module, method, line);
    }
}

#endif
