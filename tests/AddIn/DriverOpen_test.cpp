#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "TestHost.h"

#include "../support/DriverCalls.h"
#include "../support/LogFiles.h"
#include "../support/ScannerLine.h"
#if !defined(_WIN32)
#include "../support/SysLogSocket.h"
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using namespace std::chrono_literals;
using namespace drivercalls;
using TestVariant::empty;
using ::testing::HasSubstr;

#if !defined(_WIN32)
// The system-log test's daemon is bound in a /dev of the program's own, entered before any test
// starts a thread.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new SysLogEnvironment);
#endif

// A connection whose platform information is missing, as an adapter may answer.
class NoPlatformInfoConnection : public TestConnection
{
public:
    void* ADDIN_API GetInterface(Interfaces) override { return nullptr; }
};

// The component the cases load: the build's, or the installed copy the install test names in
// KESTRUNE_TEST_INSTALLED_COMPONENT, said on the output so that its run shows which it read.
std::string componentUnderTest()
{
    const char* installed = std::getenv("KESTRUNE_TEST_INSTALLED_COMPONENT");
    if (!installed || !*installed)
        return KESTRUNE_COMPONENT_PATH;
    std::cout << "component under test: " << installed << std::endl;
    return installed;
}

// The driver's open and close methods as the platform calls them, with a serial scanner.
class DriverOpenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!scanner.ready())
            GTEST_SKIP() << "no scanner line (a pty linked in the test's own /dev, else under the machine's, which "
                            "needs root; wine needs its session)";
        host.reset(new TestHost(componentUnderTest()));
        component.reset(new TestComponent(*host));
    }
    void TearDown() override
    {
        if (!host)
            return;
        component.reset();
        EXPECT_EQ(host->memory().liveBlocks(), 0u);
        host.reset();
    }

    bool connect(const std::string& xml, std::u16string* id = nullptr)
    {
        const bool connected = session().connect(xml, id);
        lastIdType = session().lastIdType();
        return connected;
    }
    bool closeDevice(const std::u16string& id, const char16_t* method = u"Close") { return session().close(id, method); }
    std::pair<long, std::string> lastError() { return session().lastError(); }
    DriverSession& session()
    {
        if (!m_session)
            m_session.reset(new DriverSession(*host, *component));
        return *m_session;
    }

    std::vector<std::pair<std::string, std::string>> serial(std::vector<std::pair<std::string, std::string>> more = {})
    {
        std::vector<std::pair<std::string, std::string>> values{
            {"Port", scanner.portId()}, {"Suffix", "13"}, {"Speed", "9600"}, {"DataBits", "8"}};
        values.insert(values.end(), more.begin(), more.end());
        return values;
    }

    std::string setParameters(const std::vector<std::pair<std::u16string, std::string>>& values)
    {
        return session().setParameters(values);
    }

    // A refused open answers the open error and leaves the line as it was found.
    void expectRefusedLeaving(const ScannerLineState& found)
    {
        EXPECT_EQ(lastError(), std::make_pair(2L, std::string("Failed to open device. Check connection")));
        EXPECT_EQ(scanner.line(), found);
    }

    std::vector<TestConnection::Event> waitForEvents(std::size_t n)
    {
        EXPECT_TRUE(host->connection().waitForEvents(n, 2000ms)) << "waiting for " << n << " events";
        return host->connection().events();
    }

#if !defined(_WIN32)
    StateHome stateHome;
#endif
    ScannerLine scanner;
    std::unique_ptr<TestHost> host;
    std::unique_ptr<TestComponent> component;
    std::unique_ptr<DriverSession> m_session;
    int lastIdType = 0;
};

TEST_F(DriverOpenTest, ScannedItemsBecomeExternalEventsOfTheDevice)
{
    std::u16string id;
    ASSERT_TRUE(connect(parametersXml(serial()), &id)) << lastError().second;
    EXPECT_TRUE(std::regex_match(u8(id), std::regex(R"(InputDevice#\d{12})"))) << u8(id);

    scanner.send("123\r45");
    scanner.send("6\r");
    const auto events = waitForEvents(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].source, id);
    EXPECT_EQ(events[0].message, u"Barcode");
    EXPECT_EQ(events[0].data, u"123");
    EXPECT_EQ(events[1].data, u"456");

    EXPECT_TRUE(closeDevice(id));
    scanner.send("789\r");
    EXPECT_FALSE(host->connection().waitForEvents(3, 100ms));
    EXPECT_FALSE(closeDevice(id)) << "a second Close";
    EXPECT_EQ(lastError(), std::make_pair(2L, std::string("Bad device id")));
    EXPECT_FALSE(closeDevice(u"")) << "an empty identifier";
}

