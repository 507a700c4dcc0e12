#pragma once

#include "PBuffer.h"

class PThreadSafeBufferPrivate;

// PBuffer behind one mutex, with a condition that wakes readers on every write and close.
class PThreadSafeBuffer : public PBuffer
{
public:
    explicit PThreadSafeBuffer(unsigned long capacity = 0);
    PThreadSafeBuffer(const PByteArray& data, unsigned long capacity);
    ~PThreadSafeBuffer() override;

    // The buffer's own, under the lock (they hide the unlocked ones of PBuffer).
    void setCapasity(unsigned long capacity);
    void setData(const PByteArray& data);
    unsigned long capacity() const;
    unsigned long availibleSpace() const;

    bool open(int flags) override;
    bool close() override;
    unsigned long availibleBytes() const override;
    unsigned long read(char* data, unsigned long maxSize) override;
    unsigned long peek(char* data, unsigned long maxSize) override;
    unsigned long write(const char* data, unsigned long size) override;
    unsigned long skip(unsigned long size) override;
    bool waitForReadyRead(int msecs) override;
    bool waitForBytesWriten(int msecs) override;
    PByteArray buffer() const override;

    using PIODevice::peek;
    using PIODevice::read;
    using PIODevice::write;

private:
    PThreadSafeBufferPrivate* t;
};
