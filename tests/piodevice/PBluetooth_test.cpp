#include "PBluetooth.h"
#include "PBluetoothPrivate.h"
#include "PIODeviceEvent.h"

#include "../support/EventCollector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <string>
#include <vector>

// The half of the Bluetooth device every build shares, and the Linux back end, which never
// connects. A device made from a private part whose read buffer the test opens stands for one
// that a back end has opened.

namespace {

const char* const kAddress = "00-11-22-33-44-55";
const unsigned long kCapacity = PBluetoothPrivate::BufferCapacity;
const int kBufferMode = 0x30003;

PBluetoothPrivate* privatePart(bool readBufferOpen)
{
    PBluetoothPrivate* p = new PBluetoothPrivate;
    p->deviceId = PString(kAddress);
    if (readBufferOpen)
        p->readBuffer.open(kBufferMode);
    return p;
}

std::string bytesOf(const PVariant& value)
{
    const PByteArray b = value.toByteArray();
    return std::string(reinterpret_cast<const char*>(b.constData()), b.size());
}

struct ReceiveCase
{
    const char* name;
    bool readBufferOpen;
    bool asArray; // onReceive(PByteArray) rather than onReceive(pointer, length)
    unsigned long size;
    std::size_t events;
    unsigned long stored;
};

void PrintTo(const ReceiveCase& c, std::ostream* os)
{
    *os << c.name;
}

class BluetoothReceive : public ::testing::TestWithParam<ReceiveCase>
{
};

TEST_P(BluetoothReceive, StoresWhatFitsAndDeliversEverything)
{
    const ReceiveCase& c = GetParam();
    PBluetooth device(privatePart(c.readBufferOpen));
    EventCollector events;
    device.setCallback([&](PEvent* e) { events.onEvent(e); });

    std::string data(c.size, 'x');
    for (unsigned long i = 0; i < c.size; ++i)
        data[i] = static_cast<char>('a' + i % 26);
    if (c.asArray)
        device.onReceive(PByteArray(reinterpret_cast<const unsigned char*>(data.data()), c.size));
    else
        device.onReceive(data.data(), c.size);

    ASSERT_EQ(c.events, events.eventCount());
    if (c.events) {
        EXPECT_TRUE(events.bytes() == std::vector<std::string>{data});
    }
    EXPECT_EQ(c.stored, device.availibleBytes());
    std::string back(c.stored, '\0');
    EXPECT_EQ(c.stored, device.read(&back[0], c.stored));
    EXPECT_EQ(data.substr(0, c.stored), back);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BluetoothReceive,
    ::testing::Values(ReceiveCase{"LengthZero", true, false, 0, 0, 0},
                      ReceiveCase{"EmptyArray", true, true, 0, 1, 0},
                      ReceiveCase{"Bytes", true, false, 5, 1, 5},
                      ReceiveCase{"ArrayOfBytes", true, true, 5, 1, 5},
                      ReceiveCase{"ReadBufferClosed", false, false, 5, 1, 0},
                      ReceiveCase{"BeyondTheBuffer", true, true, kCapacity + 3, 1, kCapacity}),
    [](const ::testing::TestParamInfo<ReceiveCase>& info) { return info.param.name; });

TEST(Bluetooth, DataEventCarriesTheDeviceMembers)
{
    PBluetooth device(privatePart(true));
    EventCollector events;
    device.setCallback([&](PEvent* e) { events.onEvent(e); });
    device.setParameter("alias", PVariant("front desk"));
    device.onReceive("12", 2);
    device.setParameter("alias", PVariant());
    device.setDeviceId(PString("AA-BB"));
    device.onReceive("3", 1);

    ASSERT_EQ(2u, events.eventCount());
    EXPECT_EQ("", bytesOf(events.value(0, "keyboard_input")));
    EXPECT_EQ(PVariant::ByteArray, events.value(0, "keyboard_input").type());
    EXPECT_EQ("12", bytesOf(events.value(0, "input")));
    EXPECT_EQ(kAddress, events.value(0, "dev_id").toStdString());
    EXPECT_EQ("bluetooth", events.value(0, "dev_type").toStdString());
    EXPECT_EQ(0, events.value(0, "dev_state").toInt());
    EXPECT_EQ(PVariant::IntegerClass, events.value(0, "dev_state").type() & PVariant::ClassMask);
    EXPECT_EQ("front desk", events.value(0, "dev_alias").toStdString());
    // A new identifier reaches the next event; an unset alias is an empty value.
    EXPECT_EQ("AA-BB", events.value(1, "dev_id").toStdString());
    EXPECT_FALSE(events.value(1, "dev_alias").isValid());
}

TEST(Bluetooth, EventsAreDeviceEventsWithSixMembers)
{
    PBluetooth device(privatePart(true));
    int type = 0;
    std::vector<PString> fields;
    device.setCallback([&](PEvent* e) {
        type = e->type();
        fields = e->fields();
    });
    device.onReceive("1", 1);
    EXPECT_EQ(PIODeviceEvent::Type, type);
    std::vector<std::string> names;
    for (const PString& f : fields)
        names.push_back(f.toStdString());
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{"dev_alias", "dev_id", "dev_state", "dev_type", "input", "keyboard_input"}),
              names);
}