TEST_F(DriverOpenTest, DisconnectEquipmentClosesToo)
{
    std::u16string first;
    std::u16string second;
    ASSERT_TRUE(connect(parametersXml(serial()), &first));
    ScannerLine other;
    if (!other.ready())
        GTEST_SKIP() << "no second scanner line";
    std::vector<std::pair<std::string, std::string>> values = serial();
    values[0].second = other.portId();
    ASSERT_TRUE(connect(parametersXml(values), &second));
    EXPECT_NE(first, second);
    EXPECT_TRUE(closeDevice(first, u"DisconnectEquipment"));
    EXPECT_TRUE(closeDevice(second, u"ОтключитьОборудование"));
    EXPECT_FALSE(closeDevice(first, u"DisconnectEquipment"));
}

TEST_F(DriverOpenTest, EventNameFollowsTheEquipmentTypeAndOutputDataType)
{
    const struct {
        const char* type;
        const char* outputDataType;
        const char16_t* name;
        const char16_t* data;
    } cases[] = {
        {"", "0", u"Barcode", u"123"},
        {"BarcodeScanners", "0", u"Barcode", u"123"},
        {"InputDevice", "1", u"BarcodeBase64", u"MTIz"},
        {"СканерШтрихкода", "0", u"Штрихкод", u"123"},
        {"УстройствоВвода", "0", u"Штрихкод", u"123"},
        {"CardReaderDevice", "0", u"TrackData", u"123"},
        {"MagneticStripeCardReaders", "1", u"TrackDataBase64", u"MTIz"},
        {"СчитывательМагнитныхКарт", "0", u"ДанныеКарты", u"123"},
        {"ДанныеКарты", "1", u"ДанныеКартыBase64", u"MTIz"},
        {"SomethingElse", "0", u"Barcode", u"123"},
        {"barcodescanners", "abc", u"Barcode", u"123"},
    };
    std::size_t seen = 0;
    for (const auto& c : cases) {
        std::u16string id;
        ASSERT_TRUE(connect(parametersXml(serial({{"EquipmentType", c.type}, {"OutputDataType", c.outputDataType}})),
                            &id))
            << c.type;
        scanner.send("123\r");
        const auto events = waitForEvents(++seen);
        ASSERT_EQ(events.size(), seen);
        EXPECT_EQ(events.back().message, c.name) << c.type;
        EXPECT_EQ(events.back().data, c.data) << c.type;
        EXPECT_TRUE(closeDevice(id));
    }
}

// Set one by one, "EquipmentType" names the events of the later opens, as the connection XML's
// does for ConnectEquipment: the platform's way to a card reader.
TEST_F(DriverOpenTest, EquipmentTypeSetOneByOneNamesTheEventsOfLaterOpens)
{
    const struct {
        const char* type;
        const char* outputDataType;
        const char16_t* name;
    } cases[] = {
        {"CardReaderDevice", "0", u"TrackData"},
        {"СчитывательМагнитныхКарт", "1", u"ДанныеКартыBase64"},
        {"BarcodeScanners", "0", u"Barcode"},
    };
    std::size_t seen = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        ASSERT_EQ("", setParameters({{u"Port", scanner.portId()}, {u"Suffix", "13"}, {u"Speed", "9600"},
                                     {u"OutputDataType", c.outputDataType}, {u"EquipmentType", c.type}}));
        std::u16string id;
        ASSERT_TRUE(session().open(&id)) << lastError().second;
        scanner.send("123\r");
        const auto events = waitForEvents(++seen);
        ASSERT_EQ(events.size(), seen);
        EXPECT_EQ(events.back().message, c.name);
        EXPECT_TRUE(closeDevice(id));
    }
}

// Without "Port" the XML keeps its own values and the values set fill in the rest: here the
// port, its speed and the output type come from the values set, the suffix (LF, not the CR set)
// from the XML. The event's kind follows the XML alone; its Base64 ending follows the data the
// device delivers, whichever of the two asked for it.
TEST_F(DriverOpenTest, AnXmlWithoutPortKeepsItsValuesAndTheValuesSetFillTheRest)
{
    ASSERT_EQ("", setParameters({{u"Port", scanner.portId()}, {u"Suffix", "13"}, {u"Speed", "9600"},
                                 {u"DataBits", "8"}, {u"OutputDataType", "1"}, {u"EquipmentType", "CardReaderDevice"}}));
    std::u16string id;
    ASSERT_TRUE(connect(parametersXml({{"Suffix", "10"}}), &id)) << lastError().second;
    scanner.send("123\n45\r");
    const auto events = waitForEvents(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].data, u"MTIz");
    // The XML's own kind (none: a barcode scanner), and the Base64 the data arrives in.
    EXPECT_EQ(events[0].message, u"BarcodeBase64");
    EXPECT_TRUE(closeDevice(id));
}

