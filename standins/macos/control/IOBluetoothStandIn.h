#pragma once

// C++ controls of the IOBluetooth stand-in for tests: the devices the system knows and how they
// answer, notifications to channel delegates on the stand-in's delivery thread, and records of
// what was done to each device.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace macos_standin {

struct ServiceRecordSpec
{
    std::optional<std::string> name;       // none: getServiceName answers nil
    std::vector<std::string> uuids;        // in CBUUID's text forms
    std::optional<std::uint8_t> channelId; // none: getRFCOMMChannelID: fails
};

enum class ServicesUpdate {
    BeforeQuery, // the last-update time is set from the start
    AfterPolls,  // set once `updatePolls` reads after the query have answered nil
    Never,
};

enum class RFCOMMOpen { Opens, ClosedChannel, NoChannel };

struct DeviceSpec
{
    std::string address;
    std::optional<std::string> name;
    std::optional<std::vector<ServiceRecordSpec>> services; // none: services answers nil
    ServicesUpdate update = ServicesUpdate::BeforeQuery;
    int updatePolls = 0;
    bool l2capOpens = true;
    RFCOMMOpen rfcomm = RFCOMMOpen::Opens;
    std::uint16_t mtu = 127;
    std::vector<int> writeStatuses; // status of each writeSync: in turn; 0 past the end
};

// Forgets every device and record, stops the delivery thread and drains the caller's pool.
void reset();
void addDevice(const DeviceSpec& device);
// What recentDevices: answers, as addresses; none: nil.
void setRecentDevices(const std::optional<std::vector<std::string>>& addresses);

enum class Channel { RFCOMM, L2CAP };

struct Notification
{
    enum Kind { Data, WriteComplete } kind;
    std::string bytes;
    int status = 0;

    static Notification data(const std::string& bytes) { return {Data, bytes, 0}; }
    static Notification writeComplete(int status) { return {WriteComplete, {}, status}; }
};

// To the delegate of the device's latest channel of that kind, on the delivery thread. Waits
// until delivered; false when there was no channel or it had no delegate.
bool deliver(const std::string& address, Channel channel, const Notification& notification);
// The same without waiting.
void post(const std::string& address, Channel channel, const Notification& notification);
void waitForDeliveries();

// Records per device address.
int sdpQueries(const std::string& address);
// In order: "l2cap open <psm>", "rfcomm open <channel id>", "rfcomm closed", "l2cap closed",
// "connection closed".
std::vector<std::string> actions(const std::string& address);
struct WrittenChunk
{
    std::string bytes;
    int status;
};
std::vector<WrittenChunk> writtenChunks(const std::string& address);

} // namespace macos_standin
