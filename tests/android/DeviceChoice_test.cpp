// How the Android build's Device::open turns the device choice into a peer device: a Bluetooth
// address, the broadcast receiver of the Broadcast group, a serial port by number.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "Device.h"
#include "PIOCustomDevice.h"
#include "PLocale.h"
#include "PPropertyBag.h"
#include "PeerFixture.h"

namespace {

// Key and value pairs, both given as text and applied in order.
typedef std::initializer_list<std::pair<const char*, const char*>> Values;

// Sets a key that exists and adds one that does not, so a later pair overrides an earlier pair
// with the same key.
void put(PPropertyBag& parameters, Values values)
{
    for (const auto& v : values) {
        if (parameters.hasKey(PString(v.first)))
            parameters.setValue(PString(v.first), PVariant(v.second));
        else
            parameters.addValue(PString(v.first), PVariant(v.second));
    }
}

// Settings with the device choice under BluetoothDevice, then the given values; bag("ttyUSB0",
// {{"Speed", "9600"}}) holds two keys.
PPropertyBag bag(const char* port, Values values = {})
{
    PPropertyBag parameters;
    parameters.addValue(PString("BluetoothDevice"), PVariant(port));
    put(parameters, values);
    return parameters;
}

// The defaults of the Broadcast group, then the case's values.
PPropertyBag broadcast(Values values)
{
    // The defaults go in first so that put below overrides them; a case giving Action "a" replaces
    // the empty Action.
    PPropertyBag parameters = bag("BROADCAST", {{"StandardAction", "NONE"},
                                                {"StandardCategory", "NONE"},
                                                {"StandardExtra", "NONE"},
                                                {"Extra", ""},
                                                {"ExtraType", "String"},
                                                {"Action", ""},
                                                {"Category", ""}});
    put(parameters, values);
    return parameters;
}

} // namespace

class DeviceChoice : public PeerDevices
{
protected:
    // Events are forwarded to the fixture's sink and the error callback ignores errors, so
    // failures are read back through getLastError.
    bool open(const PPropertyBag& parameters)
    {
        return device.open(parameters, [this](PEvent* e) { events.onEvent(e); }, [](const PError&) {});
    }

    // The open string the latest peer of the class was given.
    std::string openString(const char* peerClass)
    {
        // takeCalls drains the class's recorded calls, so a later call sees only newer ones.
        const std::string calls = peers::takeCalls(peerClass);
        // rfind picks the latest open line. With calls "open a=1;\nclose", at is 0 and the result
        // is "a=1;". Without a newline after it, find yields npos and substr runs to the end; with
        // no open line at all the result is empty.
        const std::size_t at = calls.rfind("open ");
        return at == std::string::npos ? std::string() : calls.substr(at + 5, calls.find('\n', at) - at - 5);
    }

    Device device;
};

TEST_F(DeviceChoice, BroadcastGroupDescribesTheIntent)
{
    // Each case overrides some Broadcast defaults and gives the expected open string. The number
    // after the field follows ExtraType, and the lowercase "bytearray" gives 0 where "ByteArray"
    // gives 65538, so type names are matched case-sensitively.
    const struct {
        Values values;
        const char* expected;
    } cases[] = {
        {{{"StandardAction", "android.intent.action.SEND"}, {"Extra", "android.intent.extra.TEXT"}},
         "action_name=android.intent.action.SEND;action_category_name=NONE;fields=android.intent.extra.TEXT(9);"},
        // A user entry wins over the table's choice.
        {{{"StandardAction", "android.intent.action.SEND"}, {"Action", "my.scan"},
          {"StandardCategory", "android.intent.category.DEFAULT"}, {"Category", "my.cat"},
          {"StandardExtra", "android.intent.extra.TEXT"}, {"Extra", "data"}, {"ExtraType", "ByteArray"}},
         "action_name=my.scan;action_category_name=my.cat;fields=data(65538);"},
        {{{"Action", "a"}, {"StandardCategory", "android.intent.category.DEFAULT"},
          {"StandardExtra", "android.intent.extra.TEXT"}, {"ExtraType", "CharArray"}},
         "action_name=a;action_category_name=android.intent.category.DEFAULT;fields=android.intent.extra.TEXT(65539);"},
        {{{"Action", "a"}, {"Extra", "e"}, {"ExtraType", "bytearray"}}, "action_name=a;action_category_name=NONE;fields=e(0);"},
    };
    // Every case opens and closes the same Device, so a close must leave it ready to open again.
    for (const auto& c : cases) {
        ASSERT_TRUE(open(broadcast(c.values))) << c.expected << ": " << describe(device.getLastError());
        EXPECT_EQ(c.expected, openString(peers::kReceiver));
        EXPECT_TRUE(device.close());
        // The receiver peer's only call after the open is close.
        EXPECT_EQ("close", peers::takeCalls(peers::kReceiver));
    }
}