TEST_F(DriverOpenTest, ValuesGivenInTheXmlReachTheDeviceUnchanged)
{
    std::u16string id;
    ASSERT_TRUE(connect(parametersXml(serial({{"EventName", "Custom"}, {"DevId", "Mine"}})), &id));
    EXPECT_NE(id, u"Mine") << "the registry's identifier is answered";
    scanner.send("1\r");
    const auto events = waitForEvents(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message, u"Custom");
    EXPECT_EQ(events[0].source, u"Mine");
    EXPECT_TRUE(closeDevice(id));
}

// The device's log file in a fresh folder, removed with it.
class TempLog
{
public:
    std::string path() const { return dir_.file("kestrune.txt"); }
    std::string text() const { return readFile(path()); }

private:
    TempDir dir_;
};

TEST_F(DriverOpenTest, ThreeFailedOpensRemoveTheDevice)
{
    TempLog log;
    std::u16string id = u"untouched";
    EXPECT_FALSE(connect(parametersXml({{"Port", "BROADCAST"}, {"LogType", "0"}, {"LogFilePath", log.path()},
                                        {"AutoCleanUpLog", "false"}}),
                         &id));
    EXPECT_EQ(lastIdType, VTYPE_EMPTY);
    EXPECT_EQ(lastError(), std::make_pair(2L, std::string("Failed to create device")));
    const std::string text = log.text();
    EXPECT_EQ(occurrences(text, "log opened "), 3u) << text;
    EXPECT_EQ(occurrences(text, "[2]Failed to create device"), 3u) << text;
    // The identifier the attempts logged is no longer registered.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(DevId = (InputDevice#\d{12}))")));
    EXPECT_FALSE(closeDevice(u16(m[1])));
    EXPECT_EQ(lastError().second, "Bad device id");
}

TEST_F(DriverOpenTest, TheLogFileShowsTheRoadOfTheOpen)
{
    TempLog log;
    std::u16string id;
    ASSERT_TRUE(connect(parametersXml(serial({{"LogType", "0"}, {"LogFilePath", log.path()}})), &id));
    EXPECT_TRUE(closeDevice(id));
    const std::string text = log.text();
    const std::string name = u8(id);
    EXPECT_THAT(text, ::testing::StartsWith("log opened "));
    EXPECT_THAT(text, HasSubstr(name + ": version = 10.6.2.1\n"));
    EXPECT_THAT(text, HasSubstr("\nVersion = 10.6.2.1\n"));
    EXPECT_THAT(text, HasSubstr("\nEventName = Barcode\n"));
    EXPECT_THAT(text, HasSubstr("\nAppType = 1\n")) << "what the test host's platform answers";
    EXPECT_THAT(text, HasSubstr(name + ": Serial mode\n"));
    EXPECT_THAT(text, HasSubstr(name + ": Device succesefully opened\n"));
}

#if !defined(_WIN32)
// The system log's identity belongs to the process: closing one device must not take
// "Kestrune" away from the entries of another.
TEST_F(DriverOpenTest, SystemLogEntriesOfEveryDeviceStayUnderKestrune)
{
    SysLogSocket sysLog;
    if (!sysLog.ready())
        GTEST_SKIP() << sysLog.problem();
    ScannerLine other;
    std::vector<std::pair<std::string, std::string>> values = serial({{"LogType", "1"}});
    std::u16string first;
    ASSERT_TRUE(connect(parametersXml(values), &first));
    values[0].second = other.portId();
    std::u16string second;
    ASSERT_TRUE(connect(parametersXml(values), &second));
    EXPECT_TRUE(closeDevice(first));
    while (!sysLog.nothingReceived()) {
    }

    other.send("42\r");
    ASSERT_EQ(waitForEvents(1).size(), 1u);
    std::vector<SysLogSocket::Entry> entries;
    for (std::string datagram; !(datagram = sysLog.receive(300)).empty();)
        entries.push_back(SysLogSocket::parse(datagram));
    ASSERT_FALSE(entries.empty());
    for (const SysLogSocket::Entry& e : entries) {
        EXPECT_EQ(e.identity, "Kestrune") << e.text;
        EXPECT_THAT(e.text, HasSubstr(u8(second) + ": ")) << "only the open device logs";
    }
    EXPECT_TRUE(closeDevice(second));
}
#endif

