// The UDP socket of the Android build: the application's Java class
// "com.brasq.piodevice.PUdpSocket" holds the socket, one peer for the socket's life; data and
// failures come back through its two native entries.
#include "PUdpSocket.h"

#include "PSocketPeer_p_android.h"
#include "pjnihelper.h"

namespace {

const PSocketTraits kUdpTraits{PJavaPeerKind::UdpSocket, "com.brasq.piodevice.PUdpSocket", "piodevice/PUdpSocket_p_android",
                            "Failed to open udp socket. Check connection.", "unexpected socket error", true};
const unsigned short kDefaultPort = 5000;

} // namespace

class PUdpSocketPrivate : public PSocketPeer
{
public:
    explicit PUdpSocketPrivate(PUdpSocket* owner) : PSocketPeer(owner, kUdpTraits) { port = kDefaultPort; }
};

PUdpSocket::PUdpSocket() : d(new PUdpSocketPrivate(this)) {}

PUdpSocket::~PUdpSocket()
{
    close();
    PJavaPeerRegistry::remove(this);
    delete d;
}

void PUdpSocket::setAddress(const PString& address)
{
    d->address = address;
}

void PUdpSocket::setPort(unsigned short port)
{
    d->port = port;
}

bool PUdpSocket::bindTo(const PString& address, unsigned short port, int flags)
{
    d->address = address;
    d->port = port;
    return open(flags);
}

bool PUdpSocket::broadcast(unsigned short port, int flags)
{
    d->port = port;
    d->address = PString("BROADCAST");
    return open((flags & ~ReadWrite) | WriteOnly);
}

bool PUdpSocket::open(int flags)
{
    if (isOpen())
        return true;
    setLastError(PError());
    const PError error = d->open(flags);
    if (error.code() != 0) {
        close();
        setLastError(error);
    }
    return error.code() == 0;
}

bool PUdpSocket::close()
{
    if (javapeer::isValid(d->peer))
        javapeer::close(*d->peer);
    d->closeBuffers();
    PIODevice::close();
    return true;
}

bool PUdpSocket::isOpen() const
{
    return d->isOpen();
}

unsigned long PUdpSocket::availibleBytes() const
{
    return d->readBuffer.availibleBytes();
}

unsigned long PUdpSocket::read(char* data, unsigned long maxSize)
{
    return d->readBuffer.read(data, maxSize);
}

unsigned long PUdpSocket::peek(char* data, unsigned long maxSize)
{
    return d->readBuffer.peek(data, maxSize);
}

unsigned long PUdpSocket::write(const char* data, unsigned long size)
{
    return d->write(data, size);
}

int PUdpSocket::capabilities() const
{
    return 0;
}

bool PUdpSocket::waitForReadyRead(int msecs)
{
    return d->readBuffer.waitForReadyRead(msecs);
}

bool PUdpSocket::waitForBytesWriten(int)
{
    return isOpen();
}

unsigned long PUdpSocket::skip(unsigned long size)
{
    return d->readBuffer.skip(size);
}

PError PUdpSocket::getLastError() const
{
    return d->lastError();
}

void PUdpSocket::onReceive(const char* data, unsigned long count)
{
    d->readBuffer.write(data, count);
}

void PUdpSocket::onReceive(const PByteArray& data)
{
    onReceive(reinterpret_cast<const char*>(data.constData()), data.size());
}

void PUdpSocket::onBytesWriten(const unsigned long&) {}

void PUdpSocket::onError(const PError& error)
{
    d->onError(error);
}

extern "C" JNIEXPORT void JNICALL Java_com_brasq_piodevice_PUdpSocket_PUdpSocketStoreData(JNIEnv*, jobject,
                                                                                          jlong handle,
                                                                                          jbyteArray data)
{
    const PJavaPeerDelivery<PUdpSocket> delivery(handle, PJavaPeerKind::UdpSocket);
    PUdpSocket* socket = delivery.device();
    if (!socket)
        return;
    const PByteArray bytes = PJNIHelper::jbyteArray2byteArray(data);
    socket->onReceive(bytes);
    deliverSocketEvent(*socket, bytes, "udpsocket", "udp", false);
}

extern "C" JNIEXPORT void JNICALL Java_com_brasq_piodevice_PUdpSocket_PUdpSocketStoreError(JNIEnv*, jobject,
                                                                                           jlong handle, jint code,
                                                                                           jstring message)
{
    const PJavaPeerDelivery<PUdpSocket> delivery(handle, PJavaPeerKind::UdpSocket);
    if (PUdpSocket* socket = delivery.device())
        socket->onError(PError(code, PJNIHelper::jstr2str(message), PString(kUdpTraits.module),
                               PString("Java_com_brasq_piodevice_PUdpSocket_PUdpSocketStoreError"), __LINE__));
}
