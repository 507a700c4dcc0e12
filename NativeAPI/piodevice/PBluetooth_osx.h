#pragma once

// The macOS back end's channel delegates and the clock of its service wait (Objective-C++).

#include <Foundation/Foundation.h>
#include <IOBluetooth/IOBluetooth.h>

class PBluetooth;

// Hands what arrives on the RFCOMM channel to the owner's data callback as a device event, and
// failed writes to its error callback. Properties assign without retaining.
@interface PBluetoothRFCOMMChannelDelegate : NSObject <IOBluetoothRFCOMMChannelDelegate>
{
    IOBluetoothRFCOMMChannel* _m_chanel;
    PBluetooth* _m_owner;
    int _m_obexError;
}
@property (atomic, assign) IOBluetoothRFCOMMChannel* m_chanel;
@property (nonatomic, assign) PBluetooth* m_owner;
@property (nonatomic, assign) int m_obexError;

- (void)setOwner:(PBluetooth*)owner;
- (void)rfcommChannelData:(IOBluetoothRFCOMMChannel*)channel data:(void*)data length:(size_t)length;
- (void)rfcommChannelOpenComplete:(IOBluetoothRFCOMMChannel*)channel status:(IOReturn)status;
- (void)rfcommChannelClosed:(IOBluetoothRFCOMMChannel*)channel;
- (void)rfcommChannelControlSignalsChanged:(IOBluetoothRFCOMMChannel*)channel;
- (void)rfcommChannelFlowControlChanged:(IOBluetoothRFCOMMChannel*)channel;
- (void)rfcommChannelWriteComplete:(IOBluetoothRFCOMMChannel*)channel
                            refcon:(void*)refcon
                            status:(IOReturn)status;
- (void)rfcommChannelQueueSpaceAvailable:(IOBluetoothRFCOMMChannel*)channel;
- (IOBluetoothRFCOMMChannel*)rfcommChannelChanel;
- (void)transportConnectionSelector:(id)selector status:(int)status;
@end

// The same for the L2CAP channel, which the back end opens without an owner.
@interface PBluetoothL2CAPChannelDelegate : NSObject <IOBluetoothL2CAPChannelDelegate>
{
    PBluetooth* _m_owner;
    int _m_obexError;
}
@property (nonatomic, assign) PBluetooth* m_owner;
@property (nonatomic, assign) int m_obexError;

- (void)setOwner:(PBluetooth*)owner;
- (void)l2capChannelData:(IOBluetoothL2CAPChannel*)channel data:(void*)data length:(size_t)length;
- (void)l2capChannelOpenComplete:(IOBluetoothL2CAPChannel*)channel status:(IOReturn)status;
- (void)l2capChannelClosed:(IOBluetoothL2CAPChannel*)channel;
- (void)l2capChannelReconfigured:(IOBluetoothL2CAPChannel*)channel;
- (void)l2capChannelWriteComplete:(IOBluetoothL2CAPChannel*)channel
                           refcon:(void*)refcon
                           status:(IOReturn)status;
- (void)l2capChannelQueueSpaceAvailable:(IOBluetoothL2CAPChannel*)channel;
- (void)transportConnectionSelector:(id)selector status:(int)status;
@end

// The service wait reads the time and sleeps through this pair, so that tests can run its
// 60 seconds on a virtual clock.
struct PBluetoothWaitClock
{
    unsigned long long (*now)(); // milliseconds on a monotonic clock
    void (*sleep)(int milliseconds);
};
// Replaces the clock of the waits that start from now on; answers the previous one.
PBluetoothWaitClock setPBluetoothWaitClock(const PBluetoothWaitClock& clock);
