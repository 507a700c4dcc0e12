// Keyboard-wedge scanners of the Android component, as the platform drives it through the test
// host and the application forwards keys through its keyboard peer.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DriverCalls.h"
#include "JvmTest.h"
#include "TestAndroidHost.h"
#include "TestHost.h"

namespace {

const char* const kPeer = "com.brasq.piodevice.PKeyboard";
const char* const kOpenDefaults = "open timeout=75;ignore_state=1;gs1symbolkey=0000008a;key_events_mask=2;";

void send(const char* records)
{
    jvm::callStaticVoid(kPeer, "send", "(Ljava/lang/String;)V", jvm::string(records));
}

class AndroidKeyboardComponent : public testing::Test
{
protected:
    void SetUp() override
    {
        host = std::make_unique<TestHost>(KESTRUNE_COMPONENT_PATH);
        android = std::make_unique<TestAndroidHost>(jvm::env(), jvm::classLoader());
        host->connection().setInterface(eIAndroidHost, android.get());
        jvm::takeCalls(kPeer);
    }

    void TearDown() override
    {
        session.reset();
        component.reset();
        host.reset();
        jvm::takeCalls("com.brasq.player.PLibLoader");
        jvm::takeCalls("com.brasq.player.PLogger");
    }

    typedef std::vector<std::pair<std::u16string, std::string>> Settings;

    // A component set as the platform's settings form leaves it: the keyboard chosen, Enter as
    // suffix, then the given settings.
    void createComponent(const Settings& more = {})
    {
        component = std::make_unique<TestComponent>(*host);
        session = std::make_unique<drivercalls::DriverSession>(*host, *component);
        Settings settings{{u"BluetoothDevice", "DEV_KEYBOARD"}, {u"Suffix", "13"}};
        settings.insert(settings.end(), more.begin(), more.end());
        EXPECT_EQ("", session->setParameters(settings));
    }

    // The device identifier, empty when Open answered false.
    std::u16string open()
    {
        std::u16string id;
        return session->open(&id) ? id : std::u16string();
    }

    void close(const std::u16string& id) { EXPECT_TRUE(session->close(id)); }
    std::pair<long, std::string> lastError() { return session->lastError(); }

    // The peer's calls over the given time.
    static std::string callsWithin(std::chrono::milliseconds time)
    {
        std::this_thread::sleep_for(time);
        return jvm::takeCalls(kPeer);
    }

    std::unique_ptr<TestAndroidHost> android;
    std::unique_ptr<TestHost> host;
    std::unique_ptr<TestComponent> component;
    std::unique_ptr<drivercalls::DriverSession> session;
};

// "new activity <handle>" and the open line, the handle checked for being there.
void expectPeerMadeAndOpened(const std::string& calls, const std::string& openLine)
{
    const std::string made = "new activity ";
    ASSERT_EQ(0u, calls.find(made)) << calls;
    const std::string::size_type end = calls.find('\n');
    ASSERT_NE(std::string::npos, end) << calls;
    EXPECT_NE("0", calls.substr(made.size(), end - made.size()));
    EXPECT_EQ(openLine, calls.substr(end + 1));
}

} // namespace

TEST_F(AndroidKeyboardComponent, PeerIsOpenedWithThePageSettings)
{
    const struct {
        Settings settings;
        std::string openLine;
    } cases[] = {
        {{}, kOpenDefaults},
        {{{u"ProcessKeyEventTypes", "false"}}, kOpenDefaults},
        {{{u"ProcessKeyEventTypes", "true"}}, "open timeout=75;ignore_state=1;gs1symbolkey=0000008a;key_events_mask=255;"},
    };
    for (const auto& c : cases) {
        createComponent(c.settings);
        const std::u16string id = open();
        ASSERT_FALSE(id.empty()) << lastError().second;
        expectPeerMadeAndOpened(jvm::takeCalls(kPeer), c.openLine);
        close(id);
        EXPECT_EQ("close", jvm::takeCalls(kPeer));
    }
}

// A scan ends in one event; keys without the suffix go back to the application once, in the
// order they came, after a tick that brought none.
TEST_F(AndroidKeyboardComponent, ForwardedKeysBecomeAnEventOrGoBack)
{
    const struct {
        const char* records;
        std::vector<std::u16string> barcodes;
        std::string calls;
    } cases[] = {
        {"29:1:YQ==;30:1:Yg==;8:1:MQ==;66:1:DQ==;", {u"ab1"}, ""},
        {"29:1:YQ==;30:1:Yg==;", {}, "reinjectStored 29:1:97:0:0:0:0:0:0:0:0:0;30:1:98:0:0:0:0:0:0:0:0:0;"},
    };
    for (const auto& c : cases) {
        host->connection().clear();
        createComponent();
        const std::u16string id = open();
        ASSERT_FALSE(id.empty()) << lastError().second;
        jvm::takeCalls(kPeer);
        send(c.records);
        // Several ticks: whatever comes has come, once.
        EXPECT_EQ(c.calls, callsWithin(std::chrono::milliseconds(500))) << c.records;
        std::vector<std::u16string> barcodes;
        for (const TestConnection::Event& e : host->connection().events()) {
            EXPECT_EQ(u"Barcode", e.message);
            barcodes.push_back(e.data);
        }
        EXPECT_EQ(c.barcodes, barcodes) << c.records;
        close(id);
        jvm::takeCalls(kPeer);
    }
}

TEST_F(AndroidKeyboardComponent, KeyboardsShareOnePeer)
{
    createComponent();
    const std::u16string first = open();
    const std::u16string second = open();
    ASSERT_FALSE(first.empty() || second.empty()) << lastError().second;
    expectPeerMadeAndOpened(jvm::takeCalls(kPeer), kOpenDefaults);
    close(first);
    EXPECT_EQ("", jvm::takeCalls(kPeer));
    close(second);
    EXPECT_EQ("close", jvm::takeCalls(kPeer));
}

TEST_F(AndroidKeyboardComponent, WithoutTheBridgeNoKeyboardOpens)
{
    host->connection().setInterface(eIAndroidHost, nullptr);
    createComponent();
    EXPECT_TRUE(open().empty());
    EXPECT_EQ(std::make_pair(2L, std::string("Failed to open device. Check connection")), lastError());
    EXPECT_EQ("", jvm::takeCalls(kPeer));
}