// Keys and values of the XML come from outside: a line break in them must not write a log
// line of its own.
TEST_F(DriverOpenTest, ParametersCannotForgeLogLines)
{
    TempLog log;
    std::u16string id;
    ASSERT_TRUE(connect(parametersXml(serial({{"LogType", "0"},
                                              {"LogFilePath", log.path()},
                                              {"Note", "x&#13;&#10;[D]{1}(2024-01-01::00:00:00)InputDevice#1: forged"},
                                              {"Evil&#10;[W]{1}(now)Key", "1"}})),
                        &id));
    EXPECT_TRUE(closeDevice(id));
    const std::vector<std::string> all = lines(log.text());
    for (const std::string& line : all) {
        EXPECT_THAT(line, ::testing::Not(::testing::StartsWith("[D]{1}"))) << line;
        EXPECT_THAT(line, ::testing::Not(::testing::StartsWith("[W]{1}"))) << line;
    }
    EXPECT_THAT(all, ::testing::Contains("Note = x\\r\\n[D]{1}(2024-01-01::00:00:00)InputDevice#1: forged"));
    EXPECT_THAT(all, ::testing::Contains("Evil\\n[W]{1}(now)Key = 1"));
}

TEST_F(DriverOpenTest, ApplicationTypeComesFromThePlatformInformation)
{
#if defined(_WIN32)
    // Every test of this program shares one process, where a browser host, once seen, moves
    // every file log for good: the server's type here, the browser's in a program of its own.
    const int type = 3;
#else
    const int type = 2;
#endif
    host->connection().setApplicationType(type);
    TempLog log;
    std::u16string id;
    ASSERT_TRUE(connect(parametersXml(serial({{"LogType", "0"}, {"LogFilePath", log.path()}})), &id));
#if defined(_WIN32)
    const std::string text = log.text();
#else
    // Under a browser host the file log goes to the user's log folder.
    const std::string text = readFile(stateHome.logFile(log.path()));
#endif
    EXPECT_THAT(text, HasSubstr("\nAppType = " + std::to_string(type) + "\n"));
    EXPECT_TRUE(closeDevice(id));
}

TEST_F(DriverOpenTest, MissingPlatformInformationReadsAsAnUnknownApplication)
{
    // A component bound to a connection that offers no platform information.
    NoPlatformInfoConnection connection;
    IComponentBase* object = nullptr;
    ASSERT_NE(host->getClassObject(u"InputDevice", &object), 0);
    object->Init(static_cast<IAddInDefBaseEx*>(&connection));
    object->setMemManager(static_cast<IMemoryManager*>(&host->memory()));
    TempLog log;
    const std::u16string xml = u16(parametersXml(serial({{"LogType", "0"}, {"LogFilePath", log.path()}})));
    std::vector<tVariant> params{empty(), empty(), TestVariant::text(host->memory(), xml)};
    tVariant result = empty();
    ASSERT_TRUE(object->CallAsFunc(object->FindMethod(u"ConnectEquipment"), &result, params.data(), 3));
    EXPECT_TRUE(result.bVal);
    EXPECT_THAT(log.text(), HasSubstr("\nAppType = 0\n"));
    scanner.send("55\r");
    EXPECT_TRUE(connection.waitForEvents(1, 2000ms));
    for (tVariant& v : params)
        TestVariant::release(host->memory(), v);
    EXPECT_EQ(host->destroyObject(&object), 0);
}

TEST_F(DriverOpenTest, DestroyingTheLastObjectClosesEveryDevice)
{
    std::u16string id;
    ASSERT_TRUE(connect(parametersXml(serial()), &id));
    component.reset();
    scanner.send("1\r");
    EXPECT_FALSE(host->connection().waitForEvents(1, 100ms));
}

// The platform's own order: the page's values set one by one, then Open.
TEST_F(DriverOpenTest, OpenReadsTheParametersSetOneByOne)
{
    ASSERT_EQ("", setParameters({{u"Port", scanner.portId()}, {u"Suffix", "13"}, {u"Speed", "9600"},
                                 {u"OutputDataType", "1"}}))
        << "SetParameter refused it";
    std::vector<tVariant> params{empty()};
    tVariant result = empty();
    ASSERT_TRUE(component->call(u"Open", &result, params));
    ASSERT_TRUE(result.bVal) << lastError().second;
    const std::u16string id = TestVariant::toText(params[0]);
    TestVariant::release(host->memory(), params[0]);
    scanner.send("123\r45");
    scanner.send("6\r");
    const auto events = waitForEvents(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].source, id);
    EXPECT_EQ(events[0].message, u"BarcodeBase64");
    EXPECT_EQ(events[0].data, u"MTIz");
    EXPECT_EQ(events[1].data, u"NDU2");
    EXPECT_TRUE(closeDevice(id));
}

