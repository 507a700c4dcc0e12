/*
 * Checks how Device turns connection parameters into texts, bytes and port settings, how open
 * fails and what it leaves behind, and what the device log records. The free functions
 * (devicePrefixText, deviceSuffixText, deviceSerialEOL, setSerialPortSettings and the port-name
 * checks) are driven by case tables, one expectation per row. The DeviceTest fixture hands Device
 * callbacks that feed an EventCollector, so tests can wait for delivered items and their names.
 * Serial tests link a PseudoTerminal under /dev and skip without root. Log tests read back files
 * in a TempDir, and the system-log test talks to the SysLogSocket daemon set up by the global
 * environment.
 */
#include "Device.h"
#include "DeviceManager.h"
#include "PIODevice.h"
#include "PInputProcessor.h"
#include "PLocale.h"
#include "PPropertyBag.h"
#include "PSerialPort.h"
#include "PSysLog.h"
#include "devicelog.h"

#include "../support/EventCollector.h"
#include "../support/PseudoTerminal.h"
#include "../support/SysLogSocket.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../support/LogFiles.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The system-log test's daemon is bound in a /dev of the program's own, entered before any test
// starts a thread.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new SysLogEnvironment);

// ---- How the connection parameters become texts and bytes -------------------------------

struct TextCase {
    // Label streamed after a failing expectation, so the report names the row.
    const char* what;
    // The parameter as the driver receives it; a default PVariant stands for a parameter left out.
    PVariant value;
    std::u16string expected;
};

// The prefix is one character built from the number: 300 keeps its low byte, 300 - 256 = 44, which
// is ','. -1 and an absent value give no prefix, 200 alone forms no character and gives none, and
// an empty text counts as 0, giving one NUL character.
TEST(DeviceParameters, PrefixTextFromTheParameter)
{
    const TextCase cases[] = {
        {"absent", PVariant(), u""},
        {"-1: no prefix", PVariant(-1), u""},
        {"2", PVariant(2), std::u16string(1, u'\x02')},
        {"300 keeps its low byte", PVariant(300), u","},
        {"200 is no complete UTF-8 character", PVariant(200), u""},
        {"an empty text reads as 0", PVariant(""), std::u16string(1, u'\0')},
        {"the text 65", PVariant("65"), u"A"},
    };
    // Every row is checked even after one fails, because EXPECT_EQ does not stop the test.
    for (const TextCase& c : cases)
        EXPECT_EQ(devicePrefixText(c.value).toInternalString(), c.expected) << c.what;
}

