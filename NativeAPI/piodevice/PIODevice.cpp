#include "PIODevice.h"

#include <atomic>
#include <mutex>

class PIODevicePrivate
{
public:
    std::atomic<bool> opened{false};
    std::atomic<int> openFlags{0};
    PError lastError;
    PIODevice::Callback callback;
    PIODevice::ErrorCallback errorCallback;
    PIODevice::DebugMessageHandler debugMessageHandler;
    std::mutex exclusiveMutex;
    // Background threads store errors and read the callbacks while the owner may set them.
    mutable std::mutex stateMutex;
};

PIODevice::PIODevice() : d(new PIODevicePrivate) {}

PIODevice::~PIODevice()
{
    delete d;
}

bool PIODevice::open(int flags)
{
    d->openFlags = flags;
    d->opened = true;
    return isOpen();
}

bool PIODevice::close()
{
    d->opened = false;
    return true;
}

bool PIODevice::isOpen() const
{
    return d->opened;
}

bool PIODevice::waitForReadyRead(int)
{
    return false;
}

bool PIODevice::waitForBytesWriten(int)
{
    return false;
}

unsigned long PIODevice::skip(unsigned long)
{
    return 0;
}

PError PIODevice::getLastError() const
{
    std::lock_guard<std::mutex> lock(d->stateMutex);
    return d->lastError;
}

int PIODevice::openFlags() const
{
    return d->openFlags;
}

PByteArray PIODevice::readAll()
{
    return read(availibleBytes());
}

PByteArray PIODevice::read(unsigned long size)
{
    if (size == 0)
        return PByteArray();
    PByteArray result(size);
    read(reinterpret_cast<char*>(result.data()), size);
    return result;
}

PByteArray PIODevice::peek(unsigned long size)
{
    if (size == 0)
        return PByteArray();
    PByteArray result(size);
    peek(reinterpret_cast<char*>(result.data()), size);
    return result;
}

unsigned long PIODevice::write(const PByteArray& data)
{
    if (data.size() == 0)
        return 0;
    return write(reinterpret_cast<const char*>(data.constData()), data.size());
}

void PIODevice::setLastError(const PError& error)
{
    std::lock_guard<std::mutex> lock(d->stateMutex);
    d->lastError = error;
}

void PIODevice::setCallback(const Callback& callback)
{
    std::lock_guard<std::mutex> lock(d->stateMutex);
    d->callback = callback;
}

PIODevice::Callback PIODevice::callback() const
{
    std::lock_guard<std::mutex> lock(d->stateMutex);
    return d->callback;
}

void PIODevice::setErrorCallback(const ErrorCallback& callback)
{
    std::lock_guard<std::mutex> lock(d->stateMutex);
    d->errorCallback = callback;
}

PIODevice::ErrorCallback PIODevice::errorCallback() const
{
    std::lock_guard<std::mutex> lock(d->stateMutex);
    return d->errorCallback;
}

void PIODevice::setDebugMessageHandler(const DebugMessageHandler& handler)
{
    std::lock_guard<std::mutex> lock(d->stateMutex);
    d->debugMessageHandler = handler;
}

PIODevice::DebugMessageHandler PIODevice::debugMessageHandler() const
{
    std::lock_guard<std::mutex> lock(d->stateMutex);
    return d->debugMessageHandler;
}

void PIODevice::exclusiveCallBegin()
{
    d->exclusiveMutex.lock();
}

void PIODevice::exclusiveCallEnd()
{
    d->exclusiveMutex.unlock();
}

void PIODevice::setOpened(bool opened)
{
    d->opened = opened;
}

void PIODevice::setOpenFlags(int flags)
{
    d->openFlags = flags;
}
