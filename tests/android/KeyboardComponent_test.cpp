// Keyboard-wedge scanners of the Android component, as the platform drives it through the test
// host and the application forwards keys through its keyboard peer.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "JvmTest.h"
#include "TestAndroidHost.h"
#include "TestHost.h"

namespace {

using TestVariant::empty;

const char* const kPeer = "com.brasq.piodevice.PKeyboard";
const char* const kOpenDefaults = "open timeout=75;ignore_state=1;gs1symbolkey=0000008a;key_events_mask=2;";

std::string u8(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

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
        component.reset();
        host.reset();
        jvm::takeCalls("com.brasq.player.PLibLoader");
        jvm::takeCalls("com.brasq.player.PLogger");
    }

    // A component with the page read, as the platform's settings form leaves it, and the
    // keyboard chosen with Enter as suffix.
    void createComponent()
    {
        component = std::make_unique<TestComponent>(*host);
        std::vector<tVariant> page{empty()};
        tVariant result = empty();
        ASSERT_TRUE(component->call(u"GetParameters", &result, page));
        release(page);
        setParameter(u"BluetoothDevice", u"DEV_KEYBOARD");
        setParameter(u"Suffix", u"13");
    }

    void release(std::vector<tVariant>& values)
    {
        for (tVariant& v : values)
            TestVariant::release(host->memory(), v);
    }

    void setParameter(const std::u16string& name, const std::u16string& value)
    {
        std::vector<tVariant> params{TestVariant::text(host->memory(), name),
                                     TestVariant::text(host->memory(), value)};
        tVariant result = empty();
        ASSERT_TRUE(component->call(u"SetParameter", &result, params));
        EXPECT_TRUE(result.bVal) << u8(name);
        release(params);
    }

    // The device identifier, empty when Open answered false.
    std::u16string open()
    {
        std::vector<tVariant> params{empty()};
        tVariant result = empty();
        EXPECT_TRUE(component->call(u"Open", &result, params));
        const std::u16string id = result.bVal ? TestVariant::toText(params[0]) : std::u16string();
        release(params);
        return id;
    }

    void close(const std::u16string& id)
    {
        std::vector<tVariant> params{TestVariant::text(host->memory(), id)};
        tVariant result = empty();
        EXPECT_TRUE(component->call(u"Close", &result, params));
        EXPECT_TRUE(result.bVal);
        release(params);
    }

    std::pair<long, std::string> lastError()
    {
        std::vector<tVariant> message{empty()};
        tVariant code = empty();
        EXPECT_TRUE(component->call(u"GetLastError", &code, message));
        const std::string text = u8(TestVariant::toText(message[0]));
        release(message);
        return {code.lVal, text};
    }

    // The peer's calls over the given time.
    static std::string callsWithin(std::chrono::milliseconds time)
    {
        std::this_thread::sleep_for(time);
        return jvm::takeCalls(kPeer);
    }

    std::unique_ptr<TestAndroidHost> android;
    std::unique_ptr<TestHost> host;
    std::unique_ptr<TestComponent> component;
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
        const char16_t* allKeyEventTypes;
        std::string openLine;
    } cases[] = {
        {nullptr, kOpenDefaults},
        {u"false", kOpenDefaults},
        {u"true", "open timeout=75;ignore_state=1;gs1symbolkey=0000008a;key_events_mask=255;"},
    };
    for (const auto& c : cases) {
        createComponent();
        if (c.allKeyEventTypes)
            setParameter(u"ProcessKeyEventTypes", c.allKeyEventTypes);
        const std::u16string id = open();
        ASSERT_FALSE(id.empty()) << lastError().second;
        expectPeerMadeAndOpened(jvm::takeCalls(kPeer), c.openLine);
        close(id);
        EXPECT_EQ("close", jvm::takeCalls(kPeer));
        component.reset();
    }
}

TEST_F(AndroidKeyboardComponent, ForwardedScanBecomesOneEvent)
{
    createComponent();
    const std::u16string id = open();
    ASSERT_FALSE(id.empty()) << lastError().second;
    jvm::takeCalls(kPeer);
    send("29:1:YQ==;30:1:Yg==;8:1:MQ==;66:1:DQ==;");
    ASSERT_TRUE(host->connection().waitForEvents(1, std::chrono::seconds(2)));
    // A few more ticks: nothing else comes, and nothing goes back to the application.
    EXPECT_EQ("", callsWithin(std::chrono::milliseconds(300)));
    const std::vector<TestConnection::Event> events = host->connection().events();
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(u"Barcode", events[0].message);
    EXPECT_EQ(u"ab1", events[0].data);
    close(id);
}

TEST_F(AndroidKeyboardComponent, TypingWithoutSuffixGoesBackOnceInOrder)
{
    createComponent();
    const std::u16string id = open();
    ASSERT_FALSE(id.empty()) << lastError().second;
    jvm::takeCalls(kPeer);
    send("29:1:YQ==;30:1:Yg==;");
    EXPECT_EQ("reinjectStored 29:1:97:0:0:0:0:0:0:0:0:0;30:1:98:0:0:0:0:0:0:0:0:0;",
              callsWithin(std::chrono::milliseconds(500)));
    EXPECT_TRUE(host->connection().events().empty());
    close(id);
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
