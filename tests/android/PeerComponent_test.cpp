// The Android component as the platform drives it, with the application's peers as the tests
// play them: the device choice, scans from the peers' threads to ExternalEvent, closing, and
// what stays of the peers when the last object goes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DriverCalls.h"
#include "JvmTest.h"
#include "PeerControl.h"
#include "TestAndroidHost.h"
#include "TestHost.h"

namespace {

using namespace drivercalls;
using namespace std::chrono_literals;

// Every peer class the component can drive; SetUp resets each one, and the last test expects none
// of them to keep a live peer once the component is gone.
const char* const kAllPeers[] = {peers::kSerialPort, peers::kBluetooth, peers::kReceiver};

// Builds a test host on the component library and an Android host on the test JVM. It then creates
// the component and a driver session over them. TearDown undoes this in reverse order.
class PeerComponent : public testing::Test
{
protected:
    void SetUp() override
    {
        // Each peer class is reset before anything is built, so that the calls and peers it
        // records start with this test.
        for (const char* peerClass : kAllPeers)
            peers::reset(peerClass);
        host = std::make_unique<TestHost>(KESTRUNE_COMPONENT_PATH);
        android = std::make_unique<TestAndroidHost>(jvm::env(), jvm::classLoader());
        // The Android host interface is put on the connection before the component and session are
        // created from this host.
        host->connection().setInterface(eIAndroidHost, android.get());
        component = std::make_unique<TestComponent>(*host);
        session = std::make_unique<DriverSession>(*host, *component);
    }

    void TearDown() override
    {
        // The session goes before the component, and both go before the memory check. Any block
        // the host's memory still counts after that belongs to them. The host goes last because
        // the check reads it.
        session.reset();
        component.reset();
        EXPECT_EQ(0u, host->memory().liveBlocks());
        host.reset();
    }

    // The open string the latest peer of the class was given.
    std::string openString(const char* peerClass)
    {
        // takeCalls hands over, and clears, the calls recorded since the last take, one per line.
        // rfind picks the latest "open " line. For "new activity 5\nopen portid=a;\nclose" the
        // result is "portid=a;". If that line has no newline after it, the over-long length makes
        // substr run to the end of the text.
        const std::string calls = peers::takeCalls(peerClass);
        const std::size_t at = calls.rfind("open ");
        return at == std::string::npos ? std::string() : calls.substr(at + 5, calls.find('\n', at) - at - 5);
    }

    std::vector<TestConnection::Event> waitForEvents(std::size_t n)
    {
        // Waits up to 2 s for at least n events. On a timeout it only records a failure and still
        // returns what arrived, so callers check the size themselves.
        EXPECT_TRUE(host->connection().waitForEvents(n, 2000ms)) << "waiting for " << n << " events";
        return host->connection().events();
    }

    // The data of each event so far, in arrival order, for matching the whole list at once.
    std::vector<std::u16string> eventData()
    {
        std::vector<std::u16string> data;
        for (const TestConnection::Event& e : host->connection().events())
            data.push_back(e.data);
        return data;
    }

    std::unique_ptr<TestAndroidHost> android;
    std::unique_ptr<TestHost> host;
    std::unique_ptr<TestComponent> component;
    std::unique_ptr<DriverSession> session;
};

// Page settings for a serial or Bluetooth choice. An entry of `more` replaces the default of the
// same name or is appended after the defaults. For example, {{"StopBits", "2"}} turns "0" into "2"
// in place.
Values serialValues(const char* device, Values more = {})
{
    Values values{{"BluetoothDevice", device}, {"Suffix", "13"}, {"Speed", "9600"}, {"DataBits", "8"},
                  {"StopBits", "0"}, {"Parity", "0"}};
    for (const auto& m : more) {
        // Linear search by name; `more` is short, so the quadratic cost does not matter.
        auto same = std::find_if(values.begin(), values.end(), [&](const auto& v) { return v.first == m.first; });
        if (same != values.end())
            same->second = m.second;
        else
            values.push_back(m);
    }
    return values;
}

// A page's golden file, with the Android build's log directory in place of its mark.
std::string goldenPage(const std::string& name)
{
    // Read in binary so that line endings stay as in the golden file. A missing file gives empty
    // text, which the test stops on with ASSERT_FALSE.
    std::ifstream in(std::string(KESTRUNE_PAGE_DATA_DIR "/") + name, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    std::string text = content.str();
    const std::string mark = "@LOG_FILE_PATH@";
    const std::string path = "/storage/emulated/0/Download/kestrune.txt";
    // The search resumes after the inserted path. This replaces every mark and never rescans text
    // that was just inserted.
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + path.size()))
        text.replace(at, mark.size(), path);
    return text;
}

} // namespace

