#include "PSocketPeer_p_android.h"

#include "PIODeviceEvent.h"
#include "pjnihelper.h"

namespace {

const int kSocketBufferMode = 0x30003;
const int kSocketDefaultTimeout = 5000;

} // namespace

PSocketPeer::PSocketPeer(PIOCustomDevice* owner, const PSocketTraits& traits)
    : owner(owner), traits(traits), readBuffer(BufferCapacity), writeBuffer(BufferCapacity)
{
}

PSocketPeer::~PSocketPeer()
{
    javapeer::destroy(peer);
}

PError PSocketPeer::open(int mode)
{
    const auto fail = [this](int code, const char* message, int line) {
        return PError(code, PString(message), PString(traits.module), PString("open"), line);
    };
    try {
        const bool connected = PJNIHelper::isConnected();
        if (traits.addressFirst && address.size() == 0)
            throw fail(2, "no device address set", __LINE__);
        if (!connected)
            throw fail(2, "JNI not connected", __LINE__);
        if (address.size() == 0)
            throw fail(2, "no device address set", __LINE__);
        if (mode & PIODevice::ReadOnly)
            readBuffer.open(kSocketBufferMode);
        if (mode & PIODevice::WriteOnly)
            writeBuffer.open(kSocketBufferMode);
        if (!peer)
            peer = javapeer::create(traits.peerClass, owner, traits.kind);
        if (!javapeer::isValid(peer))
            throw PJNIHelper::getLastError();
        const PString text = PString("timeout=") + owner->parameter(PString("timeout"), PVariant(kSocketDefaultTimeout)).toPString() +
                             PString(";address=") + address +
                             PString(";port=" + std::to_string(port) + ";flags=" + std::to_string(mode) + ";");
        if (!javapeer::open(*peer, text, traits.module)) {
            const PError reason = owner->getLastError();
            if (reason.code() != 0)
                throw reason;
            throw fail(200, traits.refusedText, __LINE__);
        }
        owner->PIODevice::open(mode);
        return PError();
    } catch (...) {
        return caughtError(PString(traits.module), PString("open"), __LINE__, PString(traits.unexpectedText));
    }
}

bool PSocketPeer::isOpen() const
{
    return javapeer::isValid(peer) && owner->PIODevice::isOpen() && (readBuffer.isOpen() || writeBuffer.isOpen()) &&
           owner->PIODevice::getLastError().code() == 0;
}

PError PSocketPeer::lastError() const
{
    const PError stored = owner->PIODevice::getLastError();
    if (stored.code() != 0 || !peer)
        return stored;
    const PString reason = javapeer::lastErrorMessage(*peer);
    if (reason.size() != 0)
        return PError(2, reason, PString(traits.module), PString("getLastError"), __LINE__);
    return peer->lastError();
}

void PSocketPeer::closeBuffers()
{
    readBuffer.close();
    writeBuffer.close();
}

void PSocketPeer::onError(const PError& error)
{
    if (const PIODevice::ErrorCallback report = owner->errorCallback())
        report(error);
    owner->exclusiveCallBegin();
    // Stored first: a reader that the closing buffers wake finds the reason.
    owner->setLastError(error);
    owner->PIODevice::close();
    closeBuffers();
    owner->exclusiveCallEnd();
}

unsigned long PSocketPeer::write(const char* data, unsigned long size)
{
    return javapeer::write(*owner, peer, data, size, traits.module, "");
}

void deliverSocketEvent(const PIODevice& socket, const PByteArray& data, const char* id, const char* type,
                        bool plainEvent)
{
    const PIODevice::Callback callback = socket.callback();
    if (!callback)
        return;
    PEvent plain(0);
    PIODeviceEvent device;
    PEvent& event = plainEvent ? plain : static_cast<PEvent&>(device);
    event.setValue(PString("id"), PVariant(id));
    event.setValue(PString("type"), PVariant(type));
    event.setValue(PString("state"), PVariant(0));
    event.setValue(PString("keyboard_input"), PVariant(PByteArray()));
    event.setValue(PString("input"), PVariant(data));
    callback(&event);
}
