/*
 * A fixed-size byte array with separate read and write positions works as an in-memory device.
 * Writes append at the write position until the capacity is full. Reads consume from the read
 * position, and space that was read is regained only when ResetWhenDrained returns both positions
 * to 0. Close records how far the array was filled, so that a read-only open later exposes exactly
 * those bytes.
 */
#include "PBuffer.h"

#include <algorithm>
#include <cstring>

// The invariant is readPos <= writePos <= storage.size(), and savedFill never exceeds
// storage.size().
class PBufferPrivate
{
public:
    PByteArray storage;
    unsigned long readPos = 0;
    unsigned long writePos = 0;
    unsigned long savedFill = 0;
};

namespace {

// The bytes cut or extended to `capacity` (extension bytes are those of a new array).
PByteArray fitted(const PByteArray& bytes, unsigned long capacity)
{
    // With 5 bytes and capacity 3, the first 3 are kept. With capacity 8, all 5 are copied into a
    // new 8-byte array.
    const unsigned long had = bytes.size();
    if (had == capacity)
        return bytes;
    PByteArray result(capacity);
    if (capacity && had)
        std::memcpy(result.data(), bytes.constData(), std::min(had, capacity));
    return result;
}

} // namespace

PBuffer::PBuffer(unsigned long capacity) : b(new PBufferPrivate)
{
    setCapasity(capacity);
}

PBuffer::PBuffer(const PByteArray& data, unsigned long capacity) : b(new PBufferPrivate)
{
    b->storage = fitted(data, capacity);
    // Data of 10 bytes with capacity 4 keeps the first 4 and saves a fill of 4, ready for a
    // read-only open.
    b->savedFill = std::min<unsigned long>(data.size(), capacity);
}

PBuffer::~PBuffer()
{
    delete b;
}

void PBuffer::setCapasity(unsigned long capacity)
{
    const unsigned long old = b->storage.size();
    if (capacity == old)
        return;
    b->storage = fitted(b->storage, capacity);
    // Growing keeps the positions as they are; shrinking clamps them so that the invariant holds.
    if (capacity < old) {
        b->readPos = std::min(b->readPos, capacity);
        b->writePos = std::min(b->writePos, capacity);
        // The fill a later open restores must fit the storage too.
        b->savedFill = std::min(b->savedFill, capacity);
    }
}

void PBuffer::setData(const PByteArray& data)
{
    const unsigned long capacity = b->storage.size();
    b->storage = fitted(data, capacity);
    // The positions drop to 0 even while open, so the new bytes become readable only after a later
    // read-only open exposes the saved fill.
    b->readPos = 0;
    b->writePos = 0;
    b->savedFill = std::min<unsigned long>(data.size(), capacity);
}

unsigned long PBuffer::capacity() const
{
    return b->storage.size();
}

unsigned long PBuffer::availibleSpace() const
{
    // Only the tail past the write position counts; bytes already read are not regained here.
    return isOpen() ? capacity() - b->writePos : 0;
}

bool PBuffer::open(int flags)
{
    b->readPos = 0;
    if (flags & WriteOnly) {
        b->writePos = 0;
        b->savedFill = 0;
    } else {
        // Opened only for reading: expose what it held when last closed, or everything.
        b->writePos = b->savedFill ? b->savedFill : capacity();
    }
    return PIODevice::open(flags);
}

bool PBuffer::close()
{
    if (!isOpen())
        return false;
    // The write position is saved, not the unread count, so bytes already read become readable
    // again after a read-only reopen.
    b->savedFill = b->writePos;
    b->readPos = 0;
    b->writePos = 0;
    return PIODevice::close();
}

unsigned long PBuffer::unreadBytes() const
{
    return isOpen() ? b->writePos - b->readPos : 0;
}

unsigned long PBuffer::availibleBytes() const
{
    return unreadBytes();
}

void PBuffer::applyResetRule()
{
    // With capacity 8, writing 8 bytes and then reading 8 moves both positions back to 0, so
    // availibleSpace is 8 again.
    if ((openFlags() & ResetWhenDrained) && (!isOpen() || b->readPos == b->writePos)) {
        b->readPos = 0;
        b->writePos = 0;
    }
}

unsigned long PBuffer::read(char* data, unsigned long maxSize)
{
    if (!isOpen() || !(openFlags() & ReadOnly))
        return 0;
    const unsigned long n = std::min(maxSize, unreadBytes());
    if (n == 0)
        return 0;
    std::memcpy(data, b->storage.constData() + b->readPos, n);
    b->readPos += n;
    applyResetRule();
    return n;
}

unsigned long PBuffer::skip(unsigned long size)
{
    // No flag check is needed: a closed buffer has 0 unread bytes, so nothing is skipped.
    const unsigned long n = std::min(size, unreadBytes());
    b->readPos += n;
    applyResetRule();
    return n;
}

unsigned long PBuffer::peek(char* data, unsigned long maxSize)
{
    if (!isOpen() || !(openFlags() & ReadOnly))
        return 0;
    const unsigned long n = std::min(maxSize, unreadBytes());
    if (n)
        std::memcpy(data, b->storage.constData() + b->readPos, n);
    return n;
}

unsigned long PBuffer::write(const char* data, unsigned long size)
{
    if (!isOpen() || !(openFlags() & WriteOnly))
        return 0;
    // A write is cut to the remaining space: writing 5 at position 6 of 8 stores 2 and answers 2.
    const unsigned long n = std::min(size, capacity() - b->writePos);
    if (n == 0)
        return 0;
    std::memcpy(b->storage.data() + b->writePos, data, n);
    b->writePos += n;
    return n;
}

int PBuffer::capabilities() const
{
    return 0;
}

PByteArray PBuffer::buffer() const
{
    const unsigned long n = isOpen() ? unreadBytes() : b->savedFill;
    return PByteArray(b->storage.constData(), n);
}