// "DataBits", "StopBits" and "Parity" arrive as any integer, from the XML or set one by one: a
// value that names no setting of the port, or is beyond int (whose low 32 bits would name one),
// is refused as a port that cannot open, and never becomes one; so is one the line does not
// carry (a pty runs 8 data bits without parity whatever it is asked). A line another program
// left cooked at 50 bits per second stays exactly so.
TEST_F(DriverOpenTest, SerialSettingsTheLineCannotCarryAreRefusedAndLeaveItAsFound)
{
    const struct {
        const char* name;
        const char* value; // null: absent from the XML (set one by one, the page's default stays)
        bool opens;
    } cases[] = {
        {"Parity", "0", true},           {"Parity", "1", false},          {"Parity", "2", false},
        {"Parity", "-1", false},
        {"Parity", "3", false},          {"Parity", "2147483647", false}, {"Parity", "4294967297", false},
        {"StopBits", "0", true},         {"StopBits", "2", true},         {"StopBits", "-1", false},
        {"StopBits", "3", false},        {"StopBits", "-2147483648", false},
        {"StopBits", "4294967296", false}, {"StopBits", "-4294967294", false},
        // Linux and macOS cannot set one and a half; wine sets them on its pty, which does not
        // carry them.
        {"StopBits", "1", false},
        {"DataBits", "8", true},         {"DataBits", "7", false},        {"DataBits", "5", false},
        {"DataBits", nullptr, false},
        {"DataBits", "0", false},        {"DataBits", "", false},         {"DataBits", "4", false},
        {"DataBits", "9", false},        {"DataBits", "264", false},      {"DataBits", "4294967304", false},
    };
    for (const bool fromXml : {true, false}) {
        for (const auto& c : cases) {
            if (!c.value && !fromXml)
                continue;
            SCOPED_TRACE(std::string(fromXml ? "ConnectEquipment, " : "SetParameter and Open, ") + c.name + " " +
                         (c.value ? c.value : "absent"));
            ASSERT_TRUE(scanner.leaveLine(50));
            const ScannerLineState found = scanner.line();
            std::u16string id;
            bool opened = false;
            if (fromXml) {
                opened = connect(parametersXml(withValue(serial(), c.name, c.value)), &id);
            } else {
                ASSERT_EQ("", setParameters({{u"Port", scanner.portId()}, {u"Suffix", "13"}, {u"Speed", "9600"},
                                             {u"DataBits", "8"}, {u16(c.name), c.value}}));
                opened = session().open(&id);
            }
            EXPECT_EQ(opened, c.opens) << lastError().second;
            if (opened) {
                EXPECT_TRUE(closeDevice(id));
                EXPECT_EQ(scanner.rate(), 9600);
            } else {
                expectRefusedLeaving(found);
            }
        }
    }
}

// "Speed" is read as every number of the page is, by its leading decimal number ("abc" and ""
// read 0): what does not read as a positive rate the port can run at, or is beyond int (whose low
// 32 bits would read 9600), is refused as a port that cannot open. The line is left as it was
// (here cooked at 50 bits per second); on Linux it never goes to B0, which would hang a real one up.
TEST_F(DriverOpenTest, SpeedsThePortCannotRunAtAreRefused)
{
    const struct {
        const char* value;
        int runsAt; // 0: refused
    } cases[] = {
        {"9600", 9600}, {"abc", 0},         {"", 0},           {"0", 0},           {"115200", 115200},
        {"-5", 0},      {"12345", 0},       {" 9600", 9600},   {"9600abc", 9600},  {"-9600", 0},
        {"0x2580", 0},  {"4294976896", 0},  {"-4294957696", 0}, {"2147493248", 0}, {"18446744073709561216", 0},
    };
    for (const bool fromXml : {true, false}) {
        for (const auto& c : cases) {
            const bool opens = c.runsAt != 0;
            SCOPED_TRACE(std::string(fromXml ? "ConnectEquipment, " : "SetParameter and Open, ") + "Speed \"" +
                         c.value + "\"");
            ASSERT_TRUE(scanner.leaveLine(50));
            const ScannerLineState found = scanner.line();
            std::u16string id;
            bool opened = false;
            if (fromXml) {
                opened = connect(parametersXml({{"Port", scanner.portId()}, {"Suffix", "13"}, {"Speed", c.value},
                                                {"DataBits", "8"}}),
                                 &id);
            } else {
                ASSERT_EQ("", setParameters({{u"Port", scanner.portId()}, {u"Suffix", "13"}, {u"Speed", c.value}}));
                opened = session().open(&id);
            }
            EXPECT_EQ(opened, opens) << lastError().second;
            if (opened) {
                EXPECT_TRUE(closeDevice(id));
                EXPECT_EQ(scanner.rate(), c.runsAt);
            } else {
                expectRefusedLeaving(found);
            }
        }
    }
}