// With no suffix given, 0 and 13 all give CR. 3338 equals 13×256+10, and this row expects CR
// followed by LF. 256 gives the same CRLF pair, and -1 gives no suffix.
TEST(DeviceParameters, SuffixTextFromTheParameter)
{
    const TextCase cases[] = {
        {"absent", PVariant(), u"\r"},
        {"0", PVariant(0), u"\r"},
        {"13", PVariant(13), u"\r"},
        {"10", PVariant(10), u"\n"},
        {"3338: auto CRLF", PVariant(3338), u"\r\n"},
        {"256", PVariant(256), u"\r\n"},
        {"-1: no suffix", PVariant(-1), u""},
        {"the text 13", PVariant("13"), u"\r"},
        {"200 is no complete UTF-8 character", PVariant(200), u""},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(deviceSuffixText(c.value).toInternalString(), c.expected) << c.what;
}

// deviceSerialEOL reduces the suffix to the single byte the port splits on. 3338 splits on '\n',
// 256 splits on '\r', and -1 gives 0xFF.
TEST(DeviceParameters, SerialEndOfLineFromTheSuffix)
{
    const struct {
        PVariant suffix;
        char eol;
    } cases[] = {
        {PVariant(3338), '\n'}, {PVariant(256), '\r'}, {PVariant(13), '\r'},
        {PVariant(), '\r'},     {PVariant(-1), '\xFF'}, {PVariant(10), '\n'},
    };
    // The suffix is printed so a failing row can be told apart.
    for (const auto& c : cases)
        EXPECT_EQ(deviceSerialEOL(c.suffix), c.eol) << c.suffix.toStdString();
}

// "StopBits" and "Parity" name a setting of the port by a whole number, as the page writes its
// choices. Anything else would read 0 (one stop bit, no parity) whatever was asked, so a scanner
// sending with parity would deliver its parity bits as data: the port is not set up. Left out,
// or an empty text (which a stored setting may hold), is 0 as it always was.
TEST(DeviceParameters, StopBitsAndParityAreWholeNumbersThePortOffers)
{
    // Reals with no whole value, which must be refused like fractions.
    const double nan = std::nan("");
    const double infinity = std::numeric_limits<double>::infinity();
    // taken is the result setSerialPortSettings is expected to return for the row.
    const struct {
        const char* what;
        PVariant value;
        bool taken;
    } cases[] = {
        {"absent", PVariant(), true},
        {"empty text", PVariant(""), true},
        {"\"0\"", PVariant("0"), true},
        {"\"2\"", PVariant("2"), true},
        {"\"1\": one and a half stop bits, odd parity", PVariant("1"), true},
        {"\"2.0\"", PVariant("2.0"), true},
        {"\"2.\"", PVariant("2."), true},
        {"\" 2 \"", PVariant(" 2 "), true},
        {"\"+2\"", PVariant("+2"), true},
        {"\"-0\"", PVariant("-0"), true},
        {"integer 2", PVariant(2), true},
        {"real 2", PVariant(2.0), true},
        {"real -0", PVariant(-0.0), true},
        {"single-precision 2", PVariant(2.0f), true},
        {"\"abc\"", PVariant("abc"), false},
        {"\"inf\"", PVariant("inf"), false},
        {"\"Infinity\"", PVariant("Infinity"), false},
        {"\"nan\"", PVariant("nan"), false},
        {"\"0x2\"", PVariant("0x2"), false},
        {"\"0.5\"", PVariant("0.5"), false},
        {"\"2.5\"", PVariant("2.5"), false},
        {"\"2abc\"", PVariant("2abc"), false},
        {"\"2e0\"", PVariant("2e0"), false},
        {"\".0\"", PVariant(".0"), false},
        {"\" \"", PVariant(" "), false},
        {"\"-\"", PVariant("-"), false},
        {"\"3\"", PVariant("3"), false},
        {"\"-1\"", PVariant("-1"), false},
        {"\"4294967296\"", PVariant("4294967296"), false},
        {"\"99999999999999999999\"", PVariant("99999999999999999999"), false},
        {"real 0.5", PVariant(0.5), false},
        {"real 2.5", PVariant(2.5), false},
        {"real NaN", PVariant(nan), false},
        {"real infinity", PVariant(infinity), false},
        {"real 4294967296", PVariant(4294967296.0), false},
        {"integer 4294967296", PVariant(4294967296LL), false},
        {"bytes", PVariant(PByteArray("2")), false},
    };
    // Both names run through the same table. A whole number from 0 to 2 is accepted as an integer,
    // a real or a text with spaces, a sign or a trailing ".0" or ".". Fractions, hex, exponents,
    // 3, -1, values past 32 bits and byte arrays are refused.
    for (const char* name : {"StopBits", "Parity"}) {
        for (const auto& c : cases) {
            // A fresh port for each row, so no earlier setting carries over.
            PSerialPort port;
            // Speed and DataBits are valid, so only the parameter under test can make the call
            // fail.
            const bool taken = setSerialPortSettings(
                port, bagOf({{"Speed", PVariant(9600)}, {"DataBits", PVariant(8)}, {name, c.value}}));
            EXPECT_EQ(taken, c.taken) << name << " " << c.what;
        }
    }
}

// The accepted names begin with lowercase "tty" and something after it, with or without "/dev/". A
// bare "tty", uppercase, a dotted name and "cu." names are refused.
TEST(DeviceParameters, PortKinds)
{
    for (const char* name : {"ttyS0", "ttyUSB0", "ttyACM1", "/dev/ttyS0", "tty_0", "ttyVSCAN0"})
        EXPECT_TRUE(isUnixSerialDev(name)) << name;
    for (const char* name : {"tty.usbserial", "tty", "TTYS0", "1", "cu.usbserial"})
        EXPECT_FALSE(isUnixSerialDev(name)) << name;
    EXPECT_TRUE(isBTAddress("00:11:22:33:44:55"));
    // Even a lone colon is taken as an address, while a tty name is not.
    EXPECT_TRUE(isBTAddress(":"));
    EXPECT_FALSE(isBTAddress("ttyS0"));
}

// ---- Opening ----------------------------------------------------------------------------

class DeviceTest : public ::testing::Test
{
protected:
    // The default locale is process-wide, and error texts follow it. Setting it on both sides
    // keeps a test that switches to Russian from leaking into the next one.
    void SetUp() override { PLocale::setDefaultLocaleId(PLocale::English); }
    void TearDown() override { PLocale::setDefaultLocaleId(PLocale::English); }

    // Both callbacks capture this. Each Device in these tests is local to a test body, so it is
    // destroyed before the fixture's collector.
    Device::DataCallback data() { return [this](PEvent* e) { events.onEvent(e); }; }
    Device::ErrorCallback errors() { return [this](const PError& e) { events.onError(e); }; }

    // A serial scanner on a pty, as the driver methods hand it over.
    PPropertyBag serialBag(const PseudoTerminal& pty)
    {
        // Prefix -1 means no prefix and Suffix 13 splits items at CR. EventName and DevId come
        // back as names on each delivered event.
        return bagOf({{"Port", PVariant(pty.portId())},
                      {"Suffix", PVariant(13)},
                      {"Prefix", PVariant(-1)},
                      {"Speed", PVariant(9600)},
                      {"DataBits", PVariant(8)},
                      {"EventName", PVariant("Barcode")},
                      {"DevId", PVariant("InputDevice#000000000001")}});
    }

    // The state a failed open or a close must leave: no port, no input processor and no log
    // handler.
    static void expectNothingLeft(const Device& device)
    {
        EXPECT_FALSE(device.isOpened());
        EXPECT_EQ(device.ioDevice(), nullptr);
        EXPECT_EQ(device.processor(), nullptr);
        EXPECT_FALSE(device.debugMessageHandler());
    }

    // Filled by the callbacks from data() and errors(), and read with waitForEvents, bytes and
    // value.
    EventCollector events;
};

// code and message are compared with getLastError after open fails.
struct FailureCase {
    const char* what;
    PPropertyBag bag;
    int code;
    const char* message;
};

TEST_F(DeviceTest, OpenFailuresLeaveOnlyTheLastError)
{
    // Port "0" or 0 selects the keyboard, which needs a suffix, so its missing suffix gives code
    // 100. A BluetoothDevice entry takes the port's place even when empty. BROADCAST, Bluetooth
    // addresses and Bluetooth positions such as 65535 fail to create. Every other failure here is
    // code 2.
    const FailureCase cases[] = {
        {"no port", bagOf({{"Suffix", PVariant(13)}}), 2, "Wrond device id"},
        {"an empty Bluetooth device replaces the port",
         bagOf({{"Port", PVariant("ttyS0")}, {"BluetoothDevice", PVariant("")}}), 2, "Wrond device id"},
        {"keyboard without suffix", bagOf({{"Port", PVariant("0")}, {"Suffix", PVariant("-1")}}), 100,
         "Keyboard mode without suffix is not allowed. Set suffix in settings."},
        {"keyboard without suffix, as integers", bagOf({{"Port", PVariant(0)}, {"Suffix", PVariant(-1)}}), 100,
         "Keyboard mode without suffix is not allowed. Set suffix in settings."},
        {"broadcast outside Android", bagOf({{"Port", PVariant("BROADCAST")}}), 2, "Failed to create device"},
        {"Bluetooth address outside Android", bagOf({{"Port", PVariant("00:11:22:33:44:55")}}), 2,
         "Failed to create device"},
        {"Bluetooth text wins over the keyboard",
         bagOf({{"Port", PVariant("0")}, {"BluetoothDevice", PVariant("00:11:22:33:44:55")}}), 2,
         "Failed to create device"},
        {"first Bluetooth position", bagOf({{"Port", PVariant("65535")}}), 2, "Failed to create device"},
        {"far Bluetooth position", bagOf({{"Port", PVariant(70000)}}), 2, "Failed to create device"},
        {"keyboard: no capture on this build", bagOf({{"Port", PVariant("DEV_KEYBOARD")}}), 2,
         "Failed to open device. Check connection"},
        {"keyboard by number", bagOf({{"Port", PVariant(0)}, {"Suffix", PVariant(13)}}), 2,
         "Failed to open device. Check connection"},
        {"serial device that does not exist", bagOf({{"Port", PVariant("ttyVSCANnone")}, {"Speed", PVariant(9600)}}),
         2, "Failed to open device. Check connection"},
        {"port number not listed", bagOf({{"Port", PVariant("9999")}, {"Speed", PVariant(9600)}}), 2,
         "Failed to open device. Check connection"},
        {"a path is no port", bagOf({{"Port", PVariant("../../tmp/ttyX")}, {"Speed", PVariant(9600)}}), 2,
         "Failed to open device. Check connection"},
    };
    // A fresh Device for each row, so no row sees state left by another.
    for (const FailureCase& c : cases) {
        Device device;
        EXPECT_FALSE(device.open(c.bag, data(), errors())) << c.what;
        EXPECT_EQ(device.getLastError().code(), c.code) << c.what;
        EXPECT_EQ(device.getLastError().message().toStdString(), c.message) << c.what;
        // A failed open must release whatever it built before the failure.
        expectNothingLeft(device);
    }
}

TEST_F(DeviceTest, CallbacksMustBeSetAndNoLogIsSetUpWithout)
{
    TempDir dir;
    const std::string log = dir.file("log.txt");
    const PPropertyBag bag = bagOf({{"Port", PVariant("ttyS0")}, {"LogType", PVariant(0)},
                                    {"LogFilePath", PVariant(log)}});
    Device device;
    // A missing data callback is refused, and so is a missing error callback below.
    EXPECT_FALSE(device.open(bag, Device::DataCallback(), errors()));
    EXPECT_EQ(device.getLastError().message().toStdString(), "Callback function not set");
    EXPECT_FALSE(device.open(bag, data(), Device::ErrorCallback()));
    EXPECT_EQ(device.getLastError().message().toStdString(), "Callback function not set");
    // The error records the module and method it came from.
    EXPECT_EQ(device.getLastError().module().toStdString(), "NativeAPI/AddIn/Device");
    EXPECT_EQ(device.getLastError().method().toStdString(), "open");
    struct stat st;
    // stat failing shows the log file was never created: the callback check comes before any log
    // set-up.
    EXPECT_NE(::stat(log.c_str(), &st), 0) << "no log may be set up";
    expectNothingLeft(device);
}

TEST_F(DeviceTest, ErrorTextsFollowTheDefaultLocale)
{
    // Switched before open so the error text is built in Russian; TearDown puts English back.
    PLocale::setDefaultLocaleId(PLocale::Russian);
    Device device;
    EXPECT_FALSE(device.open(bagOf({{"Port", PVariant("BROADCAST")}}), data(), errors()));
    EXPECT_EQ(device.getLastError().message(), PString(u"Не удалось создать устройство"));
}

TEST_F(DeviceTest, SerialScannerDeliversEachItemWithItsNames)
{
    PseudoTerminal pty;
    // Linking the pty under /dev needs root; without it the test skips instead of failing.
    if (!pty.ready())
        GTEST_SKIP() << "needs root to link a pty under /dev";
    Device device;
    ASSERT_TRUE(device.open(serialBag(pty), data(), errors())) << device.getLastError().toString().toStdString();
    EXPECT_TRUE(device.isOpened());
    // A tty port opens as a PSerialPort whose id and alias are both the pty's port id.
    auto* port = dynamic_cast<PSerialPort*>(device.ioDevice());
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->portID(), pty.portId());
    EXPECT_EQ(port->parameter(PString("alias")).toStdString(), pty.portId());

    // The second item is split across two writes. "45" is held until "6\r" ends it, so two items
    // arrive, "123" and "456", without the CR.
    ASSERT_TRUE(pty.send("123\r45"));
    ASSERT_TRUE(pty.send("6\r"));
    ASSERT_TRUE(events.waitForEvents(2));
    EXPECT_EQ(events.bytes(), (std::vector<std::string>{"123", "456"}));
    EXPECT_EQ(events.value(0, "EventName").toStdString(), "Barcode");
    EXPECT_EQ(events.value(1, "DevId").toStdString(), "InputDevice#000000000001");

    EXPECT_TRUE(device.close());
    EXPECT_FALSE(device.isOpened());
    EXPECT_EQ(device.ioDevice(), nullptr);
    // After close no reader remains, so nothing arrives within the 100 ms wait.
    pty.send("789\r");
    EXPECT_FALSE(events.waitForEvents(3, 100));
    // Closing an already closed device still answers true.
    EXPECT_TRUE(device.close()) << "a second close changes nothing";
}

