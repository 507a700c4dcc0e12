// The Bluetooth back end of the Android build: the application's Java class
// "com.brasq.piodevice.PBluetooth" connects, one peer from each open to its close, and received
// chunks come back through PBluetoothDataSend on the peer's threads.
#include "PBluetooth.h"

#include "PBluetoothPrivate.h"
#include "PDebug.h"
#include "PJavaPeer_p_android.h"
#include "pbase64.h"
#include "pconversion.h"
#include "pjnihelper.h"

namespace {

const char* const kPBluetoothAndroidModule = "piodevice/PBluetooth_android";
const char* const kBluetoothPeerClass = "com.brasq.piodevice.PBluetooth";
const int kBluetoothBufferMode = 0x30003;

PError bluetoothError(int code, const char* message, const char* method, int line)
{
    return PError(code, PString(message), PString(kPBluetoothAndroidModule), PString(method), line);
}

PString decoded(const std::string& base64)
{
    return PString(player::base642Raw(base64));
}

// Devices separated by ";", each of "#"-separated fields "key:Base64 value".
std::vector<PBluetoothDeviceInfo> parseDeviceList(const PString& text)
{
    // Each piece between ';' becomes one entry, pushed even when none of its fields is usable. A
    // field counts only when ':' splits it into exactly two parts, and only the keys "address" and
    // "info" are kept.
    std::vector<PBluetoothDeviceInfo> devices;
    for (const std::string& piece : player::split(text.toStdString(), ';')) {
        PBluetoothDeviceInfo device;
        for (const std::string& field : player::split(piece, '#')) {
            const std::vector<std::string> parts = player::split(field, ':');
            if (parts.size() != 2)
                continue;
            if (parts[0] == "address") {
                device.setValue(PString("address"), PVariant(decoded(parts[1])));
            } else if (parts[0] == "info") {
                const PString info = decoded(parts[1]);
                device.setValue(PString("info"), PVariant(info));
                // "Scanner [SPP]" names the device Scanner.
                const int bracket = info.find(PString("["));
                // For "Scanner [SPP]" the bracket is at 8, so the first 8 characters, "Scanner ",
                // trimmed give the name; a bracket at position 0 leaves "name" unset.
                if (bracket > 0)
                    device.setValue(PString("name"), PVariant(info.substr(0, static_cast<unsigned long>(bracket)).trimed()));
            }
        }
        devices.push_back(device);
    }
    return devices;
}

} // namespace

// The Java peer of this device, null until the first open creates it.
class PBluetoothOSSpecific
{
public:
    PJNIClassObject* peer = nullptr;
};

void deletePlatformRecord(PBluetoothOSSpecific* os)
{
    if (!os)
        return;
    // close releases only a valid peer; one the bridge dropped still holds its handle object.
    javapeer::destroy(os->peer);
    delete os;
}

void movePlatformRecord(PBluetoothOSSpecific* os, PBluetooth* owner)
{
    // The connection comes along: its peer delivers to the device that holds it now.
    if (os)
        PJavaPeerRegistry::moveTo(os->peer, owner);
}

PBluetooth::PBluetooth() : d(new PBluetoothPrivate) {}

PBluetooth::PBluetooth(const PString& address) : PBluetooth()
{
    setDeviceId(address);
}

// Closes first, so the peer and both buffers are shut. It then leaves the peer registry so later
// deliveries no longer find this device, and only then frees the private part, whose destructor
// frees the record.
PBluetooth::~PBluetooth()
{
    close();
    PJavaPeerRegistry::remove(this);
    delete d;
}

// Already open answers true at once; otherwise JNI and a non-empty address must hold. The record
// and its peer are made by the first open and reused by later ones. Address X with flags 3 sends
// the peer "address=X;flags=3;".
bool PBluetooth::open(int flags)
{
    if (isOpen())
        return true;
    PError error;
    try {
        if (!PJNIHelper::isConnected())
            throw bluetoothError(2, "JNI not connected", "open", __LINE__);
        if (d->deviceId.size() == 0)
            throw bluetoothError(2, "no device address set", "open", __LINE__);
        // Open from here on, whatever the peer answers.
        if (flags & ReadOnly)
            d->readBuffer.open(kBluetoothBufferMode);
        if (flags & WriteOnly)
            d->writeBuffer.open(kBluetoothBufferMode);
        if (!d->os)
            d->os = new PBluetoothOSSpecific;
        if (!d->os->peer)
            d->os->peer = javapeer::create(kBluetoothPeerClass, this, PJavaPeerKind::Bluetooth);
        // A peer that could not be created, or is no longer valid, ends the open with the JNI
        // helper's last error.
        if (!javapeer::isValid(d->os->peer))
            throw PJNIHelper::getLastError();
        const PString text = PString("address=") + d->deviceId + PString(";flags=" + std::to_string(flags) + ";");
        if (javapeer::open(*d->os->peer, text, kPBluetoothAndroidModule)) {
            setOpenFlags(flags);
            setOpened(true);
        } else {
            // The refusal's account comes from getLastError; only when it has code 0 does the
            // generic code 200 replace it.
            PError refused = getLastError();
            if (refused.code() == 0)
                refused = bluetoothError(200, "Failed to open bluetooth device. Check connection.", "open", __LINE__);
            throw refused;
        }
    } catch (...) {
        // Every throw above lands here, and caughtError turns it into the error that is stored and
        // decides the result.
        error = caughtError(PString(kPBluetoothAndroidModule), PString("open"), __LINE__, PString("Unexpected error"));
    }
    if (error.code() != 0)
        setLastError(error);
    return error.code() == 0;
}

