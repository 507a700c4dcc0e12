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

// Devices by the handle their peers were given (the device's address). A peer may still call a
// native entry while its device is closed or destroyed; the entry finds no device then.
class PJavaPeerRegistry
{
public:
    PJavaPeerRegistry() = delete;

    static void add(const void* device, PJavaPeerKind kind);
    // After this no new delivery reaches the device; deliveries in progress end first (those of
    // the calling thread excepted).
    static void remove(const void* device);
};

namespace javapeer {
namespace detail {
bool beginDelivery(const void* device, PJavaPeerKind kind);
void endDelivery(const void* device);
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
    Device* m_device = nullptr;
};

namespace javapeer {

// A new peer of the class for the device, given the Activity and the device's address as its
// handle; null when the bridge cannot make one (its last error
// says why).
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
PJavaPeerDelivery<Device>::PJavaPeerDelivery(jlong handle, PJavaPeerKind kind)
{
    const void* device = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(handle));
    if (handle != 0 && javapeer::detail::beginDelivery(device, kind))
        m_device = static_cast<Device*>(const_cast<void*>(device));
}

template <class Device>
PJavaPeerDelivery<Device>::~PJavaPeerDelivery()
{
    if (m_device)
        javapeer::detail::endDelivery(m_device);
}