TEST_F(DeviceTest, ProcessorGetsTheTenParameters)
{
    PseudoTerminal pty;
    if (!pty.ready())
        GTEST_SKIP() << "needs root to link a pty under /dev";
    // Each GSSymbolKey value with the GSKeyCode the processor must end up with. Absent gives 248,
    // -1 and 27 give -1, 26 gives 174 and "0" gives 241.
    const struct {
        PVariant gsSymbolKey;
        int gsKeyCode;
    } cases[] = {{PVariant(), 248}, {PVariant(-1), -1}, {PVariant(27), -1}, {PVariant(26), 174}, {PVariant("0"), 241}};
    for (const auto& c : cases) {
        PPropertyBag bag = serialBag(pty);
        // Prefix 2 and Suffix 3338 reach the processor as STX and as CR LF.
        bag.setValue(PString("Prefix"), PVariant(2));
        bag.setValue(PString("Suffix"), PVariant(3338));
        bag.addValue(PString("OutputDataType"), PVariant(1));
        bag.addValue(PString("EquipmentType"), PVariant("BarcodeScanners"));
        // The absent row leaves the key out of the bag entirely.
        if (c.gsSymbolKey.isValid())
            bag.addValue(PString("GSSymbolKey"), c.gsSymbolKey);
        Device device;
        ASSERT_TRUE(device.open(bag, data(), errors()));
        const PInputProcessor* p = device.processor();
        EXPECT_EQ(p->parameter(PString("GSKeyCode")).toInt(), c.gsKeyCode) << c.gsSymbolKey.toStdString();
        EXPECT_EQ(p->parameter(PString("Prefix")).toPString().toInternalString(), std::u16string(1, u'\x02'));
        EXPECT_EQ(p->parameter(PString("Suffix")).toStdString(), "\r\n");
        EXPECT_EQ(p->parameter(PString("OutputDataType")).toInt(), 1);
        EXPECT_EQ(p->parameter(PString("EquipmentType")).toStdString(), "BarcodeScanners");
        // COMEncoding, IgnoreKeyboardState and MessageRegenerationMode are not in the bag, yet the
        // processor receives fixed values for them.
        EXPECT_EQ(p->parameter(PString("COMEncoding")).toStdString(), "UTF-8");
        EXPECT_TRUE(p->parameter(PString("IgnoreKeyboardState")).toBool());
        EXPECT_TRUE(p->parameter(PString("MessageRegenerationMode")).toBool());
    }
}

