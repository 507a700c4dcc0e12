#pragma once
// What the devices of the Android build that a Java peer of the hosting application serves have
// in common: the peer's construction and calls, and the registry through which the peer's
// native entries reach the device.

#include <jni.h>

#include <cstdint>

#include "PString.h"

class PIODevice;
class PJNIClassObject;

// The classes whose devices a peer may name by handle.
enum class PJavaPeerKind { SerialPort, Bluetooth, BroadcastReceiver, TcpSocket, UdpSocket };

// Devices by the handles of their peers. Each peer gets a handle of its own when it is made: a
// number of the process's own, never 0 and never given twice, so that a late delivery from a
// peer that was closed or replaced, or whose device is gone, reaches nothing, least of all a
// device built in its device's place or the same device opened again with a new peer. A peer may
// still call a native entry after its close; the entry finds no device then.
class PJavaPeerRegistry
{
public:
    PJavaPeerRegistry() = delete;

    // A new handle from the counter all peers draw from (the keyboard's peer too).
    static jlong newHandle();
    // After this no new delivery reaches the device; deliveries in progress end first (those of
    // the calling thread excepted).
    static void remove(const void* device);
    // The handle of the device's peer; 0 for a device without one.
    static jlong handle(const void* device);
    // The peer's deliveries reach the device from now on (a device that took over another's).
    static void moveTo(const PJNIClassObject* peer, const void* device);
};

namespace javapeer {
namespace detail {
// The device the handle names while its peer is open and the device of the kind, counted as in
// delivery; null otherwise.
const void* beginDelivery(jlong handle, PJavaPeerKind kind);
void endDelivery(jlong handle);
} // namespace detail
} // namespace javapeer

// One delivery of a native entry: holds the device the handle names for its length.
template <class Device>
class PJavaPeerDelivery
{
public:
    PJavaPeerDelivery(jlong handle, PJavaPeerKind kind);
    ~PJavaPeerDelivery();
    PJavaPeerDelivery(const PJavaPeerDelivery&) = delete;
    PJavaPeerDelivery& operator=(const PJavaPeerDelivery&) = delete;

    // Null when the handle names no live device of the kind.
    Device* device() const { return m_device; }

private:
    jlong m_handle;
    Device* m_device = nullptr;
};

namespace javapeer {

// A new peer of the class for the device, given the Activity and a new handle; null when the
// bridge cannot make one (its last error says why).
PJNIClassObject* create(const char* className, const void* device, PJavaPeerKind kind);
bool isValid(const PJNIClassObject* peer);
// Destroys the peer through the bridge and clears the pointer; nothing for null. Its handle
// reaches nothing any more, once deliveries in progress (other than the caller's) ended.
void destroy(PJNIClassObject*& peer);

// The peer's open with the open string; throws code 2 "JNI is not availble" with the module and
// method "open" when the calling thread has no Java environment. The peer's handle reaches its
// device again from before the call.
bool open(PJNIClassObject& peer, const PString& openString, const char* module);
// From here until the next open the peer's handle reaches nothing; deliveries in progress (other
// than the caller's) end before the peer is told.
void close(PJNIClassObject& peer);
// The text of the peer's last failure, empty when it has none.
PString lastErrorMessage(PJNIClassObject& peer);

// write of a peer device: the byte count when the peer took the bytes, else 0. Failures
// ("device not opened", no Java environment, a throw, for which otherText stands when it is no
// standard exception) become the device's last error.
unsigned long write(PIODevice& device, PJNIClassObject* peer, const char* data, unsigned long size,
                    const char* module, const char* otherText);

} // namespace javapeer

template <class Device>
PJavaPeerDelivery<Device>::PJavaPeerDelivery(jlong handle, PJavaPeerKind kind) : m_handle(handle)
{
    m_device = static_cast<Device*>(const_cast<void*>(javapeer::detail::beginDelivery(handle, kind)));
}

template <class Device>
PJavaPeerDelivery<Device>::~PJavaPeerDelivery()
{
    if (m_device)
        javapeer::detail::endDelivery(m_handle);
}
