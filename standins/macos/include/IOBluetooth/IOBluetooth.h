#ifndef KESTRUNE_STANDIN_IOBLUETOOTH_H
#define KESTRUNE_STANDIN_IOBLUETOOTH_H

// Stand-in for the IOBluetooth framework (with CoreBluetooth's CBUUID, which it brings along):
// the devices, service records and channels the macOS Bluetooth back end talks to. The devices
// are those IOBluetoothStandIn.h describes; nothing reaches a radio.

#include <Foundation/Foundation.h>

#include <stdint.h>

typedef int IOReturn;
enum { kIOReturnSuccess = 0 };

typedef uint8_t BluetoothRFCOMMChannelID;
typedef uint16_t BluetoothRFCOMMMTU;
typedef uint16_t BluetoothL2CAPPSM;

@class IOBluetoothL2CAPChannel;
@class IOBluetoothRFCOMMChannel;

@protocol IOBluetoothRFCOMMChannelDelegate
@optional
- (void)rfcommChannelData:(IOBluetoothRFCOMMChannel*)channel data:(void*)data length:(size_t)length;
- (void)rfcommChannelOpenComplete:(IOBluetoothRFCOMMChannel*)channel status:(IOReturn)status;
- (void)rfcommChannelClosed:(IOBluetoothRFCOMMChannel*)channel;
- (void)rfcommChannelControlSignalsChanged:(IOBluetoothRFCOMMChannel*)channel;
- (void)rfcommChannelFlowControlChanged:(IOBluetoothRFCOMMChannel*)channel;
- (void)rfcommChannelWriteComplete:(IOBluetoothRFCOMMChannel*)channel
                            refcon:(void*)refcon
                            status:(IOReturn)status;
- (void)rfcommChannelQueueSpaceAvailable:(IOBluetoothRFCOMMChannel*)channel;
@end

@protocol IOBluetoothL2CAPChannelDelegate
@optional
- (void)l2capChannelData:(IOBluetoothL2CAPChannel*)channel data:(void*)data length:(size_t)length;
- (void)l2capChannelOpenComplete:(IOBluetoothL2CAPChannel*)channel status:(IOReturn)status;
- (void)l2capChannelClosed:(IOBluetoothL2CAPChannel*)channel;
- (void)l2capChannelReconfigured:(IOBluetoothL2CAPChannel*)channel;
- (void)l2capChannelWriteComplete:(IOBluetoothL2CAPChannel*)channel
                           refcon:(void*)refcon
                           status:(IOReturn)status;
- (void)l2capChannelQueueSpaceAvailable:(IOBluetoothL2CAPChannel*)channel;
@end

// A UUID as a service record carries it: 2, 4 or 16 bytes, compared in their 128-bit form.
@interface IOBluetoothSDPUUID : NSData
- (id)initWithUUID16:(uint16_t)uuid16;
- (id)initWithData:(NSData*)data;
@end

@interface IOBluetoothSDPServiceRecord : NSObject
{
    void* _standIn;
}
- (NSString*)getServiceName;
// True when the record carries every UUID of the array.
- (BOOL)matchesUUIDArray:(NSArray*)uuids;
- (IOReturn)getRFCOMMChannelID:(BluetoothRFCOMMChannelID*)channelId;
@end

// What both channel kinds share in the stand-in. Delegates are not retained. setDelegate: waits
// for a notification being delivered to the previous delegate, so a delegate set to nil
// receives nothing afterwards.
@interface KestruneStandInChannel : NSObject
{
    void* _standIn;
}
- (IOReturn)closeChannel;
- (void)setDelegate:(id)delegate;
@end

@interface IOBluetoothRFCOMMChannel : KestruneStandInChannel
- (BOOL)isOpen;
- (BluetoothRFCOMMMTU)getMTU;
- (IOReturn)writeSync:(void*)data length:(uint16_t)length;
@end

@interface IOBluetoothL2CAPChannel : KestruneStandInChannel
@end

@interface IOBluetoothDevice : NSObject
{
    NSString* _address;
}
// nil when no device is known by that address.
+ (IOBluetoothDevice*)deviceWithAddressString:(NSString*)address;
// 0: no limit. nil when the system reports none.
+ (NSArray*)recentDevices:(NSUInteger)limit;
- (NSString*)name;
- (NSString*)addressString;
- (NSDate*)getLastServicesUpdate;
- (IOReturn)performSDPQuery:(id)target uuids:(NSArray*)uuids;
- (NSArray*)services;
- (IOReturn)openL2CAPChannel:(BluetoothL2CAPPSM)psm
                findExisting:(BOOL)findExisting
                  newChannel:(IOBluetoothL2CAPChannel**)channel;
- (IOReturn)openRFCOMMChannelSync:(IOBluetoothRFCOMMChannel**)channel
                    withChannelID:(BluetoothRFCOMMChannelID)channelId
                         delegate:(id)delegate;
- (IOReturn)closeConnection;
@end

@interface CBUUID : NSObject
{
    NSData* _data;
}
// "XXXX", "XXXXXXXX" or "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" in hexadecimal; raises for
// any other text.
+ (CBUUID*)UUIDWithString:(NSString*)text;
- (NSData*)data;
@end

#endif
