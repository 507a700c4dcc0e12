#include <IOBluetooth/IOBluetooth.h>

#include "FoundationStandIn.h"
#include "IOBluetoothStandIn.h"

#include <array>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace macos_standin;

namespace {

const IOReturn kFailure = -536870212; // any status other than success would do

using UUID128 = std::array<std::uint8_t, 16>;

// Short UUIDs stand for 0000xxxx-0000-1000-8000-00805F9B34FB.
UUID128 fullUUID(const std::uint8_t* bytes, std::size_t length)
{
    UUID128 full = {0, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0x80, 0x5F, 0x9B, 0x34, 0xFB};
    if (length == 16)
        std::memcpy(full.data(), bytes, 16);
    else if (length == 2 || length == 4)
        std::memcpy(full.data() + 4 - length, bytes, length);
    return full;
}

bool parseUUIDText(const std::string& text, std::vector<std::uint8_t>& bytes)
{
    std::string hex;
    if (text.size() == 4 || text.size() == 8) {
        hex = text;
    } else if (text.size() == 36) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
            if (dash != (text[i] == '-'))
                return false;
            if (!dash)
                hex += text[i];
        }
    } else {
        return false;
    }
    bytes.clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        if (!std::isxdigit(static_cast<unsigned char>(hex[i])) ||
            !std::isxdigit(static_cast<unsigned char>(hex[i + 1])))
            return false;
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return true;
}

UUID128 fullUUID(NSData* data)
{
    return fullUUID(static_cast<const std::uint8_t*>([data bytes]), [data length]);
}

NSString* text(const std::string& utf8)
{
    return [NSString stringWithUTF8String:utf8.c_str()];
}

struct RecordCore
{
    std::optional<std::string> name;
    std::vector<UUID128> uuids;
    std::optional<std::uint8_t> channelId;
};

struct ChannelCore
{
    ChannelCore(const std::string& address, Channel kind) : address(address), kind(kind) {}

    const std::string address;
    const Channel kind;
    // Held while a notification is delivered; recursive so that a delegate may detach itself.
    std::recursive_mutex delivery;
    id delegate = nil;
    std::atomic<bool> open{false};
};

struct DeviceState
{
    DeviceSpec spec;
    int queries = 0;
    int pollsSinceQuery = 0;
    std::size_t writes = 0;
    std::vector<std::string> actions;
    std::vector<WrittenChunk> chunks;
    // The latest channels, retained so that notifications can reach them.
    id rfcomm = nil;
    id l2cap = nil;
};

// The system as the stand-in plays it. Never destroyed: the delivery thread may outlive main.
struct World
{
    std::mutex mutex;
    std::map<std::string, DeviceState> devices;
    std::optional<std::vector<std::string>> recent;

    std::mutex queueMutex;
    std::condition_variable queueChanged;
    std::deque<std::function<void()>> queue;
    bool busy = false;
    bool stopping = false;
    std::thread deliveryThread;

    DeviceState* state(const std::string& address)
    {
        const auto it = devices.find(address);
        return it == devices.end() ? nullptr : &it->second;
    }

    void record(const std::string& address, const std::string& action)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (DeviceState* s = state(address))
            s->actions.push_back(action);
    }

    void enqueue(std::function<void()> task)
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        if (!deliveryThread.joinable()) {
            stopping = false;
            deliveryThread = std::thread(&World::deliveryLoop, this);
        }
        queue.push_back(std::move(task));
        queueChanged.notify_all();
    }

    void deliveryLoop()
    {
        std::unique_lock<std::mutex> lock(queueMutex);
        for (;;) {
            queueChanged.wait(lock, [&] { return stopping || !queue.empty(); });
            if (queue.empty())
                return;
            std::function<void()> task = std::move(queue.front());
            queue.pop_front();
            busy = true;
            lock.unlock();
            task();
            drainAutoreleasePool();
            lock.lock();
            busy = false;
            queueChanged.notify_all();
        }
    }

    void waitIdle()
    {
        std::unique_lock<std::mutex> lock(queueMutex);
        queueChanged.wait(lock, [&] { return queue.empty() && !busy; });
    }

    void stopDelivery()
    {
        {
            std::lock_guard<std::mutex> lock(queueMutex);
            stopping = true;
            queueChanged.notify_all();
        }
        if (deliveryThread.joinable())
            deliveryThread.join();
    }
};

World& world()
{
    static World* w = new World;
    return *w;
}

void replaceRetained(id& slot, id object)
{
    [object retain];
    [slot release];
    slot = object;
}

} // namespace

@interface IOBluetoothSDPServiceRecord (StandIn)
- (id)initWithRecordCore:(RecordCore*)core;
@end

@interface KestruneStandInChannel (StandIn)
- (id)initWithChannelCore:(ChannelCore*)core;
- (ChannelCore*)standInCore;
@end

