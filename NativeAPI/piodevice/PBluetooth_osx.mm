#include "PBluetooth.h"

#include "PBluetoothPrivate.h"
#include "PBluetooth_osx.h"
#include "PCurrentThread.h"
#include "PDebug.h"
#include "PIODeviceEvent.h"
#include "PLocale.h"

#include <chrono>
#include <string>

namespace {

const char* const kPBluetoothOsxModule = "NativeAPI/piodevice/PBluetooth_osx";
const int kBufferMode = 0x30003;
const unsigned long long kServiceWaitMs = 60000;
const int kServicePollMs = 1000;
const uint16_t kRFCOMMProtocolUUID16 = 3;
const BluetoothL2CAPPSM kL2CAPPSM = 25;
const int kWriteError = 0x10000;

unsigned long long monotonicMs()
{
    return static_cast<unsigned long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now().time_since_epoch())
                                               .count());
}

PBluetoothWaitClock waitClock = {monotonicMs, PCurrentThread::sleep};

PString localized(const char* english, const char16_t* russian)
{
    return PLocale::getDefaultLocaleId() == PLocale::Russian ? PString(russian) : PString(english);
}

PError writeError(int status, int line)
{
    return PError(kWriteError, localized("Write error ", u"Ошибка записи ") + PString(std::to_string(status)),
                  kPBluetoothOsxModule, "write", line);
}

// The error a caught exception becomes: anything that is no PError or standard exception
// (an Objective-C exception among them) is code 2 without text.
PError caughtError(const char* function, int line)
{
    return ::caughtError(PString(kPBluetoothOsxModule), PString(function), line, PString());
}

std::string utf8(NSString* text)
{
    if (!text)
        return std::string();
    NSData* bytes = [text dataUsingEncoding:NSUTF8StringEncoding];
    return std::string(static_cast<const char*>([bytes bytes]), [bytes length]);
}

void emitData(PBluetooth* owner, const void* data, size_t length)
{
    if (!owner)
        return;
    const PIODevice::Callback deliver = owner->callback();
    if (!deliver)
        return;
    PIODeviceEvent event;
    event.setValue("keyboard_input", PVariant(PByteArray()));
    event.setValue("input", PVariant(static_cast<const unsigned char*>(data), static_cast<unsigned long>(length)));
    event.setValue("dev_id", owner->parameter("devId"));
    event.setValue("dev_type", PVariant("bt"));
    event.setValue("dev_state", PVariant(0));
    event.setValue("dev_alias", owner->parameter("alias"));
    deliver(&event);
}

void reportWriteFailure(PBluetooth* owner, IOReturn status, const char* function)
{
    if (status == 0 || !owner)
        return;
    const PIODevice::ErrorCallback report = owner->errorCallback();
    if (!report)
        return;
    // 32-bit arithmetic, as the status is.
    const int32_t code = static_cast<int32_t>(static_cast<uint32_t>(status) + 65535u);
    report(PError(code, PString("BT: error %1 on chanel").arg(PVariant(static_cast<int>(status))), kPBluetoothOsxModule,
                  function, __LINE__));
}


// Starts a service query and waits until the device reports a service update, at most 60 s.
// Running out of time is no failure: the device's stored records stay usable.
void queryServices(IOBluetoothDevice* device)
{
    NSDate* before = [device getLastServicesUpdate];
    IOBluetoothSDPUUID* rfcommProtocol = [[[IOBluetoothSDPUUID alloc] initWithUUID16:kRFCOMMProtocolUUID16] autorelease];
    [device performSDPQuery:nil uuids:[NSArray arrayWithObject:rfcommProtocol]];
    const PBluetoothWaitClock clock = waitClock;
    const unsigned long long start = clock.now();
    while (clock.now() - start < kServiceWaitMs) {
        NSDate* updated = [device getLastServicesUpdate];
        if (updated && [updated laterDate:before])
            return;
        clock.sleep(kServicePollMs);
    }
}

struct ServiceChoice
{
    BluetoothRFCOMMChannelID channelId = 0;
    bool matchWithoutChannel = false;
};

