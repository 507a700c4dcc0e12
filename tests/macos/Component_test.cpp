// The macOS component as the platform drives it, through the test host: the page it offers, a
// Bluetooth device chosen by its position on that page, a keyboard scan through the event tap,
// and the device test, which opens the device without a window. The frameworks are our
// stand-ins, shared with the component the host loads.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "DriverCalls.h"
#include "MacSystem.h"
#include "OwnDevEnvironment.h"
#include "PseudoTerminal.h"
#include "TestHost.h"

namespace {

using namespace macos_standin;

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

using macsystem::scanner;
using macsystem::type;

// The page lists /dev/cu*: a /dev of the program's own holds only the devices its tests link.
const OwnDevEnvironment* const g_ownDev = addOwnDevEnvironment();

// Call-out devices under /dev for the page's listing, gone with the object (linking there
// needs root).
class CallOutDevices
{
public:
    explicit CallOutDevices(const std::vector<std::string>& names)
    {
        for (const std::string& name : names) {
            const std::string path = "/dev/" + name;
            if (::symlink("/dev/null", path.c_str()) != 0)
                return;
            m_paths.push_back(path);
        }
        m_ready = true;
    }
    ~CallOutDevices()
    {
        for (const std::string& path : m_paths)
            ::unlink(path.c_str());
    }
    bool ready() const { return m_ready; }

private:
    std::vector<std::string> m_paths;
    bool m_ready = false;
};

class MacComponent : public testing::Test
{
protected:
    void SetUp() override
    {
        reset();
        resetQuartz();
        host = std::make_unique<TestHost>(KESTRUNE_COMPONENT_PATH);
        component = std::make_unique<TestComponent>(*host);
        session = std::make_unique<drivercalls::DriverSession>(*host, *component);
    }
    void TearDown() override
    {
        session.reset();
        component.reset();
        host.reset();
        reset();
        EXPECT_EQ(0, runLoopSources());
        resetQuartz();
    }

    // Two recent devices, the second without a name.
    static void twoRecentDevices()
    {
        addDevice(scanner("AA-01"));
        addDevice(scanner("AA-02", std::nullopt));
        setRecentDevices(std::vector<std::string>{"AA-01", "AA-02"});
    }

    std::string opened()
    {
        std::u16string id;
        EXPECT_TRUE(session->open(&id)) << session->lastError().second;
        return drivercalls::u8(id);
    }

    // What DeviceTest or EquipmentTest answered: the result and the two texts they write.
    struct Tested
    {
        bool passed = false;
        std::string text;
        std::string more;
    };

    // DeviceTest with the values set before; EquipmentTest with connection-parameter XML.
    Tested test(const std::u16string& method, std::vector<tVariant> params, std::size_t text)
    {
        tVariant result = TestVariant::empty();
        EXPECT_TRUE(component->call(method, &result, params));
        Tested tested{result.vt == VTYPE_BOOL && result.bVal, drivercalls::u8(TestVariant::toText(params[text])),
                      drivercalls::u8(TestVariant::toText(params[text + 1]))};
        EXPECT_EQ(params[text + 1].vt, VTYPE_PWSTR);
        for (tVariant& p : params)
            TestVariant::release(host->memory(), p);
        return tested;
    }
    Tested deviceTest() { return test(u"DeviceTest", {TestVariant::empty(), TestVariant::empty()}, 0); }
    Tested equipmentTest(const std::string& xml)
    {
        return test(u"EquipmentTest",
                    {TestVariant::empty(), TestVariant::text(host->memory(), drivercalls::u16(xml)),
                     TestVariant::empty(), TestVariant::empty()},
                    2);
    }

