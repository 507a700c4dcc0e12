/*
 * Shared dialog code for every platform: texts that fall back to a built-in English or Russian
 * string, serial ports set up from the connection parameters and wired to an input processor,
 * release of what a dialog opened, and capture of the window a wakeup later posts to.
 */
#include "KestruneDialogs.h"

#include "Device.h"
#include "PGuiFrame.h"
#include "PInputProcessor.h"
#include "PLocale.h"
#include "PPropertyBag.h"
#include "PSerialPort.h"
#include "PTranslation.h"
#include "SerialPortInfo.h"

#include <memory>

PString dialogText(const char* sid, const char* english, const char16_t* russian)
{
    // The built-in text is chosen by the default locale (Russian or not) and handed to tr with the
    // id.
    return tr(PString(sid), PLocale::getDefaultLocaleId() == PLocale::Russian ? PString(russian) : PString(english));
}

PSerialPort* newDialogSerialPort(const SerialPortInfo& port, const PPropertyBag& parameters,
                                 PInputProcessor* processor, const PDebugMessageHandler& handler)
{
    // Owned here so that a port whose settings are refused is deleted on the early return.
    std::unique_ptr<PSerialPort> serial(new PSerialPort);
    serial->setPortID(port.name.toStdString());
    if (!setSerialPortSettings(*serial, parameters))
        return nullptr;
    serial->setParameter(PString("alias"), PVariant(port.description));
    // The callbacks keep the bare processor pointer, so the processor must outlive the port;
    // DialogDevices::release closes devices before deleting processors.
    serial->setCallback([processor](PEvent* event) { processor->deviceInput(event); });
    serial->setErrorCallback([processor](const PError& error) { processor->deviceError(error); });
    serial->setDebugMessageHandler(handler);
    return serial.release();
}

void DialogDevices::release()
{
    for (PIOCustomDevice* device : devices) {
        device->close();
        delete device;
    }
    devices.clear();
    for (PInputProcessor* processor : processors)
        delete processor;
    processors.clear();
}

void DialogWakeup::attach(const PGuiFrame& frame)
{
    m_window = frame.nativeHandle().window;
}
