#pragma once

// Shared between PBluetooth's common half and its back ends.

#include "PString.h"
#include "PThreadSafeBuffer.h"

class PBluetooth;
class PBluetoothOSSpecific;

class PBluetoothPrivate
{
public:
    enum { BufferCapacity = 16 * 1024 * 1024 };

    // An empty address, two closed buffers and no platform record.
    PBluetoothPrivate();
    // Frees the platform record through the back end.
    ~PBluetoothPrivate();

    PString deviceId;
    PThreadSafeBuffer readBuffer;
    PThreadSafeBuffer writeBuffer;
    PBluetoothOSSpecific* os = nullptr; // the back end's record; null where it has none
};

// Back end: frees a platform record (null: nothing).
void deletePlatformRecord(PBluetoothOSSpecific* os);
// Back end: the record now belongs to another device; whatever delivers events for it must
// deliver them to that device from now on.
void movePlatformRecord(PBluetoothOSSpecific* os, PBluetooth* owner);