#if !defined(_WIN32)
// A line another program left taking input at a rate of its own (Linux's CIBAUD, which glibc's
// termios neither sets nor reads) runs both directions at "Speed" once open: the scanner is read
// at the rate it sends at, not the one found.
TEST_F(DriverOpenTest, SpeedIsSetForInputAndOutput)
{
    const struct {
        int input; // found
        int output;
        const char* speed;
        int runsAt;
    } cases[] = {
        {31250, 250000, "9600", 9600}, {1200, 123457, "9600", 9600}, {50, 9600, "9600", 9600},
        {50, 9600, "115200", 115200},
    };
    for (const bool fromXml : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(fromXml ? "ConnectEquipment" : "SetParameter and Open") + ", found input " +
                         std::to_string(c.input) + " and output " + std::to_string(c.output) + ", Speed " + c.speed);
            ASSERT_TRUE(scanner.leaveLine(c.output));
            ASSERT_TRUE(scanner.setRates(c.input, c.output));
            std::u16string id;
            bool opened = false;
            if (fromXml) {
                opened = connect(parametersXml({{"Port", scanner.portId()}, {"Suffix", "13"}, {"Speed", c.speed},
                                                {"DataBits", "8"}}),
                                 &id);
            } else {
                ASSERT_EQ("", setParameters({{u"Port", scanner.portId()}, {u"Suffix", "13"}, {u"Speed", c.speed}}));
                opened = session().open(&id);
            }
            ASSERT_TRUE(opened) << lastError().second;
            EXPECT_EQ(scanner.rate(), c.runsAt);
            EXPECT_EQ(scanner.inputRate(), c.runsAt);
            EXPECT_TRUE(closeDevice(id));
        }
    }
}
#endif

// "StopBits" and "Parity" name a setting of the port by a whole number. Anything else would read 0,
// one stop bit and no parity whatever was asked (Parity "even" would run without parity, and a
// scanner's parity bits would arrive as data): it is refused as "Speed" "abc" is, from the XML
// and set one by one, texts and typed reals alike, and the line stays as found. "2.0" and a real
// 2 are 2; an empty text, as a stored setting may hold it, is left out (0). A pty carries no
// parity, so only a parity that reads 0 opens it.
TEST_F(DriverOpenTest, StopBitsOrParityThatAreNoWholeNumberAreRefused)
{
    const int refused = -1;
    const struct {
        const char* value; // null: absent from the XML
        int reads;         // the setting it names, or refused
    } texts[] = {
        {"0", 0},          {"2", 2},          {"2.0", 2},        {"", 0},           {nullptr, 0},
        {"abc", refused},  {"inf", refused},  {"Infinity", refused}, {"nan", refused}, {"0x2", refused},
        {"0.5", refused},  {"2abc", refused},
    };
    const struct {
        double value;
        int reads;
    } reals[] = {
        {0.5, refused}, {2.0, 2}, {0.0, 0}, {std::nan(""), refused},
        {std::numeric_limits<double>::infinity(), refused},
    };
    for (const char* name : {"StopBits", "Parity"}) {
        const bool stopBits = std::string(name) == "StopBits";
        // Opens where the line carries what it reads (a pty carries no parity), and then the
        // line runs with the stop bits asked.
        const auto attempt = [&](const std::string& what, int reads,
                                 const std::function<bool(std::u16string*)>& open) {
            SCOPED_TRACE(what);
            ASSERT_TRUE(scanner.leaveLine(50));
            const ScannerLineState found = scanner.line();
            std::u16string id;
            const bool opened = open(&id);
            EXPECT_EQ(opened, stopBits ? reads == 0 || reads == 2 : reads == 0) << lastError().second;
            if (opened) {
                EXPECT_TRUE(closeDevice(id));
                EXPECT_EQ(scanner.stopBits(), stopBits && reads == 2 ? 2 : 1);
            } else {
                expectRefusedLeaving(found);
            }
        };
        const auto setOneByOne = [&](const char* text) {
            return setParameters({{u"Port", scanner.portId()}, {u"Suffix", "13"}, {u"Speed", "9600"},
                                  {u"DataBits", "8"}, {u16(name), text}});
        };
        for (const auto& c : texts) {
            const std::string value = c.value ? "\"" + std::string(c.value) + "\"" : "absent";
            attempt(std::string("ConnectEquipment, ") + name + " " + value, c.reads, [&](std::u16string* id) {
                return connect(parametersXml(withValue(serial(), name, c.value)), id);
            });
            if (!c.value)
                continue; // set one by one, it is the page's default, as "0" is
            attempt(std::string("SetParameter and Open, ") + name + " " + value, c.reads, [&](std::u16string* id) {
                EXPECT_EQ("", setOneByOne(c.value));
                return session().open(id);
            });
        }
        for (const auto& c : reals) {
            attempt(std::string("SetParameter and Open, ") + name + " real " + std::to_string(c.value), c.reads,
                    [&](std::u16string* id) {
                        EXPECT_EQ("", setOneByOne("0"));
                        EXPECT_TRUE(session().setReal(u16(name), c.value)) << "stored as given";
                        return session().open(id);
                    });
        }
    }
}