// The page lists the ports and Bluetooth devices the application's classes report, asked at
// each call; from these listings it is the page the page sources build from the same ones.
TEST_F(PeerComponent, PageOffersTheApplicationsListings)
{
    // Semicolon-separated entries, in the form the serial peer class returns its listing.
    peers::scriptList(peers::kSerialPort, "dHR5UzE=;dHR5VVNCMA==;");
    // AA:01 "Scanner [SPP]", AA:02 "Info only", AA:03 without description, AA:04 " [x]".
    peers::scriptList(peers::kBluetooth, "address:QUE6MDE=#info:U2Nhbm5lciBbU1BQXQ==;address:QUE6MDI=#info:SW5mbyBvbmx5;"
                                         "address:QUE6MDM=;address:QUE6MDQ=#info:IFt4XQ==;");
    // Each locale paired with the golden page expected for it.
    const struct {
        const char16_t* locale;
        const char* golden;
    } pages[] = {{u"en_US", "parameter-page-android-en.xml"}, {u"ru_RU", "parameter-page-android-ru.xml"}};
    for (const auto& page : pages) {
        SCOPED_TRACE(page.golden);
        component->get()->SetLocale(page.locale); // rebuilds the page as well
        // The listing calls made while SetLocale rebuilt the page are taken away. The checks after
        // parameters() then see only what that call asked.
        peers::takeCalls(peers::kSerialPort);
        peers::takeCalls(peers::kBluetooth);
        const std::string golden = goldenPage(page.golden);
        ASSERT_FALSE(golden.empty());
        EXPECT_EQ(golden, session->parameters());
        // The exact match means parameters() asked each class exactly once: the serial class by
        // availibleDevices and the Bluetooth class by availibleDevicesEx.
        EXPECT_EQ("availibleDevices", peers::takeCalls(peers::kSerialPort));
        EXPECT_EQ("availibleDevicesEx", peers::takeCalls(peers::kBluetooth));
    }
    // Back to en_US, the first page's locale, once every page has been checked.
    component->get()->SetLocale(u"en_US");
}

TEST_F(PeerComponent, SerialPortByNumberDeliversScans)
{
    peers::scriptList(peers::kSerialPort, "dHR5UzA=;dHR5UzE=;");
    std::u16string id;
    // The choice "2" is a number, so it is taken as the second listed port; the open string shows
    // the port it resolved to. The page's stop bits 0 go out as 1, and flags=1 is the reading
    // mode.
    ASSERT_TRUE(session->connect(parametersXml(serialValues("2")), &id)) << session->lastError().second;
    EXPECT_EQ("portid=ttyS1;speed=9600;data_bits=8;stop_bits=1;parity=0;flags=1;", openString(peers::kSerialPort));

    // Scans are split at character 13, the Suffix. The first chunk gives "123" and keeps "45"
    // until "6\r" completes "456", so two chunks make two events.
    peers::deliver(peers::kSerialPort, "123\r45");
    peers::deliver(peers::kSerialPort, "6\r");
    const auto events = waitForEvents(2);
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ(id, events[0].source);
    EXPECT_EQ(u"Barcode", events[0].message);
    EXPECT_EQ(u"123", events[0].data);
    EXPECT_EQ(u"456", events[1].data);

    // A peer that delivers after Close reaches nothing.
    peers::deliverLate(peers::kSerialPort, "789\r");
    EXPECT_TRUE(session->close(id));
    EXPECT_EQ("close", peers::takeCalls(peers::kSerialPort));
    peers::releaseLate(peers::kSerialPort);
    EXPECT_FALSE(host->connection().waitForEvents(3, 100ms));
    // A second close of the same id fails and makes no peer call.
    EXPECT_FALSE(session->close(id));
    EXPECT_EQ("", peers::takeCalls(peers::kSerialPort));
}

