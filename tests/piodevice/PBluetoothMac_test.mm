#include "Device.h"
#include "PBluetooth.h"
#include "PBluetooth_osx.h"
#include "PDebug.h"
#include "PLocale.h"
#include "PPropertyBag.h"

#include "FoundationStandIn.h"
#include "IOBluetoothStandIn.h"

#include "../support/EventCollector.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// The macOS build's Bluetooth device and its channel delegates, over the IOBluetooth stand-in.

namespace {

using namespace macos_standin;

const char* const kAddress = "00-11-22-33-44-55";
const char* const kRFCOMMWriteFunction = "-[PBluetoothRFCOMMChannelDelegate rfcommChannelWriteComplete:refcon:status:]";
const char* const kL2CAPWriteFunction = "-[PBluetoothL2CAPChannelDelegate l2capChannelWriteComplete:refcon:status:]";

unsigned long long virtualMs = 0;
unsigned long long virtualNow()
{
    return virtualMs;
}
void virtualSleep(int ms)
{
    virtualMs += static_cast<unsigned long long>(ms);
}

// A scanner with one serial-port service on RFCOMM channel 3.
DeviceSpec scanner(const std::string& address = kAddress)
{
    DeviceSpec spec;
    spec.address = address;
    spec.name = std::string("Scanner");
    spec.services = std::vector<ServiceRecordSpec>{{std::string("Serial Port"), {"1101", "0003"}, 3}};
    return spec;
}

bool contains(const std::vector<std::string>& list, const std::string& item)
{
    for (const std::string& s : list)
        if (s == item)
            return true;
    return false;
}

class MacBluetooth : public ::testing::Test
{
protected:
    void SetUp() override
    {
        reset();
        virtualMs = 0;
        previousClock = setPBluetoothWaitClock({virtualNow, virtualSleep});
        previousLocale = PLocale::getDefaultLocaleId();
        PLocale::setDefaultLocaleId(PLocale::English);
    }
    void TearDown() override
    {
        devices.clear();
        reset();
        setPBluetoothWaitClock(previousClock);
        PLocale::setDefaultLocaleId(previousLocale);
    }

    // A device for the address with the test's collector as its callbacks.
    PBluetooth& device(const std::string& address = kAddress)
    {
        devices.emplace_back(new PBluetooth(PString(address)));
        PBluetooth& d = *devices.back();
        d.setCallback([this](PEvent* e) { events.onEvent(e); });
        d.setErrorCallback([this](const PError& e) { events.onError(e); });
        return d;
    }