// The first record, in the device's order, that matches the wanted name (exactly), else the
// wanted UUID, else any record with an RFCOMM channel, and yields a channel id. A text that is
// no UUID raises.
ServiceChoice chooseService(IOBluetoothDevice* device, const std::string& wantedName, const std::string& wantedUUID,
                            const PDebugMessageHandler& log)
{
    ServiceChoice choice;
    NSArray* services = [device services];
    if (!services)
        return choice;
    if (log)
        PDebug::getInstance(log) << "services count" << static_cast<unsigned long>([services count]);
    for (NSUInteger i = 0; i < [services count]; ++i) {
        IOBluetoothSDPServiceRecord* record = [services objectAtIndex:i];
        bool matches;
        if (!wantedName.empty()) {
            NSString* name = [record getServiceName];
            NSString* wanted = [NSString stringWithCString:wantedName.c_str() encoding:NSUTF8StringEncoding];
            matches = name && [name compare:wanted] == NSOrderedSame;
            if (matches && log)
                PDebug::getInstance(log) << "service found by name " << wantedName;
        } else if (!wantedUUID.empty()) {
            NSData* bytes = [[CBUUID UUIDWithString:[NSString stringWithUTF8String:wantedUUID.c_str()]] data];
            IOBluetoothSDPUUID* uuid = [[[IOBluetoothSDPUUID alloc] initWithData:bytes] autorelease];
            matches = [record matchesUUIDArray:[NSArray arrayWithObject:uuid]];
            if (matches && log)
                PDebug::getInstance(log) << "service found by UUID " << wantedUUID;
        } else {
            BluetoothRFCOMMChannelID probe = 0xFF;
            matches = [record getRFCOMMChannelID:&probe] == kIOReturnSuccess;
            if (matches && log)
                PDebug::getInstance(log) << "found service with rfcomm chanel ";
        }
        if (!matches)
            continue;
        if (log)
            PDebug::getInstance(log) << "service found";
        BluetoothRFCOMMChannelID found = 0xFF;
        if ([record getRFCOMMChannelID:&found] == kIOReturnSuccess) {
            if (log)
                PDebug::getInstance(log) << "rfcomm chanel found: " << static_cast<int>(found);
            choice.channelId = found;
            return choice;
        }
        choice.matchWithoutChannel = true;
    }
    return choice;
}

} // namespace

PBluetoothWaitClock setPBluetoothWaitClock(const PBluetoothWaitClock& clock)
{
    const PBluetoothWaitClock previous = waitClock;
    waitClock = clock;
    return previous;
}

// The platform objects of an open connection. It holds a reference to each; close gives
// them up.
class PBluetoothOSSpecific
{
public:
    ~PBluetoothOSSpecific() { clear(); }

    void clear()
    {
        [device release];
        [rfcommChannel release];
        [rfcommDelegate release];
        [l2capChannel release];
        [l2capDelegate release];
        device = nil;
        rfcommChannel = nil;
        rfcommDelegate = nil;
        l2capChannel = nil;
        l2capDelegate = nil;
    }

    IOBluetoothDevice* device = nil;
    IOBluetoothRFCOMMChannel* rfcommChannel = nil;
    PBluetoothRFCOMMChannelDelegate* rfcommDelegate = nil;
    IOBluetoothL2CAPChannel* l2capChannel = nil;
    PBluetoothL2CAPChannelDelegate* l2capDelegate = nil;
};

namespace {

void disconnect(PBluetoothOSSpecific* os)
{
    if (os->rfcommChannel)
        [os->rfcommChannel closeChannel];
    if (os->l2capChannel)
        [os->l2capChannel closeChannel];
    if (os->device)
        [os->device closeConnection];
    // Waits for a notification in delivery: after this the delegates (and their owner) are
    // reached no more.
    [os->rfcommChannel setDelegate:nil];
    [os->l2capChannel setDelegate:nil];
    os->clear();
}

} // namespace

void deletePlatformRecord(PBluetoothOSSpecific* os)
{
    delete os;
}

void movePlatformRecord(PBluetoothOSSpecific* os, PBluetooth* owner)
{
    if (!os || !os->rfcommDelegate)
        return;
    // Detached meanwhile, so that no notification runs while the owner changes.
    [os->rfcommChannel setDelegate:nil];
    [os->rfcommDelegate setOwner:owner];
    [os->rfcommChannel setDelegate:os->rfcommDelegate];
}

PBluetooth::PBluetooth() : d(new PBluetoothPrivate)
{
    d->os = new PBluetoothOSSpecific;
}

PBluetooth::PBluetooth(const PString& address) : PBluetooth()
{
    setDeviceId(address);
}

PBluetooth::~PBluetooth()
{
    close();
    delete d;
}

PError PBluetooth::getLastError() const
{
    return PIODevice::getLastError();
}

bool PBluetooth::isOpen() const
{
    return d->os && d->os->rfcommChannel && (d->readBuffer.isOpen() || d->writeBuffer.isOpen()) &&
           PIODevice::isOpen() && getLastError().code() == 0;
}