#if !defined(_WIN32)
// Another process that reads the port would split the scanner's bytes with the device: a port
// held under the serial tools' lock does not open, answers the open error and is left as found,
// and opens once it is let go.
TEST_F(DriverOpenTest, APortAnotherProcessHoldsDoesNotOpen)
{
    ASSERT_TRUE(scanner.leaveLine(50));
    const ScannerLineState found = scanner.line();
    std::u16string id;
    {
        const PseudoTerminal::Holder other(scanner);
        ASSERT_TRUE(other.held());
        EXPECT_FALSE(connect(parametersXml(serial()), &id));
        expectRefusedLeaving(found);
    }
    ASSERT_TRUE(connect(parametersXml(serial()), &id)) << lastError().second;
    EXPECT_FALSE(PseudoTerminal::Holder(scanner).held()) << "the device holds it now";
    scanner.send("55\r");
    const auto events = waitForEvents(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].data, u"55");
    EXPECT_TRUE(closeDevice(id));
    EXPECT_TRUE(PseudoTerminal::Holder(scanner).held()) << "and lets it go when it closes";
}
#endif

TEST_F(DriverOpenTest, MalformedXmlOpensFromTheStoredValues)
{
    ASSERT_EQ("", setParameters({{u"Port", scanner.portId()}, {u"Suffix", "13"}, {u"Speed", "9600"}}));
    std::u16string id;
    ASSERT_TRUE(connect("<Parameters><Parameter Name=", &id)) << lastError().second;
    scanner.send("987\r");
    const auto events = waitForEvents(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].source, id);
    EXPECT_EQ(events[0].data, u"987");
    EXPECT_TRUE(closeDevice(id));
}

