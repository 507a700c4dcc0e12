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

// Devices by the handle their peers were given: a number of the process's own, never 0 and
// never given twice, so that a late delivery from the peer of a destroyed device cannot reach
// another device that took its address. A peer may still call a native entry while its device
// is closed or destroyed; the entry finds no device then.
class PJavaPeerRegistry
{
public:
    PJavaPeerRegistry() = delete;

    // Gives the device its handle; nothing for a device registered already.
    static void add(const void* device, PJavaPeerKind kind);
    // After this no new delivery reaches the device; deliveries in progress end first (those of
    // the calling thread excepted).
    static void remove(const void* device);
    // The handle for the device's peers; 0 for a device not registered.
    static jlong handle(const void* device);
    // For a device taking over another's peer: each device answers to the other's handle.
    static void exchange(const void* device, const void* other);
};

namespace javapeer {
namespace detail {
// The device the handle names while it is live and of the kind, counted as in delivery; null
// otherwise.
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

// A new peer of the class for the device, given the Activity and the device's handle; null when
// the bridge cannot make one (its last error says why).
PJNIClassObject* create(const char* className, const void* device);
bool isValid(const PJNIClassObject* peer);
// Destroys the peer through the bridge and clears the pointer; nothing for null.
void destroy(PJNIClassObject*& peer);

// The peer's open with the open string; throws code 2 "JNI is not availble" with the module and
// method "open" when the calling thread has no Java environment.
bool open(PJNIClassObject& peer, const PString& openString, const char* module);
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