@interface IOBluetoothDevice (StandIn)
- (id)initWithAddress:(const std::string&)address;
@end

namespace {

bool deliverNow(id channel, ChannelCore* core, const Notification& n)
{
    std::lock_guard<std::recursive_mutex> lock(core->delivery);
    id delegate = core->delegate;
    if (!delegate)
        return false;
    void* bytes = const_cast<char*>(n.bytes.data());
    if (core->kind == Channel::RFCOMM) {
        IOBluetoothRFCOMMChannel* c = channel;
        switch (n.kind) {
        case Notification::Data:
            if ([delegate respondsToSelector:@selector(rfcommChannelData:data:length:)])
                [delegate rfcommChannelData:c data:bytes length:n.bytes.size()];
            break;
        case Notification::WriteComplete:
            if ([delegate respondsToSelector:@selector(rfcommChannelWriteComplete:refcon:status:)])
                [delegate rfcommChannelWriteComplete:c refcon:nullptr status:n.status];
            break;
        }
    } else {
        IOBluetoothL2CAPChannel* c = channel;
        switch (n.kind) {
        case Notification::Data:
            if ([delegate respondsToSelector:@selector(l2capChannelData:data:length:)])
                [delegate l2capChannelData:c data:bytes length:n.bytes.size()];
            break;
        case Notification::WriteComplete:
            if ([delegate respondsToSelector:@selector(l2capChannelWriteComplete:refcon:status:)])
                [delegate l2capChannelWriteComplete:c refcon:nullptr status:n.status];
            break;
        }
    }
    return true;
}

// The device's latest channel of that kind, retained for the caller; nil when none.
id takeChannel(const std::string& address, Channel kind)
{
    std::lock_guard<std::mutex> lock(world().mutex);
    DeviceState* s = world().state(address);
    if (!s)
        return nil;
    return [(kind == Channel::RFCOMM ? s->rfcomm : s->l2cap) retain];
}

} // namespace

namespace macos_standin {

void reset()
{
    World& w = world();
    w.stopDelivery();
    std::map<std::string, DeviceState> devices;
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        devices.swap(w.devices);
        w.recent.reset();
    }
    for (auto& entry : devices) {
        [entry.second.rfcomm release];
        [entry.second.l2cap release];
    }
    drainAutoreleasePool();
}

void addDevice(const DeviceSpec& device)
{
    for (const ServiceRecordSpec& record : device.services.value_or(std::vector<ServiceRecordSpec>())) {
        std::vector<std::uint8_t> bytes;
        for (const std::string& uuid : record.uuids)
            if (!parseUUIDText(uuid, bytes))
                throw std::invalid_argument("not a UUID: " + uuid);
    }
    std::lock_guard<std::mutex> lock(world().mutex);
    DeviceState& s = world().devices[device.address];
    s.spec = device;
}

void setRecentDevices(const std::optional<std::vector<std::string>>& addresses)
{
    std::lock_guard<std::mutex> lock(world().mutex);
    world().recent = addresses;
}

void post(const std::string& address, Channel channel, const Notification& notification)
{
    id c = takeChannel(address, channel);
    if (!c)
        return;
    world().enqueue([=] {
        deliverNow(c, [c standInCore], notification);
        [c release];
    });
}

bool deliver(const std::string& address, Channel channel, const Notification& notification)
{
    id c = takeChannel(address, channel);
    if (!c)
        return false;
    auto delivered = std::make_shared<std::promise<bool>>();
    std::future<bool> result = delivered->get_future();
    world().enqueue([=] {
        delivered->set_value(deliverNow(c, [c standInCore], notification));
        [c release];
    });
    return result.get();
}

void waitForDeliveries()
{
    world().waitIdle();
}

int sdpQueries(const std::string& address)
{
    std::lock_guard<std::mutex> lock(world().mutex);
    const DeviceState* s = world().state(address);
    return s ? s->queries : 0;
}

std::vector<std::string> actions(const std::string& address)
{
    std::lock_guard<std::mutex> lock(world().mutex);
    const DeviceState* s = world().state(address);
    return s ? s->actions : std::vector<std::string>();
}

std::vector<WrittenChunk> writtenChunks(const std::string& address)
{
    std::lock_guard<std::mutex> lock(world().mutex);
    const DeviceState* s = world().state(address);
    return s ? s->chunks : std::vector<WrittenChunk>();
}

} // namespace macos_standin

@implementation IOBluetoothSDPUUID

- (id)initWithUUID16:(uint16_t)uuid16
{
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(uuid16 >> 8),
                                   static_cast<std::uint8_t>(uuid16 & 0xFF)};
    return [self initWithBytes:bytes length:2];
}