TEST_F(DeviceTest, AFailedOpenCanBeFollowedByASuccessfulOne)
{
    PseudoTerminal pty;
    if (!pty.ready())
        GTEST_SKIP() << "needs root to link a pty under /dev";
    Device device;
    // close on a device that never opened answers true.
    EXPECT_TRUE(device.close()) << "closing a device never opened";
    EXPECT_FALSE(device.open(bagOf({{"Port", PVariant("BROADCAST")}}), data(), errors()));
    ASSERT_TRUE(device.open(serialBag(pty), data(), errors()));
    EXPECT_TRUE(device.isOpened());
    // A successful open does not clear the error left by the failed one.
    EXPECT_EQ(device.getLastError().message().toStdString(), "Failed to create device");
}

// ---- The device log ---------------------------------------------------------------------

// [D]{thread}(YYYY-MM-DD::HH:MM:SS)name: text
const std::regex kLogLine(R"(\[D\]\{\d+\}\(\d{4}-\d\d-\d\d::\d\d:\d\d:\d\d\)([^:]*): (.*))");

TEST_F(DeviceTest, FileLogHoldsTheSetUpLineTheParametersAndTheSteps)
{
    PseudoTerminal pty;
    if (!pty.ready())
        GTEST_SKIP() << "needs root to link a pty under /dev";
    TempDir dir;
    const std::string log = dir.file("kestrune.txt");
    { std::ofstream(log) << "earlier content\n"; }
    PPropertyBag bag = serialBag(pty);
    bag.addValue(PString("LogType"), PVariant(0));
    bag.addValue(PString("LogFilePath"), PVariant(log));

    Device device;
    ASSERT_TRUE(device.open(bag, data(), errors()));
    device.close();

    // lines and readFile come from the LogFiles support header.
    const std::vector<std::string> all = lines(readFile(log));
    ASSERT_GE(all.size(), 4u);
    // The first line is the set-up line with its time stamp and no prefix.
    EXPECT_TRUE(std::regex_match(all[0], std::regex(R"(log opened \d{4}-\d\d-\d\d::\d\d:\d\d:\d\d)"))) << all[0];
    std::smatch m;
    ASSERT_TRUE(std::regex_match(all[1], m, kLogLine)) << all[1];
    EXPECT_EQ(m[1], "InputDevice#000000000001");
    // The second line carries the DevId as the name and the version as the text.
    EXPECT_EQ(m[2], "version = 10.6.2.1");
    // The parameter list is one message: only its first line carries the prefix.
    EXPECT_THAT(all, ::testing::Contains("Port = " + pty.portId()));
    EXPECT_THAT(all, ::testing::Contains("Suffix = 13"));
    EXPECT_THAT(all, ::testing::Contains(::testing::EndsWith("InputDevice#000000000001: Serial mode")));
    // Opening ends with the success step as the last line.
    EXPECT_THAT(all.back(), ::testing::EndsWith(": Device succesefully opened"));
    // Without AutoCleanUpLog the old content is gone.
    EXPECT_THAT(readFile(log), ::testing::Not(HasSubstr("earlier content")));
}

