#include "PThreadSafeBuffer.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

class PThreadSafeBufferPrivate
{
public:
    mutable std::mutex mutex;
    std::condition_variable ready;
};

PThreadSafeBuffer::PThreadSafeBuffer(unsigned long capacity)
    : PBuffer(capacity), t(new PThreadSafeBufferPrivate)
{
}

PThreadSafeBuffer::PThreadSafeBuffer(const PByteArray& data, unsigned long capacity)
    : PBuffer(data, capacity), t(new PThreadSafeBufferPrivate)
{
}

PThreadSafeBuffer::~PThreadSafeBuffer()
{
    {
        std::lock_guard<std::mutex> guard(t->mutex);
        if (isOpen())
            PBuffer::close();
    }
    t->ready.notify_all();
    delete t;
}

void PThreadSafeBuffer::setCapasity(unsigned long capacity)
{
    std::lock_guard<std::mutex> guard(t->mutex);
    PBuffer::setCapasity(capacity);
}

void PThreadSafeBuffer::setData(const PByteArray& data)
{
    std::lock_guard<std::mutex> guard(t->mutex);
    PBuffer::setData(data);
}

unsigned long PThreadSafeBuffer::capacity() const
{
    std::lock_guard<std::mutex> guard(t->mutex);
    return PBuffer::capacity();
}

unsigned long PThreadSafeBuffer::availibleSpace() const
{
    std::lock_guard<std::mutex> guard(t->mutex);
    return PBuffer::availibleSpace();
}

bool PThreadSafeBuffer::open(int flags)
{
    std::lock_guard<std::mutex> guard(t->mutex);
    return PBuffer::open(flags);
}

bool PThreadSafeBuffer::close()
{
    bool closed;
    {
        std::lock_guard<std::mutex> guard(t->mutex);
        closed = PBuffer::close();
    }
    t->ready.notify_all();
    return closed;
}

unsigned long PThreadSafeBuffer::availibleBytes() const
{
    std::lock_guard<std::mutex> guard(t->mutex);
    return PBuffer::availibleBytes();
}

unsigned long PThreadSafeBuffer::read(char* data, unsigned long maxSize)
{
    std::lock_guard<std::mutex> guard(t->mutex);
    return PBuffer::read(data, maxSize);
}

unsigned long PThreadSafeBuffer::peek(char* data, unsigned long maxSize)
{
    std::lock_guard<std::mutex> guard(t->mutex);
    return PBuffer::peek(data, maxSize);
}

unsigned long PThreadSafeBuffer::skip(unsigned long size)
{
    std::lock_guard<std::mutex> guard(t->mutex);
    return PBuffer::skip(size);
}

unsigned long PThreadSafeBuffer::write(const char* data, unsigned long size)
{
    unsigned long n;
    {
        std::lock_guard<std::mutex> guard(t->mutex);
        n = PBuffer::write(data, size);
    }
    if (n)
        t->ready.notify_all();
    return n;
}

bool PThreadSafeBuffer::waitForReadyRead(int msecs)
{
    std::unique_lock<std::mutex> guard(t->mutex);
    // The unlocked size: this mutex is held and does not nest.
    if (!isOpen() || PBuffer::capacity() == 0 || !(openFlags() & ReadOnly))
        return false;
    const bool ready = unreadBytes() != 0;
    if (ready || msecs == 0)
        return ready;
    if (msecs < 0) {
        t->ready.wait(guard);
        return isOpen();
    }
    // One wait only: any wake (write, close, destruction) ends it.
    const bool woken = t->ready.wait_for(guard, std::chrono::milliseconds(msecs)) ==
                       std::cv_status::no_timeout;
    return isOpen() && woken;
}

bool PThreadSafeBuffer::waitForBytesWriten(int msecs)
{
    return waitForReadyRead(msecs);
}

PByteArray PThreadSafeBuffer::buffer() const
{
    std::lock_guard<std::mutex> guard(t->mutex);
    return PBuffer::buffer();
}
