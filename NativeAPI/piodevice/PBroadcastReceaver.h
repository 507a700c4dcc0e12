#pragma once

#include <set>

#include "PIOCustomDevice.h"
#include "PSharedDataPtr.h"
#include "PString.h"

class PBroadcastDataFieldPrivate;
class PBroadcastReceaverPrivate;

// One intent extra the receiver asks its peer for: its key and its value type. Fields are
// ordered and equal by name alone.
class PBroadcastDataField
{
public:
    // Low 16 bits: the element type; Array added: an array of it.
    enum Type { Void = 0, Bool, Byte, Char, Short, Int, Long, Float, Double, String, Array = 0x10000 };

    PBroadcastDataField();
    PBroadcastDataField(const PString& name, int type);
    PBroadcastDataField(const PBroadcastDataField& other);
    PBroadcastDataField& operator=(const PBroadcastDataField& other);
    ~PBroadcastDataField();

    PString name() const;
    int type() const;

    bool operator<(const PBroadcastDataField& other) const;
    bool operator==(const PBroadcastDataField& other) const;

    // "string" for 9, "byte[]" for 0x10002; empty for an unknown element type.
    static PString typeName(int type);

private:
    PSharedDataPtr<PBroadcastDataFieldPrivate> d;
};

// Scanners that hand their data to other applications as broadcast intents (Android): the Java
// peer of the application listens for one action (and category) and hands over one extra of
// each intent. Every delivery is one data event on the peer's thread; nothing is buffered.
// Parameter: "Suffix", appended by the string entry unless the data already ends with it.
class PBroadcastReceaver : public PIOCustomDevice
{
public:
    PBroadcastReceaver();
    explicit PBroadcastReceaver(const PString& signalName);
    ~PBroadcastReceaver() override;

    // Read by the next open; an open receiver is not changed.
    void setSignalName(const PString& name);
    void setSignalCategoryName(const PString& name);
    void setFieldsDesc(const std::set<PBroadcastDataField>& fields);

    bool open(int flags) override;
    bool close() override;
    bool isOpen() const override;
    // Nothing can be read or written: the data comes only as events.
    unsigned long availibleBytes() const override;
    unsigned long read(char* data, unsigned long maxSize) override;
    unsigned long peek(char* data, unsigned long maxSize) override;
    unsigned long write(const char* data, unsigned long size) override;
    int capabilities() const override;

    using PIODevice::peek;
    using PIODevice::read;
    using PIODevice::write;

private:
    PBroadcastReceaverPrivate* d;
};
