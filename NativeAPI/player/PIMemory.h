#pragma once

// A block of memory as the variant and platform layers see it.
class PIMemory
{
public:
    virtual ~PIMemory() = default;
    virtual int mitype() const = 0;
    virtual bool isValid() const { return data() != nullptr && size() != 0; }
    virtual unsigned char* data() = 0;
    virtual const unsigned char* data() const = 0;
    virtual unsigned long size() const = 0;
    virtual const unsigned char* constData() const = 0;
};