bool PBluetooth::open(int flags)
{
    if (isOpen())
        return true;

    PError error;
    try {
        // A connection still held (opened without buffers, or failed since) is replaced, not
        // leaked with its delegates still attached. A moved-from device has no record yet.
        if (d->os)
            disconnect(d->os);
        else
            d->os = new PBluetoothOSSpecific;
        if ((flags & ReadOnly) && !d->readBuffer.open(kBufferMode))
            throw PError(200, "Failed to initialize read Buffer", kPBluetoothOsxModule, "open", __LINE__);
        if ((flags & WriteOnly) && !d->writeBuffer.open(kBufferMode))
            throw PError(200, "Failed to initialize write Buffer", kPBluetoothOsxModule, "open", __LINE__);

        const std::string address = d->deviceId.toStdString();
        IOBluetoothDevice* device = [IOBluetoothDevice deviceWithAddressString:[NSString stringWithUTF8String:address.c_str()]];
        if (!device)
            throw PError(2,
                         localized("Failed to get device with address ", u"Не удалось получить устройство с адресом ") +
                             d->deviceId,
                         kPBluetoothOsxModule, "open", __LINE__);

        queryServices(device);
        const ServiceChoice choice = chooseService(device, parameter("serviceName").toPString().toStdString(),
                                                   parameter("serviceUUID").toPString().toStdString(),
                                                   debugMessageHandler());
        if (choice.channelId == 0 && !choice.matchWithoutChannel)
            throw PError(200,
                         localized("Failed to find proper data transmission chanel on device",
                                   u"На устройстве не найден подходящий канал передачи данных"),
                         kPBluetoothOsxModule, "open", __LINE__);

        PBluetoothRFCOMMChannelDelegate* rfcommDelegate = [[PBluetoothRFCOMMChannelDelegate alloc] init];
        [rfcommDelegate setOwner:this];
        // No owner: the L2CAP channel carries nothing the driver reads.
        PBluetoothL2CAPChannelDelegate* l2capDelegate = [[PBluetoothL2CAPChannelDelegate alloc] init];

        IOBluetoothL2CAPChannel* l2cap = nil;
        [device openL2CAPChannel:kL2CAPPSM findExisting:NO newChannel:&l2cap];
        [l2cap setDelegate:l2capDelegate];
        PBluetoothOSSpecific* os = d->os;
        os->l2capChannel = [l2cap retain];
        os->l2capDelegate = l2capDelegate;

        IOBluetoothRFCOMMChannel* rfcomm = nil;
        [device openRFCOMMChannelSync:&rfcomm withChannelID:choice.channelId delegate:rfcommDelegate];
        if (!rfcomm || ![rfcomm isOpen]) {
            // The delegate goes with this attempt: a channel that came back must not keep it.
            [rfcomm setDelegate:nil];
            [rfcommDelegate release];
            throw PError(200, localized("Failed to open chanel", u"Не удалось открыть канал связи "),
                         kPBluetoothOsxModule, "open", __LINE__);
        }
        os->device = [device retain];
        os->rfcommChannel = [rfcomm retain];
        os->rfcommDelegate = rfcommDelegate;
        PIODevice::open(flags);
    } catch (...) {
        error = caughtError("open", __LINE__);
    }

    if (error.code() != 0) {
        setLastError(error);
        close();
    }
    return error.code() == 0;
}

bool PBluetooth::close()
{
    if (d->os)
        disconnect(d->os);
    d->readBuffer.close();
    d->writeBuffer.close();
    setOpened(false);
    return true;
}

unsigned long PBluetooth::write(const char* data, unsigned long size)
{
    if (!isOpen())
        return 0;

    unsigned long written = 0;
    PError error;
    try {
        IOBluetoothRFCOMMChannel* channel = d->os->rfcommChannel;
        const BluetoothRFCOMMMTU mtu = [channel getMTU];
        // Chunks of a zero MTU would never advance.
        if (size != 0 && mtu == 0)
            throw writeError(0, __LINE__);
        while (size != 0) {
            const uint16_t chunk = mtu <= size ? mtu : static_cast<uint16_t>(size);
            const IOReturn status = [channel writeSync:const_cast<char*>(data) length:chunk];
            if (status != kIOReturnSuccess)
                throw writeError(status, __LINE__);
            data += chunk;
            written += chunk;
            size -= chunk;
        }
    } catch (...) {
        error = caughtError("write", __LINE__);
    }
    if (error.code() != 0)
        setLastError(error);
    return written;
}