#if !defined(_WIN32)
// Every regular file below the folder, as paths relative to it.
std::vector<std::string> regularFiles(const std::string& folder)
{
    namespace fs = std::filesystem;
    std::vector<std::string> found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file() && !it->is_symlink())
            found.push_back(fs::relative(it->path(), folder).string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Under a browser a page names "LogFilePath": the file log keeps to the user's log folder, made
// for the user alone, whatever the name and the folder's state, and no file outside is touched.
TEST_F(DriverOpenTest, UnderABrowserTheFileLogStaysInTheUserLogFolder)
{
    host->connection().setApplicationType(2);
    enum Plant { Nothing, LinkInFolder, FolderIsLink, ForeignFolder, RelativeStateHome };
    const struct {
        const char* what;
        std::string logFilePath; // "{out}" stands for a folder outside
        Plant plant;
        std::string written;     // the only file written, below the state folder; none when empty
        const char* appType;     // an "AppType" in the XML
    } cases[] = {
        {"a full path", "{out}/filled.txt", Nothing, "kestrune/filled.txt", nullptr},
        {"parent steps", "../../x", Nothing, "kestrune/x", nullptr},
        {"a bare name", "x", Nothing, "kestrune/x", nullptr},
        {"no path", "", Nothing, "", nullptr},
        {"a folder", "d/", Nothing, "", nullptr},
        {"the parent", "..", Nothing, "", nullptr},
        {"a link planted in the folder", "{out}/evil", LinkInFolder, "", nullptr},
        {"the folder is a link", "x", FolderIsLink, "", nullptr},
        {"the folder is another user's", "x", ForeignFolder, "", nullptr},
        {"a relative XDG_STATE_HOME", "x", RelativeStateHome, "home/.local/state/kestrune/x", nullptr},
        {"AppType 0 in the XML", "{out}/filled.txt", Nothing, "kestrune/filled.txt", "0"},
    };
    // Giving the folder to another user needs root: without it that case is left out, and the
    // test skips once the others have run.
    bool foreignLeftOut = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StateHome state;
        TempDir outside;
        const std::string folder = state.path() + "/kestrune";
        const std::string filled = outside.file("filled.txt");
        { std::ofstream(filled) << "keep\n"; }
        const char* oldHome = std::getenv("HOME");
        const std::string savedHome = oldHome ? oldHome : "";
        switch (c.plant) {
        case Nothing:
            break;
        case LinkInFolder:
            ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
            ASSERT_EQ(::symlink(filled.c_str(), (folder + "/evil").c_str()), 0);
            break;
        case FolderIsLink:
            ASSERT_EQ(::mkdir(outside.file("elsewhere").c_str(), 0700), 0);
            ASSERT_EQ(::symlink(outside.file("elsewhere").c_str(), folder.c_str()), 0);
            break;
        case ForeignFolder:
            if (::geteuid() != 0) {
                foreignLeftOut = true;
                continue;
            }
            ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
            ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0) << "needs root";
            break;
        case RelativeStateHome:
            ::setenv("XDG_STATE_HOME", "relative/state", 1);
            ::setenv("HOME", (state.path() + "/home").c_str(), 1);
            break;
        }
        std::string path = c.logFilePath;
        if (path.rfind("{out}", 0) == 0)
            path = outside.path() + path.substr(5);
        Values values = serial({{"LogType", "0"}, {"LogFilePath", path}});
        if (c.appType)
            values.push_back({"AppType", c.appType});

        std::u16string id;
        EXPECT_TRUE(connect(parametersXml(values), &id));
        EXPECT_TRUE(closeDevice(id));
        if (c.plant == RelativeStateHome)
            ::setenv("HOME", savedHome.c_str(), 1);

        EXPECT_EQ(readFile(filled), "keep\n");
        EXPECT_EQ(regularFiles(outside.path()), std::vector<std::string>{"filled.txt"});
        if (c.written.empty()) {
            EXPECT_EQ(regularFiles(state.path()), std::vector<std::string>{});
            continue;
        }
        EXPECT_EQ(regularFiles(state.path()), std::vector<std::string>{c.written});
        const std::string text = readFile(state.path() + "/" + c.written);
        EXPECT_THAT(text, ::testing::StartsWith("log opened "));
        EXPECT_THAT(text, HasSubstr(std::string("\nAppType = ") + (c.appType ? c.appType : "2") + "\n"));
        // Every folder the component made is the user's alone.
        for (std::string f = c.written; f.find('/') != std::string::npos;) {
            f.erase(f.rfind('/'));
            struct stat st;
            ASSERT_EQ(::stat((state.path() + "/" + f).c_str(), &st), 0) << f;
            EXPECT_EQ(st.st_mode & 07777, 0700u) << f;
        }
    }
    EXPECT_FALSE(std::filesystem::exists("x")) << "nothing relative to the working folder";
    EXPECT_FALSE(std::filesystem::exists("../../x"));
    if (foreignLeftOut)
        GTEST_SKIP() << "the case of a folder that is another user's needs root, to give it away";
}

// The device test's log (made apart from a device's) keeps to the same folder.
TEST_F(DriverOpenTest, UnderABrowserTheDeviceTestLogStaysInTheUserLogFolder)
{
    // DeviceTest's window opens every listed port at the stored speed: the program lists those of
    // its own /dev (made for its log daemon's socket).
    if (const std::string& notOwn = syslogsocket::ownDevProblem(); !notOwn.empty())
        GTEST_SKIP() << "no /dev of the test's own, and the window would open the machine's serial ports: " << notOwn;
    host->connection().setApplicationType(2);
    ::unsetenv("DISPLAY");
    TempDir outside;
    const std::string filled = outside.file("filled.txt");
    { std::ofstream(filled) << "keep\n"; }
    EXPECT_EQ(setParameters({{u"Port", scanner.portId()}, {u"LogType", "0"}, {u"LogFilePath", filled}}), "");
    std::vector<tVariant> params{empty(), empty()};
    tVariant result = empty();
    EXPECT_TRUE(component->call(u"DeviceTest", &result, params));
    for (tVariant& v : params)
        TestVariant::release(host->memory(), v);
    EXPECT_EQ(readFile(filled), "keep\n");
    EXPECT_THAT(readFile(stateHome.logFile(filled)), ::testing::StartsWith("log opened "));
}

// The bag's "AppType" comes from the caller's XML: it never moves the log.
TEST_F(DriverOpenTest, WithoutABrowserHostTheFileLogIsThePathAsGiven)
{
    TempLog log;
    std::u16string id;
    ASSERT_TRUE(connect(parametersXml(serial({{"LogType", "0"}, {"LogFilePath", log.path()}, {"AppType", "2"}})), &id));
    EXPECT_TRUE(closeDevice(id));
    EXPECT_THAT(log.text(), ::testing::StartsWith("log opened "));
    EXPECT_THAT(log.text(), HasSubstr("\nAppType = 2\n"));
    EXPECT_EQ(regularFiles(stateHome.path()), std::vector<std::string>{});
}
#endif

} // namespace
