// The serial port of the Android build: the application's Java class
// "com.brasq.piodevice.PSerialPort" serves it, and received chunks come back through
// PSerialPortStoreData on the peer's threads.
#include "PSerialPort.h"

#include "PJavaPeer_p_android.h"
#include "PSerialPortPrivate.h"
#include "PXmlNodes.h"
#include "pbase64.h"
#include "pconversion.h"
#include "pjnihelper.h"

#include <algorithm>

namespace {

const char* const kPSerialPortAndroidModule = "piodevice/PSerialPort_p_android";
const char* const kSerialPeerClass = "com.brasq.piodevice.PSerialPort";
const char* const kListSignature = "(Landroid/app/Activity;)Ljava/lang/String;";

// Flags that open the buffers: the read or write flag alone leaves them closed, so that data
// reaches the owner only through the data callback.
const int kReadBufferFlags = 0x101;
const int kWriteBufferFlags = 0x102;
const int kSerialBufferMode = 0x30003;

PError serialOpenError(int code, const PString& message, int line)
{
    return PError(code, message, PString(kPSerialPortAndroidModule), PString("open"), line);
}

// The answer of one of the peer class's static listings; empty on any failure.
PString classListing(const char* method)
{
    if (!PJNIHelper::isConnected())
        return PString();
    PJNIClass peerClass = PJNIHelper::getClass(PString(kSerialPeerClass));
    if (!peerClass.isValid())
        return PString();
    return peerClass.callStaticStringMethod(PString(method), kListSignature, PJNIHelper::getActivity());
}

} // namespace

class PSerialPortOSSpecific
{
public:
    PThreadSafeBuffer writeBuffer{kSerialReceiveCapacity};
    PJNIClassObject* peer = nullptr;
};

PSerialPortPrivate::PSerialPortPrivate(PSerialPort* owner)
    : owner(owner), receiveBuffer(kSerialReceiveCapacity), os(new PSerialPortOSSpecific)
{
}

PSerialPortPrivate::~PSerialPortPrivate()
{
    javapeer::destroy(os->peer);
    delete os;
}

PSerialPort::~PSerialPort()
{
    close();
    PJavaPeerRegistry::remove(this);
    delete d;
}

bool PSerialPort::isOpen() const
{
    return javapeer::isValid(d->os->peer) && PIODevice::isOpen();
}

bool PSerialPort::open(int flags)
{
    if (isOpen())
        return true;
    PSerialPortOSSpecific* os = d->os;
    PError error;
    try {
        if (!PJNIHelper::isConnected())
            throw serialOpenError(2, PString("JNI not connected"), __LINE__);
        // Failed as a port the peer refuses, without asking it.
        if (!isBaudRate(d->baudRate))
            throw serialOpenError(200, PString("Failed to open port. Check connection."), __LINE__);
        if ((flags & kReadBufferFlags) == kReadBufferFlags)
            d->receiveBuffer.open(kSerialBufferMode);
        if ((flags & kWriteBufferFlags) == kWriteBufferFlags)
            os->writeBuffer.open(kSerialBufferMode);
        if (!os->peer)
            os->peer = javapeer::create(kSerialPeerClass, this, PJavaPeerKind::SerialPort);
        // A peer that is no longer valid stays: the next open tests it again.
        if (!javapeer::isValid(os->peer))
            throw PJNIHelper::getLastError();

        // The page numbers stop bits 0 (one) and 2 (two); the peer takes them one higher.
        const std::string text = "portid=" + d->portId + ";speed=" + std::to_string(d->baudRate) +
                                 ";data_bits=" + std::to_string(static_cast<int>(d->charSize)) +
                                 ";stop_bits=" + std::to_string(static_cast<int>(d->stopBits) + 1) +
                                 ";parity=" + std::to_string(static_cast<int>(d->parity)) +
                                 ";flags=" + std::to_string(flags) + ";";
        if (javapeer::open(*os->peer, PString(text), kPSerialPortAndroidModule)) {
            setOpenFlags(flags);
            setOpened(true);
        } else {
            // The open call's own failure, before the next call replaces it.
            const PError callError = os->peer->lastError();
            const PString reason = javapeer::lastErrorMessage(*os->peer);
            if (reason.size() != 0)
                throw serialOpenError(2, reason, __LINE__);
            if (callError.code() != 0)
                throw callError;
            throw serialOpenError(200, PString("Failed to open port. Check connection."), __LINE__);
        }
    } catch (...) {
        error = caughtError(PString(kPSerialPortAndroidModule), PString("open"), __LINE__, PString());
    }
    if (error.code() != 0)
        setLastError(error);
    return isOpen();
}

bool PSerialPort::close()
{
    if (isOpen())
        javapeer::close(*d->os->peer);
    d->receiveBuffer.close();
    d->os->writeBuffer.close();
    setOpened(false);
    return true;
}

unsigned long PSerialPort::write(const char* data, unsigned long size)
{
    return javapeer::write(*this, d->os->peer, data, size, kPSerialPortAndroidModule, "");
}

// The peer's list: Base64 names, each followed by ";".
std::list<PString> PSerialPort::getAvailiblePorts()
{
    std::list<PString> ports;
    for (const std::string& piece : player::split(classListing("availibleDevices").toStdString(), ';'))
        ports.push_back(PString(player::base642Raw(piece)));
    return ports;
}

// The peer's description: a "Devices" root whose child elements describe one device each.
std::vector<PSerialPort::PortInfo> PSerialPort::getAvailiblePortsInfo()
{
    static const char* const keys[] = {"id", "productId", "vendorId", "manufacturerName", "productName",
                                       "serialNumber", "deviceName"};
    std::vector<PortInfo> devices;
    const PString text = classListing("availibleDevicesInfo");
    PXmlDocument document;
    if (text.size() == 0 || !document.setContent(text))
        return devices;
    const PXmlElement root = document.getElement(PString("Devices"));
    if (!root.isValid())
        return devices;
    for (PXmlElement device = root.firstChildElement(); device.isValid(); device = device.nextSiblingElement()) {
        const std::vector<PString> present = device.attributes();
        PortInfo info;
        for (const char* key : keys) {
            const PString name(key);
            const bool has = std::find(present.begin(), present.end(), name) != present.end();
            info.setValue(name, has ? device.attribute(name) : PVariant());
        }
        devices.push_back(info);
    }
    return devices;
}

extern "C" JNIEXPORT void JNICALL Java_com_brasq_piodevice_PSerialPort_PSerialPortStoreData(JNIEnv*, jobject,
                                                                                            jlong handle,
                                                                                            jbyteArray data)
{
    const PJavaPeerDelivery<PSerialPort> delivery(handle, PJavaPeerKind::SerialPort);
    if (PSerialPort* port = delivery.device())
        port->onReceive(PJNIHelper::jbyteArray2byteArray(data));
}