TEST_F(DeviceTest, FailedOpenLogsTheErrorBeforeTheLogGoes)
{
    TempDir dir;
    const std::string log = dir.file("kestrune.txt");
    { std::ofstream(log) << "earlier content\n"; }
    // AutoCleanUpLog "false" keeps the old content, so the new log is appended after it.
    const PPropertyBag bag = bagOf({{"Port", PVariant("BROADCAST")}, {"LogType", PVariant(0)},
                                    {"LogFilePath", PVariant(log)}, {"AutoCleanUpLog", PVariant("false")},
                                    {"DevId", PVariant("InputDevice#1")}});
    Device device;
    EXPECT_FALSE(device.open(bag, data(), errors()));
    const std::string text = readFile(log);
    EXPECT_THAT(text, StartsWith("earlier content\nlog opened "));
    EXPECT_THAT(text, HasSubstr("InputDevice#1: Android broadcast mode\n"));
    // The error is written as module:method: followed by "[code]message".
    EXPECT_THAT(text, HasSubstr("InputDevice#1: NativeAPI/AddIn/Device:open:"));
    EXPECT_THAT(text, HasSubstr("[2]Failed to create device\n"));
    // The log handler is removed once the failed open has logged its error.
    EXPECT_FALSE(device.debugMessageHandler());
}

