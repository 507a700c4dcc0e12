#pragma once

#include "PByteArray.h"
#include "PIODevice.h"

class PBufferPrivate;

// A device over a byte array in memory. Linear, not circular: space is regained only when
// both positions return to 0 (flag 0x20000 does that once everything written was read).
class PBuffer : public PIODevice
{
public:
    enum { ResetWhenDrained = 0x20000 };

    explicit PBuffer(unsigned long capacity = 0);
    PBuffer(const PByteArray& data, unsigned long capacity);
    ~PBuffer() override;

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
    int capabilities() const override;
    unsigned long skip(unsigned long size) override;

    using PIODevice::peek;
    using PIODevice::read;
    using PIODevice::write;

    // The first availibleBytes() bytes of the storage while open, else what it held when closed.
    virtual PByteArray buffer() const;

protected:
    // The unlocked count; the buffer's own operations use it, never the virtual one, so that
    // a locking subclass does not re-enter its lock.
    unsigned long unreadBytes() const;

private:
    void applyResetRule();

    PBufferPrivate* b;
};