    PBluetoothWaitClock previousClock{};
    PLocale::LocaleID previousLocale = PLocale::English;
    EventCollector events;
    std::vector<std::unique_ptr<PBluetooth>> devices;
};

TEST_F(MacBluetooth, OpensTheSerialServiceAndQueriesOnlyOnce)
{
    addDevice(scanner());
    PBluetooth& bt = device();
    ASSERT_TRUE(bt.open(PIODevice::ReadOnly)) << bt.getLastError().toString().toStdString();
    EXPECT_TRUE(bt.isOpen());
    EXPECT_TRUE(bt.open(PIODevice::ReadOnly));
    EXPECT_EQ(1, sdpQueries(kAddress));
    EXPECT_EQ((std::vector<std::string>{"l2cap open 25", "rfcomm open 3"}), actions(kAddress));
    // A service update before the query ends the wait at once.
    EXPECT_EQ(0u, virtualMs);
}

TEST_F(MacBluetooth, OpenWithoutFlagsSucceedsButIsNotOpen)
{
    addDevice(scanner());
    PBluetooth& bt = device();
    EXPECT_TRUE(bt.open(0));
    EXPECT_FALSE(bt.isOpen());
    EXPECT_EQ(0, bt.getLastError().code());
}

TEST_F(MacBluetooth, OpeningAgainReplacesAConnectionStillHeld)
{
    addDevice(scanner());
    PBluetooth& bt = device();
    ASSERT_TRUE(bt.open(0));
    ASSERT_TRUE(bt.open(PIODevice::ReadOnly));
    EXPECT_TRUE(bt.isOpen());
    EXPECT_EQ((std::vector<std::string>{"l2cap open 25", "rfcomm open 3", "rfcomm closed", "l2cap closed",
                                        "connection closed", "l2cap open 25", "rfcomm open 3"}),
              actions(kAddress));
    drainAutoreleasePool();
    EXPECT_EQ(1, liveObjects("PBluetoothRFCOMMChannelDelegate"));
    EXPECT_EQ(1, liveObjects("PBluetoothL2CAPChannelDelegate"));
    ASSERT_TRUE(deliver(kAddress, Channel::RFCOMM, Notification::data("x")));
    EXPECT_EQ(1u, events.eventCount());
}

TEST_F(MacBluetooth, UnknownAddressFailsInTheDefaultLanguage)
{
    struct Case
    {
        PLocale::LocaleID locale;
        std::u16string text;
    };
    for (const Case& c : {Case{PLocale::English, u"Failed to get device with address AA-BB"},
                          Case{PLocale::Russian, u"Не удалось получить устройство с адресом AA-BB"}}) {
        PLocale::setDefaultLocaleId(c.locale);
        PBluetooth& bt = device("AA-BB");
        EXPECT_FALSE(bt.open(PIODevice::ReadOnly));
        const PError error = bt.getLastError();
        EXPECT_EQ(2, error.code());
        EXPECT_TRUE(error.message() == PString(c.text)) << error.message().toStdString();
        EXPECT_EQ("NativeAPI/piodevice/PBluetooth_osx", error.module().toStdString());
        EXPECT_EQ("open", error.method().toStdString());
    }
}

struct SelectionCase
{
    const char* name;
    std::optional<std::vector<ServiceRecordSpec>> services;
    const char* serviceName;
    const char* serviceUUID;
    int code;          // 0: opens
    const char* text;  // the error's text
    int channelId;     // asked of the RFCOMM open; -1: none asked
};

void PrintTo(const SelectionCase& c, std::ostream* os)
{
    *os << c.name;
}

class MacBluetoothSelection : public MacBluetooth, public ::testing::WithParamInterface<SelectionCase>
{
};

TEST_P(MacBluetoothSelection, PicksTheServiceOrFails)
{
    const SelectionCase& c = GetParam();
    DeviceSpec spec = scanner();
    spec.services = c.services;
    addDevice(spec);
    PBluetooth& bt = device();
    if (*c.serviceName)
        bt.setParameter("serviceName", PVariant(c.serviceName));
    if (*c.serviceUUID)
        bt.setParameter("serviceUUID", PVariant(c.serviceUUID));

    EXPECT_EQ(c.code == 0, bt.open(PIODevice::ReadOnly));
    EXPECT_EQ(c.code, bt.getLastError().code());
    EXPECT_EQ(c.text, bt.getLastError().message().toStdString());
    const std::vector<std::string> done = actions(kAddress);
    if (c.channelId < 0)
        EXPECT_FALSE(contains(done, "l2cap open 25"));
    else
        EXPECT_TRUE(contains(done, "rfcomm open " + std::to_string(c.channelId)));
}

const std::optional<std::uint8_t> kNoChannel;
const std::optional<std::string> kNoName;

INSTANTIATE_TEST_SUITE_P(
    Cases, MacBluetoothSelection,
    ::testing::Values(
        SelectionCase{"ByExactName",
                      std::vector<ServiceRecordSpec>{{std::string("Other"), {}, 1}, {std::string("Scanner"), {}, 5}},
                      "Scanner", "", 0, "", 5},
        SelectionCase{"NamelessOrOtherCaseNeverMatch",
                      std::vector<ServiceRecordSpec>{{kNoName, {}, 1}, {std::string("scanner"), {}, 2}}, "Scanner",
                      "", 200, "Failed to find proper data transmission chanel on device", -1},
        SelectionCase{"ByUUID",
                      std::vector<ServiceRecordSpec>{{kNoName, {"1101"}, 1},
                                                     {kNoName, {"00001234-0000-1000-8000-00805F9B34FB"}, 7}},
                      "", "1234", 0, "", 7},
        SelectionCase{"NameWinsOverUUID",
                      std::vector<ServiceRecordSpec>{{std::string("Scanner"), {"1101"}, 2}, {kNoName, {"1234"}, 7}},
                      "Scanner", "1234", 0, "", 2},
        SelectionCase{"FirstRecordWithAChannel",
                      std::vector<ServiceRecordSpec>{{std::string("A"), {}, kNoChannel}, {std::string("B"), {}, 4},
                                                     {std::string("C"), {}, 9}},
                      "", "", 0, "", 4},
        SelectionCase{"LaterMatchWithAChannelWins",
                      std::vector<ServiceRecordSpec>{{std::string("Scanner"), {}, kNoChannel},
                                                     {std::string("Scanner"), {}, 6}},
                      "Scanner", "", 0, "", 6},
        SelectionCase{"NoRecords", std::nullopt, "", "", 200,
                      "Failed to find proper data transmission chanel on device", -1},
        SelectionCase{"EmptyRecords", std::vector<ServiceRecordSpec>{}, "", "", 200,
                      "Failed to find proper data transmission chanel on device", -1},
        // The match is remembered and the open goes on with channel 0, which does not open.
        SelectionCase{"OnlyMatchWithoutChannel",
                      std::vector<ServiceRecordSpec>{{std::string("Scanner"), {}, kNoChannel}}, "Scanner", "", 200,
                      "Failed to open chanel", 0},
        SelectionCase{"ServiceUUIDThatIsNoUUID", std::vector<ServiceRecordSpec>{{kNoName, {"1101"}, 1}}, "",
                      "not-a-uuid", 2, "", -1}),
    [](const ::testing::TestParamInfo<SelectionCase>& info) { return info.param.name; });

struct WaitCase
{
    const char* name;
    ServicesUpdate update;
    int polls;
    unsigned long long waitedMs;
};

void PrintTo(const WaitCase& c, std::ostream* os)
{
    *os << c.name;
}

class MacBluetoothServiceWait : public MacBluetooth, public ::testing::WithParamInterface<WaitCase>
{
};

TEST_P(MacBluetoothServiceWait, WaitsForTheUpdateAtMostSixtySeconds)
{
    DeviceSpec spec = scanner();
    spec.update = GetParam().update;
    spec.updatePolls = GetParam().polls;
    addDevice(spec);
    PBluetooth& bt = device();
    // Running out of time is no failure: the stored records still connect.
    EXPECT_TRUE(bt.open(PIODevice::ReadOnly));
    EXPECT_EQ(GetParam().waitedMs, virtualMs);
}

INSTANTIATE_TEST_SUITE_P(Cases, MacBluetoothServiceWait,
                         ::testing::Values(WaitCase{"UpdatedBeforeTheQuery", ServicesUpdate::BeforeQuery, 0, 0},
                                           WaitCase{"UpdatedAtTheFirstCheck", ServicesUpdate::AfterPolls, 0, 0},
                                           WaitCase{"UpdatedAfterTwoChecks", ServicesUpdate::AfterPolls, 2, 2000},
                                           WaitCase{"NeverUpdated", ServicesUpdate::Never, 0, 60000}),
                         [](const ::testing::TestParamInfo<WaitCase>& info) { return info.param.name; });

TEST_F(MacBluetooth, SuccessAfterAFailedOpenAnswersTrueButStaysNotOpen)
{
    DeviceSpec spec = scanner();
    spec.rfcomm = RFCOMMOpen::ClosedChannel;
    addDevice(spec);
    PBluetooth& bt = device();
    EXPECT_FALSE(bt.open(PIODevice::ReadOnly));
    EXPECT_EQ(200, bt.getLastError().code());

    addDevice(scanner());
    EXPECT_TRUE(bt.open(PIODevice::ReadOnly));
    EXPECT_FALSE(bt.isOpen());
    EXPECT_EQ(200, bt.getLastError().code());
}

TEST_F(MacBluetooth, FailedOpenLeavesNoDelegateOnItsChannels)
{
    DeviceSpec spec = scanner();
    spec.rfcomm = RFCOMMOpen::ClosedChannel;
    addDevice(spec);
    PBluetooth& bt = device();
    bt.setParameter("devId", PVariant("dev"));
    EXPECT_FALSE(bt.open(PIODevice::ReadOnly));
    EXPECT_EQ("Failed to open chanel", bt.getLastError().message().toStdString());
    // The failed open closed the L2CAP channel it had asked for; no device connection was kept.
    EXPECT_EQ((std::vector<std::string>{"l2cap open 25", "rfcomm open 3", "l2cap closed"}), actions(kAddress));
    EXPECT_FALSE(deliver(kAddress, Channel::RFCOMM, Notification::data("x")));
    EXPECT_FALSE(deliver(kAddress, Channel::L2CAP, Notification::data("x")));
    drainAutoreleasePool();
    EXPECT_EQ(0, liveObjects("PBluetoothRFCOMMChannelDelegate"));
    EXPECT_EQ(0, liveObjects("PBluetoothL2CAPChannelDelegate"));
    EXPECT_EQ(0u, events.eventCount());
}

TEST_F(MacBluetooth, OpensWithoutAnL2CAPChannel)
{
    DeviceSpec spec = scanner();
    spec.l2capOpens = false;
    addDevice(spec);
    PBluetooth& bt = device();
    EXPECT_TRUE(bt.open(PIODevice::ReadOnly));
    bt.close();
    EXPECT_EQ((std::vector<std::string>{"l2cap open 25", "rfcomm open 3", "rfcomm closed", "connection closed"}),
              actions(kAddress));
}

TEST_F(MacBluetooth, CloseClosesChannelsThenConnectionAndReleasesEverything)
{
    addDevice(scanner());
    {
        PBluetooth& bt = device();
        ASSERT_TRUE(bt.open(PIODevice::ReadOnly));
        drainAutoreleasePool();
        EXPECT_EQ(1, liveObjects("IOBluetoothDevice"));
        EXPECT_EQ(1, liveObjects("PBluetoothRFCOMMChannelDelegate"));
        EXPECT_EQ(1, liveObjects("PBluetoothL2CAPChannelDelegate"));
        EXPECT_TRUE(bt.close());
        EXPECT_FALSE(bt.isOpen());
    }
    EXPECT_EQ((std::vector<std::string>{"l2cap open 25", "rfcomm open 3", "rfcomm closed", "l2cap closed",
                                        "connection closed"}),
              actions(kAddress));
    drainAutoreleasePool();
    EXPECT_EQ(0, liveObjects("IOBluetoothDevice"));
    EXPECT_EQ(0, liveObjects("PBluetoothRFCOMMChannelDelegate"));
    EXPECT_EQ(0, liveObjects("PBluetoothL2CAPChannelDelegate"));
    // Detached: nothing reaches the device any more.
    EXPECT_FALSE(deliver(kAddress, Channel::RFCOMM, Notification::data("late")));
    EXPECT_EQ(0u, events.eventCount());
}

struct WriteCase
{
    const char* name;
    unsigned long size;
    std::uint16_t mtu;
    std::vector<int> statuses;
    unsigned long written;
    std::vector<std::size_t> chunks; // sizes of the chunks handed to the channel
    int code;
    const char* text;
};

void PrintTo(const WriteCase& c, std::ostream* os)
{
    *os << c.name;
}

class MacBluetoothWrite : public MacBluetooth, public ::testing::WithParamInterface<WriteCase>
{
};

TEST_P(MacBluetoothWrite, WritesInChunksOfTheMTU)
{
    const WriteCase& c = GetParam();
    DeviceSpec spec = scanner();
    spec.mtu = c.mtu;
    spec.writeStatuses = c.statuses;
    addDevice(spec);
    PBluetooth& bt = device();
    ASSERT_TRUE(bt.open(PIODevice::ReadOnly));

    std::string data(c.size, '\0');
    for (unsigned long i = 0; i < c.size; ++i)
        data[i] = static_cast<char>(i % 251);
    EXPECT_EQ(c.written, bt.write(data.data(), c.size));

    const std::vector<WrittenChunk> chunks = writtenChunks(kAddress);
    std::vector<std::size_t> sizes;
    std::string sent;
    for (const WrittenChunk& chunk : chunks) {
        sizes.push_back(chunk.bytes.size());
        if (chunk.status == 0)
            sent += chunk.bytes;
    }
    EXPECT_EQ(c.chunks, sizes);
    EXPECT_EQ(data.substr(0, c.written), sent);
    EXPECT_EQ(c.code, bt.getLastError().code());
    EXPECT_EQ(c.text, bt.getLastError().message().toStdString());
    if (c.code) {
        EXPECT_EQ("write", bt.getLastError().method().toStdString());
        // A write failure leaves the channels open; the stored error ends isOpen.
        EXPECT_FALSE(contains(actions(kAddress), "rfcomm closed"));
        EXPECT_FALSE(bt.isOpen());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MacBluetoothWrite,
    ::testing::Values(WriteCase{"ThreeChunks", 300, 127, {}, 300, {127, 127, 46}, 0, ""},
                      WriteCase{"OneSmallerThanTheMTU", 5, 127, {}, 5, {5}, 0, ""},
                      WriteCase{"ExactlyTheMTU", 254, 127, {}, 254, {127, 127}, 0, ""},
                      WriteCase{"NothingToWrite", 0, 127, {}, 0, {}, 0, ""},
                      WriteCase{"SecondChunkFails", 300, 127, {0, 5}, 127, {127, 127}, 65536, "Write error 5"},
                      WriteCase{"NegativeStatus", 10, 127, {-7}, 0, {10}, 65536, "Write error -7"},
                      // Chunks of 0 bytes would never end.
                      WriteCase{"ZeroMTU", 10, 0, {}, 0, {}, 65536, "Write error 0"},
                      WriteCase{"ZeroMTUNothingToWrite", 0, 0, {}, 0, {}, 0, ""}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return info.param.name; });

TEST_F(MacBluetooth, WriteOnAClosedDeviceWritesNothingAndStoresNoError)
{
    addDevice(scanner());
    PBluetooth& bt = device();
    EXPECT_EQ(0u, bt.write("abc", 3));
    ASSERT_TRUE(bt.open(PIODevice::ReadOnly));
    bt.close();
    EXPECT_EQ(0u, bt.write("abc", 3));
    EXPECT_TRUE(writtenChunks(kAddress).empty());
    EXPECT_EQ(0, bt.getLastError().code());
}

TEST_F(MacBluetooth, WriteFailureInRussian)
{
    DeviceSpec spec = scanner();
    spec.writeStatuses = {9};
    addDevice(spec);
    PBluetooth& bt = device();
    ASSERT_TRUE(bt.open(PIODevice::ReadOnly));
    PLocale::setDefaultLocaleId(PLocale::Russian);
    EXPECT_EQ(0u, bt.write("abc", 3));
    EXPECT_TRUE(bt.getLastError().message() == PString(u"Ошибка записи 9"));
}

TEST_F(MacBluetooth, DiagnosticsGoOnlyToTheDevicesHandler)
{
    std::vector<std::string> global;
    const PDebugMessageHandler previous =
        pInstallDebugMessageHandler([&](const DebugMessageContext&, const std::string& s) { global.push_back(s); });
    const int previousLevel = PDebug::debugLevel();
    PDebug::setDebugLevel(0);

    DeviceSpec spec = scanner();
    spec.services = std::vector<ServiceRecordSpec>{{std::string("Other"), {}, 1}, {std::string("Scanner"), {"1101"}, 3}};
    addDevice(spec);
    PBluetooth& quiet = device();
    quiet.setParameter("serviceName", PVariant("Scanner"));
    EXPECT_TRUE(quiet.open(PIODevice::ReadOnly));
    quiet.close();
    PDebug::setDebugLevel(10);
    EXPECT_TRUE(quiet.open(PIODevice::ReadOnly));
    EXPECT_TRUE(global.empty());

    std::vector<std::string> lines;
    PBluetooth& logged = device();
    logged.setDebugMessageHandler([&](const DebugMessageContext&, const std::string& s) { lines.push_back(s); });
    logged.setParameter("serviceUUID", PVariant("1101"));
    EXPECT_TRUE(logged.open(PIODevice::ReadOnly));
    EXPECT_EQ((std::vector<std::string>{"services count2", "service found by UUID 1101", "service found",
                                        "rfcomm chanel found: 3"}),
              lines);

    lines.clear();
    PBluetooth& byChannel = device();
    byChannel.setDebugMessageHandler([&](const DebugMessageContext&, const std::string& s) { lines.push_back(s); });
    EXPECT_TRUE(byChannel.open(PIODevice::ReadOnly));
    EXPECT_EQ((std::vector<std::string>{"services count2", "found service with rfcomm chanel ", "service found",
                                        "rfcomm chanel found: 1"}),
              lines);

    PDebug::setDebugLevel(static_cast<unsigned short>(previousLevel < 0 ? 0 : previousLevel));
    pInstallDebugMessageHandler(previous);
}

TEST_F(MacBluetooth, ListsRecentDevicesInTheSystemsOrder)
{
    EXPECT_TRUE(PBluetooth::availibleDevices().empty());
    setRecentDevices(std::vector<std::string>{});
    EXPECT_TRUE(PBluetooth::availibleDevices().empty());

    addDevice(scanner("AA-01"));
    DeviceSpec nameless = scanner("AA-02");
    nameless.name.reset();
    addDevice(nameless);
    setRecentDevices(std::vector<std::string>{"AA-02", "AA-01"});
    const std::vector<PBluetoothDeviceInfo> list = PBluetooth::availibleDevices();
    ASSERT_EQ(2u, list.size());
    EXPECT_EQ("", list[0].value("name").toStdString());
    EXPECT_EQ("AA-02", list[0].value("address").toStdString());
    EXPECT_EQ("Scanner", list[1].value("name").toStdString());
    EXPECT_EQ("AA-01", list[1].value("address").toStdString());
    for (const PBluetoothDeviceInfo& info : list)
        EXPECT_FALSE(info.map().count("info"));
}

TEST_F(MacBluetooth, DataArriveAsBtEventsOnTheDeliveryThread)
{
    addDevice(scanner());
    PBluetooth& bt = device();
    bt.setParameter("devId", PVariant("InputDevice#1"));
    bt.setParameter("alias", PVariant("till"));
    std::thread::id deliveredOn;
    bt.setCallback([&](PEvent* e) {
        deliveredOn = std::this_thread::get_id();
        events.onEvent(e);
    });
    ASSERT_TRUE(bt.open(PIODevice::ReadOnly));

    ASSERT_TRUE(deliver(kAddress, Channel::RFCOMM, Notification::data("4006381333931\r")));
    ASSERT_TRUE(deliver(kAddress, Channel::RFCOMM, Notification::data("")));
    ASSERT_EQ(2u, events.eventCount());
    EXPECT_NE(std::this_thread::get_id(), deliveredOn);
    EXPECT_EQ((std::vector<std::string>{"4006381333931\r", ""}), events.bytes());
    EXPECT_EQ(PVariant::ByteArray, events.value(1, "input").type());
    EXPECT_EQ("", events.bytes("keyboard_input")[0]);
    EXPECT_EQ("InputDevice#1", events.value(0, "dev_id").toStdString());
    EXPECT_EQ("bt", events.value(0, "dev_type").toStdString());
    EXPECT_EQ(0, events.value(0, "dev_state").toInt());
    EXPECT_EQ("till", events.value(0, "dev_alias").toStdString());
    // The back end hands data on directly; nothing waits in the read buffer.
    EXPECT_EQ(0u, bt.availibleBytes());

    // The L2CAP delegate has no owner.
    EXPECT_TRUE(deliver(kAddress, Channel::L2CAP, Notification::data("ignored")));
    EXPECT_TRUE(deliver(kAddress, Channel::L2CAP, Notification::writeComplete(-1)));
    EXPECT_EQ(2u, events.eventCount());
    EXPECT_EQ(0u, events.errorCount());
}

TEST_F(MacBluetooth, WithoutDevIdOrCallbackTheEventIsEmptyOrNone)
{
    addDevice(scanner());
    PBluetooth& bt = device();
    ASSERT_TRUE(bt.open(PIODevice::ReadOnly));
    ASSERT_TRUE(deliver(kAddress, Channel::RFCOMM, Notification::data("1")));
    ASSERT_EQ(1u, events.eventCount());
    EXPECT_FALSE(events.value(0, "dev_id").isValid());
    EXPECT_FALSE(events.value(0, "dev_alias").isValid());

    bt.setCallback(PIODevice::Callback());
    ASSERT_TRUE(deliver(kAddress, Channel::RFCOMM, Notification::data("2")));
    EXPECT_EQ(1u, events.eventCount());
}

TEST_F(MacBluetooth, FailedWritesReachTheErrorCallbackOnly)
{
    addDevice(scanner());
    PBluetooth& bt = device();
    ASSERT_TRUE(bt.open(PIODevice::ReadOnly));
    ASSERT_TRUE(deliver(kAddress, Channel::RFCOMM, Notification::writeComplete(0)));
    ASSERT_TRUE(deliver(kAddress, Channel::RFCOMM, Notification::writeComplete(-1)));
    ASSERT_EQ(1u, events.errorCount());
    const PError error = events.errors()[0];
    EXPECT_EQ(65534, error.code());
    EXPECT_EQ("BT: error -1 on chanel", error.message().toStdString());
    EXPECT_EQ("NativeAPI/piodevice/PBluetooth_osx", error.module().toStdString());
    EXPECT_EQ(kRFCOMMWriteFunction, error.method().toStdString());
    EXPECT_EQ(0, bt.getLastError().code());
    EXPECT_TRUE(bt.isOpen());
}

TEST_F(MacBluetooth, MovedOpenDeviceDeliversToItsNewOwner)
{
    addDevice(scanner());
    PBluetooth& source = device();
    ASSERT_TRUE(source.open(PIODevice::ReadOnly));
    EventCollector moved;
    std::unique_ptr<PBluetooth> target(new PBluetooth);
    target->setCallback([&](PEvent* e) { moved.onEvent(e); });
    *target = std::move(source);
    // The source closes nothing it no longer has; destroying it leaves the connection alone.
    source.close();
    devices.clear();
    EXPECT_EQ((std::vector<std::string>{"l2cap open 25", "rfcomm open 3"}), actions(kAddress));

    ASSERT_TRUE(deliver(kAddress, Channel::RFCOMM, Notification::data("after move")));
    EXPECT_EQ((std::vector<std::string>{"after move"}), moved.bytes());
    EXPECT_EQ(0u, events.eventCount());
    target.reset();
    EXPECT_TRUE(contains(actions(kAddress), "rfcomm closed"));
}

TEST_F(MacBluetooth, MovedFromDeviceOpensAsANewOne)
{
    addDevice(scanner("AA-01"));
    addDevice(scanner("AA-02"));
    PBluetooth& source = device("AA-01");
    PBluetooth target(std::move(source));
    EXPECT_FALSE(source.open(PIODevice::ReadOnly));
    EXPECT_EQ("Failed to get device with address ", source.getLastError().message().toStdString());
    PBluetooth& again = device("AA-02");
    again = std::move(source);
    again.setDeviceId(PString("AA-02"));
    EXPECT_TRUE(again.open(PIODevice::ReadOnly));
    EXPECT_TRUE(contains(actions("AA-02"), "rfcomm open 3"));
}

TEST_F(MacBluetooth, DeviceMovedOverWhileOpenIsClosedFirst)
{
    addDevice(scanner("AA-01"));
    PBluetooth& open = device("AA-01");
    ASSERT_TRUE(open.open(PIODevice::ReadOnly));
    PBluetooth fresh(PString("AA-02"));
    open = std::move(fresh);
    EXPECT_TRUE(contains(actions("AA-01"), "connection closed"));
    EXPECT_FALSE(deliver("AA-01", Channel::RFCOMM, Notification::data("x")));
}

// The close that detaches the delegates waits for a delivery in progress; what is posted
// afterwards reaches nobody, and the device can go at once.
TEST_F(MacBluetooth, CloseRacesDeliveriesSafely)
{
    addDevice(scanner());
    std::atomic<int> received{0};
    std::unique_ptr<PBluetooth> bt(new PBluetooth(PString(kAddress)));
    bt->setCallback([&](PEvent*) { ++received; });
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(bt->open(PIODevice::ReadOnly));
        for (int i = 0; i < 50; ++i)
            post(kAddress, Channel::RFCOMM, Notification::data("x"));
        if (round + 1 < 20)
            bt->close();
        else
            bt.reset();
        const int atClose = received;
        for (int i = 0; i < 10; ++i)
            post(kAddress, Channel::RFCOMM, Notification::data("y"));
        waitForDeliveries();
        EXPECT_EQ(atClose, received.load());
        drainAutoreleasePool();
    }
}

// The delegates as objects: what the back end's open does not exercise.
TEST_F(MacBluetooth, RFCOMMDelegateFollowsOpenAndCloseNotifications)
{
    addDevice(scanner());
    IOBluetoothDevice* remote = [IOBluetoothDevice deviceWithAddressString:[NSString stringWithUTF8String:kAddress]];
    IOBluetoothRFCOMMChannel* channel = nil;
    [remote openRFCOMMChannelSync:&channel withChannelID:3 delegate:nil];
    ASSERT_TRUE(channel != nil);

    PBluetoothRFCOMMChannelDelegate* delegate = [[PBluetoothRFCOMMChannelDelegate alloc] init];
    EXPECT_TRUE([delegate rfcommChannelChanel] == nil);
    EXPECT_TRUE([delegate m_owner] == nullptr);
    [delegate rfcommChannelOpenComplete:channel status:5];
    EXPECT_TRUE([delegate rfcommChannelChanel] == nil);
    [delegate rfcommChannelOpenComplete:channel status:0];
    EXPECT_TRUE([delegate rfcommChannelChanel] == channel);
    [delegate rfcommChannelOpenComplete:nil status:-1];
    EXPECT_TRUE([delegate m_chanel] == channel);
    [delegate rfcommChannelClosed:channel];
    EXPECT_TRUE([delegate rfcommChannelChanel] == nil);
    [delegate transportConnectionSelector:nil status:-3];
    EXPECT_EQ(-3, [delegate m_obexError]);
    [delegate release];
}

// A delegate the device detached from (close, destruction) reaches the device no more.
TEST_F(MacBluetooth, DelegatesWithoutOwnerIgnoreEverything)
{
    PBluetooth& bt = device();
    PBluetoothRFCOMMChannelDelegate* rfcomm = [[PBluetoothRFCOMMChannelDelegate alloc] init];
    PBluetoothL2CAPChannelDelegate* l2cap = [[PBluetoothL2CAPChannelDelegate alloc] init];
    const auto notifyBoth = [&] {
        [rfcomm rfcommChannelData:nil data:const_cast<char*>("r") length:1];
        [rfcomm rfcommChannelWriteComplete:nil refcon:nullptr status:-1];
        [l2cap l2capChannelData:nil data:const_cast<char*>("l") length:1];
        [l2cap l2capChannelWriteComplete:nil refcon:nullptr status:-1];
    };
    [rfcomm setOwner:&bt];
    [l2cap setOwner:&bt];
    notifyBoth();
    EXPECT_EQ((std::vector<std::string>{"r", "l"}), events.bytes());
    EXPECT_EQ(2u, events.errorCount());

    [rfcomm setOwner:nullptr];
    [l2cap setOwner:nullptr];
    notifyBoth();
    [rfcomm release];
    [l2cap release];
    EXPECT_EQ(2u, events.eventCount());
    EXPECT_EQ(2u, events.errorCount());
}

TEST_F(MacBluetooth, L2CAPDelegateWithAnOwnerReportsAsTheRFCOMMOneDoes)
{
    PBluetooth& bt = device();
    bt.setParameter("devId", PVariant("dev"));
    PBluetoothL2CAPChannelDelegate* l2cap = [[PBluetoothL2CAPChannelDelegate alloc] init];
    [l2cap setOwner:&bt];
    [l2cap l2capChannelData:nil data:const_cast<char*>("ab") length:2];
    [l2cap l2capChannelWriteComplete:nil refcon:nullptr status:0];
    [l2cap l2capChannelWriteComplete:nil refcon:nullptr status:-1];
    [l2cap release];
    ASSERT_EQ(1u, events.eventCount());
    EXPECT_EQ("ab", events.bytes()[0]);
    EXPECT_EQ("bt", events.value(0, "dev_type").toStdString());
    EXPECT_EQ("dev", events.value(0, "dev_id").toStdString());
    ASSERT_EQ(1u, events.errorCount());
    EXPECT_EQ(65534, events.errors()[0].code());
    EXPECT_EQ(kL2CAPWriteFunction, events.errors()[0].method().toStdString());
}

// The macOS step of Device::open for a port of 65535 and more.
TEST_F(MacBluetooth, DeviceStepOpensTheBluetoothDeviceAtThePortsPosition)
{
    EXPECT_EQ(nullptr, createBluetoothDevice(0, PPropertyBag()));
    addDevice(scanner("AA-01"));
    addDevice(scanner("AA-02"));
    setRecentDevices(std::vector<std::string>{"AA-01", "AA-02"});

    struct Case
    {
        unsigned position;
        PVariant timeout; // the bag's "Timeout"; invalid: absent
        const char* address;
        int deviceTimeout;
    };
    for (const Case& c : {Case{0, PVariant(), "AA-01", 75}, Case{1, PVariant("200"), "AA-02", 200}}) {
        PPropertyBag bag;
        if (c.timeout.isValid())
            bag.addValue(PString("Timeout"), c.timeout);
        std::unique_ptr<PIODevice> created = createBluetoothDevice(c.position, bag);
        PBluetooth* bt = dynamic_cast<PBluetooth*>(created.get());
        ASSERT_NE(nullptr, bt);
        EXPECT_EQ(c.deviceTimeout, bt->parameter("timeout").toInt());
        EXPECT_TRUE(bt->open(PIODevice::ReadOnly));
        EXPECT_TRUE(contains(actions(c.address), "rfcomm open 3")) << c.address;
    }
    EXPECT_EQ(nullptr, createBluetoothDevice(2, PPropertyBag()));
}

} // namespace