TEST_F(DeviceChoice, ReceiverGetsTheProcessorsPrefixAndSuffix)
{
    ASSERT_TRUE(open(broadcast({{"Action", "a"}, {"Extra", "e"}, {"Prefix", "65"}, {"Suffix", "3338"}})));
    // A null cast result means the opened device is no PIOCustomDevice; ASSERT stops before
    // parameter is read.
    const auto* receiver = dynamic_cast<const PIOCustomDevice*>(device.ioDevice());
    ASSERT_NE(nullptr, receiver);
    // The receiver holds the processed text of Prefix and Suffix, not the numbers the settings
    // gave.
    EXPECT_EQ("A", receiver->parameter(PString("Prefix")).toStdString());
    EXPECT_EQ("\r\n", receiver->parameter(PString("Suffix")).toStdString());
}

TEST_F(DeviceChoice, BroadcastWithoutIntentFails)
{
    // The default locale is global. The loop uses only EXPECT, so the restore after it always runs
    // and later tests keep their locale.
    const PLocale::LocaleID previous = PLocale::getDefaultLocaleId();
    const struct {
        Values values;
        PLocale::LocaleID locale;
        const char* expected;
    } cases[] = {
        // "NONE" typed in wins over a table choice, and means none.
        {{{"StandardAction", "android.intent.action.SEND"}, {"Action", "NONE"}, {"Extra", "e"}}, PLocale::English,
         "120 Intent Action name not set"},
        {{{"Extra", "e"}}, PLocale::English, "120 Intent Action name not set"},
        {{{"Action", "a"}}, PLocale::English, "120 Intent Extra not set"},
        {{{"Action", "a"}, {"StandardExtra", ""}}, PLocale::Russian, "120 Не задан Intent Extra"},
        {{{"Extra", "e"}}, PLocale::Russian, "120 Не задан идентификатор Intent Action"},
    };
    for (const auto& c : cases) {
        PLocale::setDefaultLocaleId(c.locale);
        EXPECT_FALSE(open(broadcast(c.values)));
        EXPECT_EQ(c.expected, describe(device.getLastError()));
        // A refused open leaves the device closed.
        EXPECT_FALSE(device.isOpened());
    }
    PLocale::setDefaultLocaleId(previous);
    // No case reached the receiver peer, because the checks refuse before any peer is made.
    EXPECT_EQ("", peers::takeCalls(peers::kReceiver));
}

TEST_F(DeviceChoice, ColonNamesABluetoothDevice)
{
    // A choice with a colon is a Bluetooth address and is passed unchanged. Without a Timeout
    // setting the device's timeout is 75.
    ASSERT_TRUE(open(bag("00:11:22:33:44:55")));
    EXPECT_EQ("address=00:11:22:33:44:55;flags=1;", openString(peers::kBluetooth));
    const auto* bluetooth = dynamic_cast<const PIOCustomDevice*>(device.ioDevice());
    ASSERT_NE(nullptr, bluetooth);
    EXPECT_EQ(75, bluetooth->parameter(PString("timeout")).toInt());
    device.close();
    // Even "AA:BB" counts as an address, and Timeout "30" reaches the device's timeout parameter.
    ASSERT_TRUE(open(bag("AA:BB", {{"Timeout", "30"}})));
    EXPECT_EQ(30, dynamic_cast<const PIOCustomDevice*>(device.ioDevice())->parameter(PString("timeout")).toInt());
}