TEST(Bluetooth, ReceivedWithoutCallbackIsStillStored)
{
    PBluetooth device(privatePart(true));
    device.onReceive("abc", 3);
    EXPECT_EQ(3u, device.availibleBytes());
}

TEST(Bluetooth, ErrorReportsStoresAndClosesFromTheDeliverySide)
{
    PBluetooth device(privatePart(true));
    device.PIODevice::open(PIODevice::ReadOnly);
    std::vector<PError> reported;
    device.setErrorCallback([&](const PError& e) { reported.push_back(e); });

    // A reader blocked without limit on the owner's side.
    std::future<bool> reader = std::async(std::launch::async, [&] { return device.waitForReadyRead(-1); });
    ASSERT_EQ(std::future_status::timeout, reader.wait_for(std::chrono::milliseconds(50)));

    const PError lost(200, PString("link lost"), PString("bt"), PString("deliver"), 7);
    device.onError(lost);

    ASSERT_EQ(std::future_status::ready, reader.wait_for(std::chrono::seconds(5)));
    EXPECT_FALSE(reader.get());
    ASSERT_EQ(1u, reported.size());
    EXPECT_EQ("link lost", reported[0].message().toStdString());
    EXPECT_EQ(200, device.getLastError().code());
    EXPECT_FALSE(device.PIODevice::isOpen());
    EXPECT_FALSE(device.isOpen());
    // Closed buffers store nothing more.
    device.onReceive("x", 1);
    EXPECT_EQ(0u, device.availibleBytes());
}

TEST(Bluetooth, ErrorWithoutErrorCallbackStillCloses)
{
    PBluetooth device(privatePart(true));
    device.onReceive("abc", 3);
    device.onError(PError(2, PString("gone")));
    EXPECT_EQ(2, device.getLastError().code());
    EXPECT_EQ(0u, device.availibleBytes());
    EXPECT_FALSE(device.waitForReadyRead(0));
}

// Moving hands the address and the buffers over and leaves the source as a new device.
struct MoveCase
{
    const char* name;
    bool construct; // move construction rather than move assignment
};

void PrintTo(const MoveCase& c, std::ostream* os)
{
    *os << c.name;
}

class BluetoothMove : public ::testing::TestWithParam<MoveCase>
{
};

void expectMoved(PBluetooth& target, PBluetooth& source)
{
    EXPECT_EQ(3u, target.availibleBytes());
    EventCollector targetEvents;
    target.setCallback([&](PEvent* e) { targetEvents.onEvent(e); });
    target.onReceive("d", 1);
    ASSERT_EQ(1u, targetEvents.eventCount());
    EXPECT_EQ(kAddress, targetEvents.value(0, "dev_id").toStdString());
    // Parameters are not moved.
    EXPECT_FALSE(targetEvents.value(0, "dev_alias").isValid());

    EXPECT_EQ(0u, source.availibleBytes());
    char c;
    EXPECT_EQ(0u, source.read(&c, 1));
    EXPECT_FALSE(source.waitForReadyRead(0));
    EventCollector sourceEvents;
    source.setCallback([&](PEvent* e) { sourceEvents.onEvent(e); });
    source.onReceive("e", 1);
    ASSERT_EQ(1u, sourceEvents.eventCount());
    EXPECT_EQ("", sourceEvents.value(0, "dev_id").toStdString());
    EXPECT_EQ("source", sourceEvents.value(0, "dev_alias").toStdString());
    EXPECT_TRUE(source.close());
}

TEST_P(BluetoothMove, TargetTakesThePrivatePartSourceGetsAnEmptyOne)
{
    PBluetooth source(privatePart(true));
    source.onReceive("abc", 3);
    source.setParameter("alias", PVariant("source"));
    if (GetParam().construct) {
        PBluetooth target(std::move(source));
        expectMoved(target, source);
    } else {
        PBluetooth target(PString("FF-FF"));
        target = std::move(source);
        expectMoved(target, source);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BluetoothMove,
                         ::testing::Values(MoveCase{"Construction", true}, MoveCase{"Assignment", false}),
                         [](const ::testing::TestParamInfo<MoveCase>& info) { return info.param.name; });

TEST(BluetoothLinux, NeverConnects)
{
    PBluetooth device{PString(kAddress)};
    EXPECT_FALSE(device.open(PIODevice::ReadWrite));
    EXPECT_FALSE(device.isOpen());
    EXPECT_FALSE(device.waitForBytesWriten(1000));
    EXPECT_EQ(0u, device.write("abc", 3));
    EXPECT_TRUE(device.close());
    EXPECT_EQ(0, device.capabilities());
    EXPECT_TRUE(PBluetooth::availibleDevices().empty());
}

} // namespace