TEST(DeviceLog, SystemLogWriterNeedsAnOpenChannel)
{
    SysLogSocket sysLog;
    if (!sysLog.ready())
        GTEST_SKIP() << sysLog.problem();
    Device device;
    // LogType 1 sends log lines to the system log; initDebug sets this up without opening a port.
    device.initDebug(bagOf({{"LogType", PVariant(1)}, {"DevId", PVariant("InputDevice#7")}}));
    ASSERT_TRUE(device.debugMessageHandler());
    // The handler is called directly with an empty context.
    device.debugMessageHandler()(DebugMessageContext(), "Keyboard mode");
    const SysLogSocket::Entry entry = sysLog.receiveEntry();
    EXPECT_EQ(entry.identity, "Kestrune");
    EXPECT_TRUE(std::regex_match(entry.text, std::regex(R"(\[D\]\{\d+\}\(.*\)InputDevice#7: Keyboard mode\n)")))
        << entry.text;

    // An empty bag removes the handler.
    device.initDebug(PPropertyBag());
    EXPECT_FALSE(device.debugMessageHandler());

    // Without a channel, or with one that never opened, the writer drops what it gets.
    makeSysLogWriter("n", nullptr)(DebugMessageContext(), "dropped");
    makeSysLogWriter("n", std::make_shared<PSysLog>())(DebugMessageContext(), "dropped");
    // Nothing arrived from either writer.
    EXPECT_TRUE(sysLog.nothingReceived());
}

} // namespace