TEST_F(DeviceChoice, NumberUpTo65534IsASerialPort)
{
    // Scripts the list of ports that the serial peer reports, in order.
    peers::scriptList(peers::kSerialPort, "dHR5UzA=;dHR5UzE=;");
    // A number picks a listed port counting from 1, so "2" gives ttyS1 here. A name that is not a
    // number is passed as it stands. A number past the list still opens, with an empty port id.
    const struct {
        const char* port;
        const char* expected;
    } cases[] = {
        {"2", "portid=ttyS1;speed=9600;data_bits=8;stop_bits=1;parity=0;flags=1;"},
        {"ttyUSB0", "portid=ttyUSB0;speed=9600;data_bits=8;stop_bits=1;parity=0;flags=1;"},
        // Not listed: no port name.
        {"65534", "portid=;speed=9600;data_bits=8;stop_bits=1;parity=0;flags=1;"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(open(bag(c.port, {{"Speed", "9600"}, {"DataBits", "8"}}))) << c.port;
        EXPECT_EQ(c.expected, openString(peers::kSerialPort));
        // Closed between cases so that the same Device can open again.
        device.close();
    }
    // StopBits "2" reaches the peer as stop_bits=3, and port number 1 keeps the alias COM1 on the
    // device.
    ASSERT_TRUE(open(bag("1", {{"Speed", "9600"}, {"DataBits", "8"}, {"StopBits", "2"}})));
    EXPECT_EQ("portid=ttyS0;speed=9600;data_bits=8;stop_bits=3;parity=0;flags=1;", openString(peers::kSerialPort));
    EXPECT_EQ("COM1", dynamic_cast<const PIOCustomDevice*>(device.ioDevice())->parameter(PString("alias")).toStdString());
}

// A speed that is no positive rate ("abc" and "" read 0) is refused as a port that cannot open,
// before the peer is asked; the peer judges every positive rate itself.
TEST_F(DeviceChoice, SpeedThatIsNoRateIsRefusedBeforeThePeer)
{
    const struct {
        const char* value;
        const char* sent; // null: refused, the peer never asked
    } cases[] = {
        {"9600", "9600"}, {"abc", nullptr}, {"", nullptr},          {"0", nullptr},         {"-5", nullptr},
        {"12345", "12345"}, {"115200", "115200"}, {" 9600", "9600"}, {"9600abc", "9600"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("Speed \"") + c.value + "\"");
        const bool opened = open(bag("ttyUSB0", {{"Speed", c.value}, {"DataBits", "8"}}));
        EXPECT_EQ(opened, c.sent != nullptr);
        if (c.sent) {
            EXPECT_EQ(std::string("portid=ttyUSB0;speed=") + c.sent + ";data_bits=8;stop_bits=1;parity=0;flags=1;",
                      openString(peers::kSerialPort));
            device.close();
        } else {
            EXPECT_EQ("2 Failed to open device. Check connection", describe(device.getLastError()));
            // No open line was recorded for the serial peer, so openString returns empty.
            EXPECT_EQ("", openString(peers::kSerialPort));
        }
    }
}

TEST_F(DeviceChoice, LargerNumberMakesNoDevice)
{
    // 65535 is past the serial range, so no device is created at all, and the error differs from a
    // failed open.
    EXPECT_FALSE(open(bag("65535")));
    EXPECT_EQ("2 Failed to create device", describe(device.getLastError()));
}

TEST_F(DeviceChoice, RefusingPeerFailsTheOpen)
{
    peers::scriptOpen(peers::kBluetooth, "refuse", "no link");
    EXPECT_FALSE(open(bag("AA:BB")));
    // The peer's own message "no link" does not reach the error text.
    EXPECT_EQ("2 Failed to open device. Check connection", describe(device.getLastError()));
    // The refused device was closed and destroyed with its peer.
    EXPECT_THAT(peers::takeCalls(peers::kBluetooth), ::testing::EndsWith("close"));
}