std::vector<PBluetoothDeviceInfo> PBluetooth::availibleDevices()
{
    std::vector<PBluetoothDeviceInfo> list;
    NSArray* devices = [IOBluetoothDevice recentDevices:0];
    if (!devices)
        return list;
    for (NSUInteger i = 0; i < [devices count]; ++i) {
        IOBluetoothDevice* device = [devices objectAtIndex:i];
        PBluetoothDeviceInfo info;
        info.setValue("name", PVariant(utf8([device name])));
        info.setValue("address", PVariant(utf8([device addressString])));
        list.push_back(info);
    }
    return list;
}

@implementation PBluetoothRFCOMMChannelDelegate

- (void)setOwner:(PBluetooth*)owner
{
    _m_owner = owner;
}

- (void)rfcommChannelData:(IOBluetoothRFCOMMChannel*)channel data:(void*)data length:(size_t)length
{
    (void)channel;
    emitData(_m_owner, data, length);
}

- (void)rfcommChannelOpenComplete:(IOBluetoothRFCOMMChannel*)channel status:(IOReturn)status
{
    if (status == kIOReturnSuccess)
        [self setM_chanel:channel];
}

- (void)rfcommChannelClosed:(IOBluetoothRFCOMMChannel*)channel
{
    (void)channel;
    [self setM_chanel:nil];
}

- (void)rfcommChannelControlSignalsChanged:(IOBluetoothRFCOMMChannel*)channel
{
    (void)channel;
}

- (void)rfcommChannelFlowControlChanged:(IOBluetoothRFCOMMChannel*)channel
{
    (void)channel;
}

- (void)rfcommChannelWriteComplete:(IOBluetoothRFCOMMChannel*)channel
                            refcon:(void*)refcon
                            status:(IOReturn)status
{
    (void)channel;
    (void)refcon;
    reportWriteFailure(_m_owner, status, "-[PBluetoothRFCOMMChannelDelegate rfcommChannelWriteComplete:refcon:status:]");
}

- (void)rfcommChannelQueueSpaceAvailable:(IOBluetoothRFCOMMChannel*)channel
{
    (void)channel;
}

- (IOBluetoothRFCOMMChannel*)rfcommChannelChanel
{
    return [self m_chanel];
}

- (void)transportConnectionSelector:(id)selector status:(int)status
{
    (void)selector;
    _m_obexError = status;
}

- (IOBluetoothRFCOMMChannel*)m_chanel
{
    return __atomic_load_n(&_m_chanel, __ATOMIC_ACQUIRE);
}

- (void)setM_chanel:(IOBluetoothRFCOMMChannel*)channel
{
    __atomic_store_n(&_m_chanel, channel, __ATOMIC_RELEASE);
}

- (PBluetooth*)m_owner
{
    return _m_owner;
}

- (void)setM_owner:(PBluetooth*)owner
{
    _m_owner = owner;
}

- (int)m_obexError
{
    return _m_obexError;
}

- (void)setM_obexError:(int)status
{
    _m_obexError = status;
}

@end

@implementation PBluetoothL2CAPChannelDelegate

- (void)setOwner:(PBluetooth*)owner
{
    _m_owner = owner;
}

- (void)l2capChannelData:(IOBluetoothL2CAPChannel*)channel data:(void*)data length:(size_t)length
{
    (void)channel;
    emitData(_m_owner, data, length);
}

- (void)l2capChannelOpenComplete:(IOBluetoothL2CAPChannel*)channel status:(IOReturn)status
{
    (void)channel;
    (void)status;
}

- (void)l2capChannelClosed:(IOBluetoothL2CAPChannel*)channel
{
    (void)channel;
}

- (void)l2capChannelReconfigured:(IOBluetoothL2CAPChannel*)channel
{
    (void)channel;
}

- (void)l2capChannelWriteComplete:(IOBluetoothL2CAPChannel*)channel
                           refcon:(void*)refcon
                           status:(IOReturn)status
{
    (void)channel;
    (void)refcon;
    reportWriteFailure(_m_owner, status, "-[PBluetoothL2CAPChannelDelegate l2capChannelWriteComplete:refcon:status:]");
}

- (void)l2capChannelQueueSpaceAvailable:(IOBluetoothL2CAPChannel*)channel
{
    (void)channel;
}

- (void)transportConnectionSelector:(id)selector status:(int)status
{
    (void)selector;
    _m_obexError = status;
}

- (PBluetooth*)m_owner
{
    return _m_owner;
}

- (void)setM_owner:(PBluetooth*)owner
{
    _m_owner = owner;
}

- (int)m_obexError
{
    return _m_obexError;
}

- (void)setM_obexError:(int)status
{
    _m_obexError = status;
}

@end