    std::unique_ptr<TestHost> host;
    std::unique_ptr<TestComponent> component;
    std::unique_ptr<drivercalls::DriverSession> session;
};

TEST_F(MacComponent, PageMatchesTheGoldenFile)
{
    if (const std::string& notOwn = g_ownDev->ports->shared(); !notOwn.empty())
        GTEST_SKIP() << "no /dev of the test's own, and the page would list the machine's call-out devices: " << notOwn;
    CallOutDevices ports({"cu.a", "cu.b"});
    if (!ports.ready())
        GTEST_SKIP() << "needs root to link call-out devices under /dev";
    twoRecentDevices();
    const std::string golden = readFile(KESTRUNE_PAGE_DATA_DIR "/parameter-page-macos-en.xml");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(session->parameters(), golden);
}

// The page offers recent devices from 65535 on: the second is opened, and its channel's data
// become the component's events.
TEST_F(MacComponent, BluetoothDeviceIsChosenByItsPosition)
{
    twoRecentDevices();
    EXPECT_EQ("", session->setParameters({{u"Port", "65536"}, {u"Suffix", "13"}}));
    const std::string id = opened();
    EXPECT_TRUE(actions("AA-01").empty());
    ASSERT_TRUE(deliver("AA-02", Channel::RFCOMM, Notification::data("4601234567894\r")));
    ASSERT_TRUE(host->connection().waitForEvents(1, std::chrono::seconds(30)));
    const std::vector<TestConnection::Event> events = host->connection().events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(drivercalls::u8(events[0].source), id);
    EXPECT_EQ(drivercalls::u8(events[0].message), "Barcode");
    EXPECT_EQ(drivercalls::u8(events[0].data), "4601234567894");
    EXPECT_TRUE(session->close(drivercalls::u16(id)));

    // A position past the list opens nothing.
    EXPECT_EQ("", session->setParameters({{u"Port", "65537"}}));
    EXPECT_FALSE(session->open());
    EXPECT_EQ(session->lastError().second, "Failed to create device");
}

// Without a window the test is an open of the device: what cannot open is no success, the
// device's error is the answer, and the device is closed again whatever the answer.
TEST_F(MacComponent, DeviceTestAndEquipmentTestAnswerWhetherTheDeviceOpens)
{
    PseudoTerminal pty;
    if (!pty.ready())
        GTEST_SKIP() << "needs root to link a pty under /dev";
    twoRecentDevices();
    const int openBefore = pty.openHere();
    const struct {
        const char* what;
        std::string port;
        const char* refusal; // none: the device opens
    } cases[] = {
        {"a port that cannot open", "cu.kestrune-no-such-port", "Failed to open device. Check connection"},
        {"a Bluetooth position past the list", "65537", "Failed to create device"},
        {"a pty", pty.portId(), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::pair<long, std::string> error(2L, c.refusal ? c.refusal : "");

        ASSERT_EQ("", session->setParameters({{u"Port", c.port}, {u"Suffix", "13"}}));
        const Tested device = deviceTest();
        EXPECT_EQ(device.passed, !c.refusal);
        EXPECT_EQ(device.text, c.refusal ? "" : "Successfull connect");
        EXPECT_EQ(device.more, "");
        if (c.refusal) {
            EXPECT_EQ(session->lastError(), error);
        }

        const Tested equipment = equipmentTest(
            drivercalls::parametersXml({{"Port", c.port}, {"Suffix", "13"}, {"Speed", "9600"}, {"DataBits", "8"}}));
        EXPECT_EQ(equipment.passed, !c.refusal);
        EXPECT_EQ(equipment.text, c.refusal ? c.refusal : "Successfull connect");
        EXPECT_EQ(equipment.more, "");
        if (c.refusal) {
            EXPECT_EQ(session->lastError(), error);
        }

        EXPECT_EQ(pty.openHere(), openBefore) << "the test device is closed";
    }
}

// A speed that is no positive rate the port runs at ("abc" and "" read 0), a value beyond int
// (whose low 32 bits would read 9600), data bits absent from the XML, one and a half stop bits, a
// setting the line takes without carrying it (a pty runs 8 data bits without parity), "StopBits"
// or "Parity" that is no whole number (it would read 0, one stop bit or no parity, whatever was
// asked): refused as a port that cannot open, by the test and by Open alike. The line stays
// exactly as another program left it, here cooked at 50 bits per second (never B0, a hang-up).
TEST_F(MacComponent, SettingsThePortCannotApplyAreRefused)
{
    PseudoTerminal pty;
    if (!pty.ready())
        GTEST_SKIP() << "needs root to link a pty under /dev";
    const char* const refusal = "Failed to open device. Check connection";
    // One way of opening, on the line as another program left it: it opens and runs the line at
    // the rate, or answers the refusal and leaves the line as found.
    const auto expectOpening = [&](int runsAt, const std::function<bool()>& open) {
        ASSERT_TRUE(pty.leaveLine(50));
        const TermiosState found = pty.line();
        const bool opens = runsAt != 0;
        EXPECT_EQ(open(), opens);
        if (opens) {
            EXPECT_EQ(pty.rate(), runsAt);
        } else {
            EXPECT_EQ(session->lastError(), std::make_pair(2L, std::string(refusal)));
            EXPECT_EQ(pty.line(), found);
        }
    };
    // Open after the values are set one by one, the one under test last (a text, then a real
    // where one is given).
    const auto openedOneByOne = [&](const char* name, const char* value, const double* real) {
        EXPECT_EQ("", session->setParameters({{u"Port", pty.portId()}, {u"Suffix", "13"}, {u"Speed", "9600"},
                                              {u"DataBits", "8"}, {drivercalls::u16(name), value}}));
        if (real) {
            EXPECT_TRUE(session->setReal(drivercalls::u16(name), *real));
        }
        std::u16string id;
        const bool opened = session->open(&id);
        if (opened) {
            EXPECT_TRUE(session->close(id));
        }
        return opened;
    };

    const struct {
        const char* name;
        const char* value; // null: absent from the XML (set one by one, the page's default stays)
        int runsAt;        // 0: refused
    } cases[] = {
        {"Speed", "9600", 9600},         {"Speed", "abc", 0},         {"Speed", "", 0},
        {"Speed", "0", 0},               {"Speed", "-5", 0},          {"Speed", "12345", 0},
        {"Speed", "115200", 115200},     {"Speed", " 9600", 9600},    {"Speed", "9600abc", 9600},
        {"Speed", "4294976896", 0},      {"Speed", "-4294957696", 0}, {"DataBits", nullptr, 0},
        {"DataBits", "264", 0},          {"DataBits", "7", 0},        {"DataBits", "5", 0},
        {"Parity", "2", 0},              {"StopBits", "1", 0},        {"StopBits", "4294967296", 0},
        {"StopBits", "2.0", 9600},       {"StopBits", "", 9600},      {"StopBits", "abc", 0},
        {"StopBits", "inf", 0},          {"StopBits", "0x2", 0},      {"Parity", "0", 9600},
        {"Parity", "", 9600},            {"Parity", "Infinity", 0},   {"Parity", "nan", 0},
        {"Parity", "0.5", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " \"" + (c.value ? c.value : "absent") + "\"");
        const drivercalls::Values values = drivercalls::withValue(
            {{"Port", pty.portId()}, {"Suffix", "13"}, {"Speed", "9600"}, {"DataBits", "8"}}, c.name, c.value);
        expectOpening(c.runsAt, [&] {
            const Tested equipment = equipmentTest(drivercalls::parametersXml(values));
            EXPECT_EQ(equipment.text, equipment.passed ? "Successfull connect" : refusal);
            return equipment.passed;
        });
        if (c.value)
            expectOpening(c.runsAt, [&] { return openedOneByOne(c.name, c.value, nullptr); });
    }

    // A Number set as the platform types it.
    const struct {
        const char* name;
        double value;
        int runsAt;
    } reals[] = {
        {"StopBits", 2.0, 9600}, {"StopBits", 0.5, 0}, {"Parity", 0.0, 9600}, {"Parity", std::nan(""), 0},
    };
    for (const auto& c : reals) {
        SCOPED_TRACE(std::string(c.name) + " real " + std::to_string(c.value));
        expectOpening(c.runsAt, [&] { return openedOneByOne(c.name, "0", &c.value); });
    }
}

// The tap's source joins the run loop of the thread that opens the keyboard; the system
// delivers the keys there, and the scan never reaches the application.
TEST_F(MacComponent, KeyboardScanThroughTheEventTap)
{
    EXPECT_EQ("", session->setParameters({{u"Port", "0"}, {u"Suffix", "13"}}));
    const std::string id = opened();
    type(21, u'4');
    type(22, u'6');
    type(29, u'0');
    type(18, u'1');
    type(36, u'\r');
    ASSERT_TRUE(host->connection().waitForEvents(1, std::chrono::seconds(30)));
    const std::vector<TestConnection::Event> events = host->connection().events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(drivercalls::u8(events[0].source), id);
    EXPECT_EQ(drivercalls::u8(events[0].data), "4601");
    EXPECT_TRUE(session->close(drivercalls::u16(id)));
    EXPECT_TRUE(applicationEvents().empty());
    EXPECT_TRUE(postedEvents().empty());
}

} // namespace