- (id)initWithData:(NSData*)data
{
    return [self initWithBytes:[data bytes] length:[data length]];
}

@end

@implementation IOBluetoothSDPServiceRecord

- (id)initWithRecordCore:(RecordCore*)core
{
    _standIn = core;
    return self;
}

- (void)dealloc
{
    delete static_cast<RecordCore*>(_standIn);
    [super dealloc];
}

- (NSString*)getServiceName
{
    const RecordCore* core = static_cast<RecordCore*>(_standIn);
    return core->name ? text(*core->name) : nil;
}

- (BOOL)matchesUUIDArray:(NSArray*)uuids
{
    const RecordCore* core = static_cast<RecordCore*>(_standIn);
    for (NSUInteger i = 0; i < [uuids count]; ++i) {
        const UUID128 wanted = fullUUID([uuids objectAtIndex:i]);
        bool found = false;
        for (const UUID128& carried : core->uuids)
            found = found || carried == wanted;
        if (!found)
            return NO;
    }
    return YES;
}

- (IOReturn)getRFCOMMChannelID:(BluetoothRFCOMMChannelID*)channelId
{
    const RecordCore* core = static_cast<RecordCore*>(_standIn);
    if (!core->channelId)
        return kFailure;
    *channelId = *core->channelId;
    return kIOReturnSuccess;
}

@end

@implementation KestruneStandInChannel

- (id)initWithChannelCore:(ChannelCore*)core
{
    _standIn = core;
    return self;
}

- (void)dealloc
{
    delete static_cast<ChannelCore*>(_standIn);
    [super dealloc];
}

- (ChannelCore*)standInCore
{
    return static_cast<ChannelCore*>(_standIn);
}

- (IOReturn)closeChannel
{
    ChannelCore* core = [self standInCore];
    core->open = false;
    world().record(core->address, core->kind == Channel::RFCOMM ? "rfcomm closed" : "l2cap closed");
    return kIOReturnSuccess;
}

- (void)setDelegate:(id)delegate
{
    ChannelCore* core = [self standInCore];
    std::lock_guard<std::recursive_mutex> lock(core->delivery);
    core->delegate = delegate;
}

@end

@implementation IOBluetoothRFCOMMChannel

- (BOOL)isOpen
{
    return [self standInCore]->open ? YES : NO;
}

- (BluetoothRFCOMMMTU)getMTU
{
    std::lock_guard<std::mutex> lock(world().mutex);
    const DeviceState* s = world().state([self standInCore]->address);
    return s ? s->spec.mtu : 0;
}

- (IOReturn)writeSync:(void*)data length:(uint16_t)length
{
    ChannelCore* core = [self standInCore];
    if (!core->open)
        return kFailure;
    std::lock_guard<std::mutex> lock(world().mutex);
    DeviceState* s = world().state(core->address);
    if (!s)
        return kFailure;
    const std::vector<int>& statuses = s->spec.writeStatuses;
    const int status = s->writes < statuses.size() ? statuses[s->writes] : 0;
    ++s->writes;
    s->chunks.push_back({std::string(static_cast<const char*>(data), length), status});
    return status;
}

@end

@implementation IOBluetoothL2CAPChannel
@end

@implementation IOBluetoothDevice

+ (IOBluetoothDevice*)deviceWithAddressString:(NSString*)address
{
    const std::string key = address ? [address UTF8String] : "";
    {
        std::lock_guard<std::mutex> lock(world().mutex);
        if (!world().state(key))
            return nil;
    }
    return [[[self alloc] initWithAddress:key] autorelease];
}

+ (NSArray*)recentDevices:(NSUInteger)limit
{
    std::vector<std::string> addresses;
    {
        std::lock_guard<std::mutex> lock(world().mutex);
        if (!world().recent)
            return nil;
        addresses = *world().recent;
    }
    if (limit && addresses.size() > limit)
        addresses.resize(limit);
    std::vector<id> devices;
    for (const std::string& address : addresses)
        devices.push_back([[[self alloc] initWithAddress:address] autorelease]);
    return [NSArray arrayWithObjects:devices.data() count:devices.size()];
}

- (id)initWithAddress:(const std::string&)address
{
    _address = [text(address) retain];
    return self;
}

- (void)dealloc
{
    [_address release];
    [super dealloc];
}

- (NSString*)name
{
    std::lock_guard<std::mutex> lock(world().mutex);
    const DeviceState* s = world().state([_address UTF8String]);
    return s && s->spec.name ? text(*s->spec.name) : nil;
}

- (NSString*)addressString
{
    return _address;
}