TEST_F(PeerComponent, StopBitsTravelOneHigher)
{
    std::u16string id;
    // Page value 2 arrives as stop_bits=3, just as the default 0 arrived as 1 above.
    ASSERT_TRUE(session->connect(parametersXml(serialValues("ttyS1", {{"StopBits", "2"}})), &id));
    EXPECT_EQ("portid=ttyS1;speed=9600;data_bits=8;stop_bits=3;parity=0;flags=1;", openString(peers::kSerialPort));
}

// A value beyond int, whose low 32 bits would name a setting (2^32 + 9600 reads 9600), or a
// "StopBits" or "Parity" that is no whole number (it would read 0, one stop bit or no parity,
// whatever was asked), is refused as a port that cannot open, and the peer is never asked to open
// the port with it. "2.0" is 2; an empty text is left out.
TEST_F(PeerComponent, SettingsBeyondIntOrNoWholeNumberNeverReachThePeer)
{
    const struct {
        const char* name;
        const char* value;
        const char* opened; // null: refused
    } cases[] = {
        {"Speed", "115200", "portid=ttyS1;speed=115200;data_bits=8;stop_bits=1;parity=0;flags=1;"},
        {"Speed", "4294976896", nullptr},
        {"Speed", "-4294957696", nullptr},
        {"DataBits", "7", "portid=ttyS1;speed=9600;data_bits=7;stop_bits=1;parity=0;flags=1;"},
        {"DataBits", "264", nullptr},
        {"DataBits", "4294967304", nullptr},
        {"StopBits", "4294967298", nullptr},
        {"Parity", "4294967297", nullptr},
        {"Parity", "2.0", "portid=ttyS1;speed=9600;data_bits=8;stop_bits=1;parity=2;flags=1;"},
        {"Parity", "", "portid=ttyS1;speed=9600;data_bits=8;stop_bits=1;parity=0;flags=1;"},
        {"Parity", "abc", nullptr},
        {"Parity", "inf", nullptr},
        {"StopBits", "2.0", "portid=ttyS1;speed=9600;data_bits=8;stop_bits=3;parity=0;flags=1;"},
        {"StopBits", "0x2", nullptr},
        {"StopBits", "nan", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.value);
        peers::takeCalls(peers::kSerialPort);
        std::u16string id;
        // Each case overrides one setting. On success it checks the open string and closes, so the
        // next case starts with a closed port.
        const bool opened = session->connect(parametersXml(serialValues("ttyS1", {{c.name, c.value}})), &id);
        EXPECT_EQ(opened, c.opened != nullptr);
        if (opened) {
            EXPECT_EQ(c.opened ? c.opened : "", openString(peers::kSerialPort));
            EXPECT_TRUE(session->close(id));
        } else {
            // A refused value fails with code 2. No "open " line appears in the calls, which shows
            // the peer never received it.
            EXPECT_EQ(std::make_pair(2L, std::string("Failed to open device. Check connection")),
                      session->lastError());
            EXPECT_EQ(std::string::npos, peers::takeCalls(peers::kSerialPort).find("open "));
        }
    }
}

TEST_F(PeerComponent, PortEncodingDecodesThroughTheApplication)
{
    std::u16string id;
    // COMEncoding names the charset the received bytes are decoded with.
    ASSERT_TRUE(session->connect(parametersXml(serialValues("ttyS1", {{"COMEncoding", "Windows-1251"}})), &id));
    // The decoding calls into Java from the peer's thread while the bridge may be busy.
    peers::deliver(peers::kSerialPort, "\xC0\xC1\r");
    const auto events = waitForEvents(1);
    ASSERT_EQ(1u, events.size());
    // The expected text is what the application's Windows-1251 decoding gives for the two bytes
    // before the suffix.
    EXPECT_EQ(u"АБ", events[0].data);
    EXPECT_TRUE(session->close(id));
}

TEST_F(PeerComponent, BluetoothAddressDeliversScans)
{
    std::u16string id;
    // An address-shaped choice goes to the Bluetooth peer; its open string carries only the
    // address and the flags.
    ASSERT_TRUE(session->connect(parametersXml(serialValues("00:11:22:33:44:55")), &id));
    EXPECT_EQ("address=00:11:22:33:44:55;flags=1;", openString(peers::kBluetooth));
    // One chunk holding two terminated scans gives two events.
    peers::deliver(peers::kBluetooth, "12\r34\r");
    const auto events = waitForEvents(2);
    EXPECT_THAT(eventData(), ::testing::ElementsAre(u"12", u"34"));
    EXPECT_TRUE(session->close(id));
    EXPECT_EQ("close", peers::takeCalls(peers::kBluetooth));
}