// Always answers true. The peer is closed and destroyed only when valid, while the buffers and the
// open flag are reset in every case.
bool PBluetooth::close()
{
    if (d->os && javapeer::isValid(d->os->peer)) {
        javapeer::close(*d->os->peer);
        javapeer::destroy(d->os->peer);
    }
    d->readBuffer.close();
    d->writeBuffer.close();
    setOpened(false);
    return true;
}

// The cheap checks come first; only with a record, a valid peer and the base open flag does it ask
// the Java peer, costing one JNI call per check.
bool PBluetooth::isOpen() const
{
    if (!d->os || !javapeer::isValid(d->os->peer) || !PIODevice::isOpen())
        return false;
    return d->os->peer->callBooleanMethod(PString("isOpen"), "()Z");
}

// Consulted in order: the stored error, a missing record or peer (code 2), the peer's message text
// (code 2), then the peer's own error.
PError PBluetooth::getLastError() const
{
    const PError stored = PIODevice::getLastError();
    if (stored.code() != 0)
        return stored;
    if (!d->os || !d->os->peer)
        return bluetoothError(2, "Current object is invalid", "getLastError", __LINE__);
    const PString reason = javapeer::lastErrorMessage(*d->os->peer);
    if (reason.size() != 0)
        return PError(2, reason, PString(kPBluetoothAndroidModule), PString("getLastError"), __LINE__);
    return d->os->peer->lastError();
}

unsigned long PBluetooth::write(const char* data, unsigned long size)
{
    return javapeer::write(*this, d->os ? d->os->peer : nullptr, data, size, kPBluetoothAndroidModule, "Unexpected error");
}

std::vector<PBluetoothDeviceInfo> PBluetooth::availibleDevices()
{
    PJNIClass peerClass = PJNIHelper::getClass(PString(kBluetoothPeerClass));
    if (!peerClass.isValid())
        return {};
    // Older peers list without the Activity.
    const char* const withActivity = "(Landroid/app/Activity;)Ljava/lang/String;";
    // The Activity variant is used whenever the class declares it.
    const PString text =
        peerClass.hasMethod(PString("availibleDevicesEx"), withActivity)
            ? peerClass.callStaticStringMethod(PString("availibleDevicesEx"), withActivity, PJNIHelper::getActivity())
            : peerClass.callStaticStringMethod(PString("availibleDevices"), "()Ljava/lang/String;");
    return parseDeviceList(text);
}

// The handle is the one the peer was created with; the delivery object resolves it to a live
// Bluetooth device, or to null, which drops the chunk.
extern "C" JNIEXPORT void JNICALL Java_com_brasq_piodevice_PBluetooth_PBluetoothDataSend(JNIEnv*, jobject,
                                                                                        jlong handle,
                                                                                        jbyteArray data)
{
    const PJavaPeerDelivery<PBluetooth> delivery(handle, PJavaPeerKind::Bluetooth);
    PBluetooth* device = delivery.device();
    if (!device)
        return;
    const PByteArray bytes = PJNIHelper::jbyteArray2byteArray(data);
    // Only with a debug handler set: the size and Base64 form, then the raw bytes as text.
    if (const PIODevice::DebugMessageHandler log = device->debugMessageHandler()) {
        const std::string raw(reinterpret_cast<const char*>(bytes.constData()), bytes.size());
        PDebug::getInstance(log) << "obtained data size: " + std::to_string(bytes.size()) +
                                        "; base64:" + player::raw2Base64(raw);
        PDebug::getInstance(log) << "data obtained: " + raw;
    }
    device->onReceive(bytes);
}