- (NSDate*)getLastServicesUpdate
{
    std::lock_guard<std::mutex> lock(world().mutex);
    DeviceState* s = world().state([_address UTF8String]);
    if (!s)
        return nil;
    switch (s->spec.update) {
    case ServicesUpdate::BeforeQuery:
        return [NSDate dateWithTimeIntervalSinceReferenceDate:1000];
    case ServicesUpdate::AfterPolls:
        if (s->queries == 0 || s->pollsSinceQuery++ < s->spec.updatePolls)
            return nil;
        return [NSDate dateWithTimeIntervalSinceReferenceDate:2000];
    case ServicesUpdate::Never:
        break;
    }
    return nil;
}

- (IOReturn)performSDPQuery:(id)target uuids:(NSArray*)uuids
{
    (void)target;
    (void)uuids;
    std::lock_guard<std::mutex> lock(world().mutex);
    if (DeviceState* s = world().state([_address UTF8String])) {
        ++s->queries;
        s->pollsSinceQuery = 0;
    }
    return kIOReturnSuccess;
}

- (NSArray*)services
{
    std::optional<std::vector<ServiceRecordSpec>> specs;
    {
        std::lock_guard<std::mutex> lock(world().mutex);
        if (const DeviceState* s = world().state([_address UTF8String]))
            specs = s->spec.services;
    }
    if (!specs)
        return nil;
    std::vector<id> records;
    for (const ServiceRecordSpec& spec : *specs) {
        RecordCore* core = new RecordCore{spec.name, {}, spec.channelId};
        for (const std::string& uuid : spec.uuids) {
            std::vector<std::uint8_t> bytes;
            parseUUIDText(uuid, bytes);
            core->uuids.push_back(fullUUID(bytes.data(), bytes.size()));
        }
        records.push_back([[[IOBluetoothSDPServiceRecord alloc] initWithRecordCore:core] autorelease]);
    }
    return [NSArray arrayWithObjects:records.data() count:records.size()];
}

- (IOReturn)openL2CAPChannel:(BluetoothL2CAPPSM)psm
                findExisting:(BOOL)findExisting
                  newChannel:(IOBluetoothL2CAPChannel**)channel
{
    const std::string address = [_address UTF8String];
    std::lock_guard<std::mutex> lock(world().mutex);
    DeviceState* s = world().state(address);
    if (!s)
        return kFailure;
    s->actions.push_back("l2cap open " + std::to_string(psm) + (findExisting ? " existing" : ""));
    if (!s->spec.l2capOpens)
        return kFailure;
    ChannelCore* core = new ChannelCore(address, Channel::L2CAP);
    core->open = true;
    IOBluetoothL2CAPChannel* opened = [[IOBluetoothL2CAPChannel alloc] initWithChannelCore:core];
    replaceRetained(s->l2cap, opened);
    [opened release];
    *channel = opened;
    return kIOReturnSuccess;
}

- (IOReturn)openRFCOMMChannelSync:(IOBluetoothRFCOMMChannel**)channel
                    withChannelID:(BluetoothRFCOMMChannelID)channelId
                         delegate:(id)delegate
{
    const std::string address = [_address UTF8String];
    std::lock_guard<std::mutex> lock(world().mutex);
    DeviceState* s = world().state(address);
    if (!s)
        return kFailure;
    s->actions.push_back("rfcomm open " + std::to_string(channelId));
    // RFCOMM channels are numbered 1 to 30.
    if (s->spec.rfcomm == RFCOMMOpen::NoChannel || channelId == 0 || channelId > 30)
        return kFailure;
    ChannelCore* core = new ChannelCore(address, Channel::RFCOMM);
    core->open = s->spec.rfcomm == RFCOMMOpen::Opens;
    core->delegate = delegate;
    IOBluetoothRFCOMMChannel* opened = [[IOBluetoothRFCOMMChannel alloc] initWithChannelCore:core];
    replaceRetained(s->rfcomm, opened);
    [opened release];
    *channel = opened;
    return core->open ? kIOReturnSuccess : kFailure;
}

- (IOReturn)closeConnection
{
    world().record([_address UTF8String], "connection closed");
    return kIOReturnSuccess;
}

@end

@implementation CBUUID

+ (CBUUID*)UUIDWithString:(NSString*)uuidText
{
    std::vector<std::uint8_t> bytes;
    if (!uuidText || !parseUUIDText([uuidText UTF8String], bytes))
        [[NSException exceptionWithName:text("NSInternalInconsistencyException")
                                 reason:text("Data <" + std::string(uuidText ? [uuidText UTF8String] : "") +
                                             "> does not represent a valid UUID")
                               userInfo:nil] raise];
    CBUUID* uuid = [[self alloc] init];
    uuid->_data = [[NSData alloc] initWithBytes:bytes.data() length:bytes.size()];
    return [uuid autorelease];
}

- (void)dealloc
{
    [_data release];
    [super dealloc];
}

- (NSData*)data
{
    return _data;
}

@end
