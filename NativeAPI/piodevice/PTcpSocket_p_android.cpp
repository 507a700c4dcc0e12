// The TCP socket of the Android build: the application's Java class
// "com.brasq.piodevice.PTcpSocket" holds the connection, one peer from each open to its close;
// data and failures come back through its two native entries.
#include "PTcpSocket.h"

#include "PDebug.h"
#include "PSocketPeer_p_android.h"
#include "pjnihelper.h"

namespace {

const PSocketTraits kTcpTraits{PJavaPeerKind::TcpSocket, "com.brasq.piodevice.PTcpSocket", "piodevice/PTcpSocket_p_android",
                            "Failed to open tcp socket. Check connection.", "", false};

void tcpLog(const PIODevice::DebugMessageHandler& handler, const std::string& text)
{
    if (handler)
        PDebug::getInstance(handler) << text;
}

} // namespace

class PTcpSocketPrivate : public PSocketPeer
{
public:
    explicit PTcpSocketPrivate(PTcpSocket* owner) : PSocketPeer(owner, kTcpTraits) {}
};

PTcpSocket::PTcpSocket() : d(new PTcpSocketPrivate(this)) {}

PTcpSocket::PTcpSocket(const PString& address, unsigned short port) : PTcpSocket()
{
    d->address = address;
    d->port = port;
}

PTcpSocket::PTcpSocket(PTcpSocketPrivate* d) : d(d)
{
    d->owner = this;
    PJavaPeerRegistry::moveTo(d->peer, this);
}

PTcpSocket::PTcpSocket(PTcpSocket&& other) : PTcpSocket()
{
    *this = std::move(other);
}

PTcpSocket& PTcpSocket::operator=(PTcpSocket&& other)
{
    if (this == &other)
        return *this;
    close();
    delete d;
    d = other.d;
    d->owner = this;
    other.d = new PTcpSocketPrivate(&other);
    // The connection comes along: its peer delivers to this socket from now on, and the
    // connection's state lives in the device.
    PJavaPeerRegistry::moveTo(d->peer, this);
    setOpenFlags(other.openFlags());
    setLastError(other.PIODevice::getLastError());
    setOpened(other.PIODevice::isOpen());
    other.PIODevice::close();
    return *this;
}

PTcpSocket::~PTcpSocket()
{
    close();
    PJavaPeerRegistry::remove(this);
    delete d;
}

void PTcpSocket::setAddress(const PString& address)
{
    d->address = address;
}

void PTcpSocket::setPort(unsigned short port)
{
    d->port = port;
}

PString PTcpSocket::address() const
{
    return d->address;
}

unsigned short PTcpSocket::port() const
{
    return d->port;
}

bool PTcpSocket::connectToHost(const PString& address, unsigned short port, int flags)
{
    close();
    d->address = address;
    d->port = port;
    return open(flags);
}

bool PTcpSocket::open(int flags)
{
    if (isOpen())
        return true;
    setLastError(PError());
    const PError error = d->open(flags);
    if (error.code() != 0) {
        setLastError(error);
        tcpLog(debugMessageHandler(), error.toString().toStdString());
    }
    return error.code() == 0;
}

bool PTcpSocket::close()
{
    d->closeBuffers();
    if (javapeer::isValid(d->peer)) {
        javapeer::close(*d->peer);
        javapeer::destroy(d->peer);
    }
    PIODevice::close();
    return true;
}

bool PTcpSocket::isOpen() const
{
    return d->isOpen();
}

unsigned long PTcpSocket::availibleBytes() const
{
    return d->readBuffer.availibleBytes();
}

unsigned long PTcpSocket::read(char* data, unsigned long maxSize)
{
    return d->readBuffer.read(data, maxSize);
}

unsigned long PTcpSocket::peek(char* data, unsigned long maxSize)
{
    return d->readBuffer.peek(data, maxSize);
}

unsigned long PTcpSocket::write(const char* data, unsigned long size)
{
    return d->write(data, size);
}

int PTcpSocket::capabilities() const
{
    return 0;
}

bool PTcpSocket::waitForReadyRead(int msecs)
{
    return d->readBuffer.waitForReadyRead(msecs);
}

bool PTcpSocket::waitForBytesWriten(int)
{
    return true;
}

unsigned long PTcpSocket::skip(unsigned long size)
{
    return d->readBuffer.skip(size);
}

PError PTcpSocket::getLastError() const
{
    return d->lastError();
}

bool PTcpSocket::waitForConnected(int)
{
    return isOpen();
}

void PTcpSocket::onReceive(const char* data, unsigned long count)
{
    const DebugMessageHandler handler = debugMessageHandler();
    tcpLog(handler, "PTcpSocket::onReceive data size = " + std::to_string(count));
    d->readBuffer.write(data, count);
    if (callback()) {
        tcpLog(handler, "callback called");
        deliverSocketEvent(*this, PByteArray(reinterpret_cast<const unsigned char*>(data), count), "tcpsocket", "tcp", false);
    }
}

void PTcpSocket::onReceive(const PByteArray& data)
{
    const DebugMessageHandler handler = debugMessageHandler();
    tcpLog(handler, "PTcpSocket::onReceive bytearray size = " + std::to_string(data.size()));
    if (data.size() != 0)
        d->readBuffer.write(reinterpret_cast<const char*>(data.constData()), data.size());
    if (callback()) {
        tcpLog(handler, "callback called");
        deliverSocketEvent(*this, data, "tcpsocket", "tcp", true);
    }
}

void PTcpSocket::onBytesWriten(const unsigned long&) {}

void PTcpSocket::onError(const PError& error)
{
    d->onError(error);
}

extern "C" JNIEXPORT void JNICALL Java_com_brasq_piodevice_PTcpSocket_PTcpSocketStoreData(JNIEnv*, jobject,
                                                                                          jlong handle,
                                                                                          jbyteArray data)
{
    const PJavaPeerDelivery<PTcpSocket> delivery(handle, PJavaPeerKind::TcpSocket);
    if (PTcpSocket* socket = delivery.device())
        socket->onReceive(PJNIHelper::jbyteArray2byteArray(data));
}

extern "C" JNIEXPORT void JNICALL Java_com_brasq_piodevice_PTcpSocket_PTcpSocketStoreError(JNIEnv*, jobject,
                                                                                           jlong handle, jint code,
                                                                                           jstring message)
{
    const PJavaPeerDelivery<PTcpSocket> delivery(handle, PJavaPeerKind::TcpSocket);
    if (PTcpSocket* socket = delivery.device())
        socket->onError(PError(code, PJNIHelper::jstr2str(message), PString(kTcpTraits.module),
                               PString("Java_com_brasq_piodevice_PTcpSocket_PTcpSocketStoreError"), __LINE__));
}