TEST_F(PeerComponent, BroadcastReceiverDeliversIntents)
{
    std::u16string id;
    // BROADCAST goes to the receiver peer. Below, the String extra shows in the open string as
    // field type 9.
    ASSERT_TRUE(session->connect(parametersXml({{"BluetoothDevice", "BROADCAST"},
                                                {"Suffix", "13"},
                                                {"StandardAction", "android.intent.action.SEND"},
                                                {"StandardCategory", "NONE"},
                                                {"StandardExtra", "NONE"},
                                                {"Extra", "android.intent.extra.TEXT"},
                                                {"ExtraType", "String"}}),
                                 &id));
    EXPECT_EQ("action_name=android.intent.action.SEND;action_category_name=NONE;fields=android.intent.extra.TEXT(9);",
              openString(peers::kReceiver));
    // The receiver ends each intent's data with the suffix, so each makes one item.
    peers::deliverText(peers::kReceiver, "<action><fields><field value=\"MTIz\"/></fields></action>");
    peers::deliverText(peers::kReceiver, "<action><fields><field value=\"NDU2\"/></fields></action>");
    // Only the count is awaited here; the data are checked whole through eventData.
    waitForEvents(2);
    EXPECT_THAT(eventData(), ::testing::ElementsAre(u"123", u"456"));
    EXPECT_TRUE(session->close(id));
    EXPECT_EQ("close", peers::takeCalls(peers::kReceiver));
}

TEST_F(PeerComponent, ChoicesThatOpenNothing)
{
    const struct {
        Values values;
        const char* peerClass;
        const char* answer;
        long code;
        const char* message;
    } cases[] = {
        {{{"BluetoothDevice", "BROADCAST"}, {"Action", "NONE"}, {"StandardAction", "android.intent.action.SEND"},
          {"Extra", "e"}},
         nullptr, nullptr, 120, "Intent Action name not set"},
        {{{"BluetoothDevice", "65535"}}, nullptr, nullptr, 2, "Failed to create device"},
        {{{"BluetoothDevice", "00:11"}}, peers::kBluetooth, "refuse", 2, "Failed to open device. Check connection"},
        {{{"BluetoothDevice", "ttyS0"}}, peers::kSerialPort, "throw", 2, "Failed to open device. Check connection"},
    };
    // Each case's failure must leave exactly the expected code and message as the session's last
    // error.
    for (const auto& c : cases) {
        if (c.peerClass)
            peers::scriptOpen(c.peerClass, c.answer);
        std::u16string id;
        EXPECT_FALSE(session->connect(parametersXml(c.values), &id)) << c.message;
        EXPECT_EQ(std::make_pair(c.code, std::string(c.message)), session->lastError());
    }
}

TEST_F(PeerComponent, NoPeerStaysReferencedAfterTheLastObject)
{
    // One listed port, so the number "1" can resolve.
    peers::scriptList(peers::kSerialPort, "dHR5UzA=;");
    std::u16string serial;
    std::u16string bluetooth;
    std::u16string receiver;
    ASSERT_TRUE(session->connect(parametersXml(serialValues("1")), &serial));
    ASSERT_TRUE(session->connect(parametersXml(serialValues("AA:BB")), &bluetooth));
    ASSERT_TRUE(session->connect(
        parametersXml({{"BluetoothDevice", "BROADCAST"}, {"Action", "a"}, {"Extra", "e"}}), &receiver));
    // The receiver is closed and opened again. After a collection exactly one receiver peer may be
    // live: the closed object's peer was released, not kept beside the new one.
    EXPECT_TRUE(session->close(receiver));
    ASSERT_TRUE(session->connect(
        parametersXml({{"BluetoothDevice", "BROADCAST"}, {"Action", "a"}, {"Extra", "e"}}), &receiver));
    jvm::collectGarbage();
    EXPECT_EQ(1, peers::livePeers(peers::kReceiver)) << "a closed receiver took its peer along";

    // The serial, Bluetooth and second receiver objects are still open here. Dropping the session
    // and component must still leave no live peer of any class after a collection.
    session.reset();
    component.reset();
    jvm::collectGarbage();
    for (const char* peerClass : kAllPeers)
        EXPECT_EQ(0, peers::livePeers(peerClass)) << peerClass;
}
