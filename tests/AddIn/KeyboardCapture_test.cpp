// A keyboard-wedge scanner end to end, as the platform drives it: the component loaded through
// the test host reads a second master keyboard of a private X server.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TestHost.h"

#include "../support/XvfbFixture.h"

namespace {

using TestVariant::empty;

// Name of the XTEST keyboard that the X server attaches to the "Scanner" master made in
// SetUpTestSuite. The tests type through it and point the component at it.
const char kScanner[] = "Scanner XTEST keyboard";

class KeyboardCapture : public ::testing::Test
{
protected:
    // One server and one extra master serve the whole suite. A test that adds its own master, as
    // the removal test does, also removes it.
    static void SetUpTestSuite()
    {
        s_server = new xvfb::Server;
        s_server->createMaster("Scanner");
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }

    // Each test gets a fresh host and component, so no events or parameters carry over from one
    // test to the next.
    void SetUp() override
    {
        host.reset(new TestHost(KESTRUNE_COMPONENT_PATH));
        createComponent();
    }

    // Also called after DestroyObject, to get a new component on the same host. GetParameters
    // fills its one out-parameter; the test checks only that the call succeeds, then frees what
    // was written.
    void createComponent()
    {
        component.reset(new TestComponent(*host));
        std::vector<tVariant> page{empty()};
        tVariant result = empty();
        ASSERT_TRUE(component->call(u"GetParameters", &result, page));
        release(page);
    }

    void TearDown() override
    {
        component.reset();
        host.reset();
    }

    // Frees the variants' strings through the host's memory manager. It needs the host, so it must
    // run before host is reset.
    void release(std::vector<tVariant>& values)
    {
        for (tVariant& v : values)
            TestVariant::release(host->memory(), v);
    }

    // Both name and value are passed as text. The result's bVal tells whether the component
    // accepted the name, and a failure prints that name.
    void setParameter(const std::u16string& name, const std::u16string& value)
    {
        std::vector<tVariant> params{TestVariant::text(host->memory(), name),
                                     TestVariant::text(host->memory(), value)};
        tVariant result = empty();
        ASSERT_TRUE(component->call(u"SetParameter", &result, params));
        EXPECT_TRUE(result.bVal) << std::string(name.begin(), name.end());
        release(params);
    }

    // Each scan in these tests ends with a Return tap, and 13 is the character code of Return.
    void configure(const std::u16string& device)
    {
        setParameter(u"Port", u"0");
        setParameter(u"KeyboardDevice", device);
        setParameter(u"Suffix", u"13");
    }

    // The device identifier, empty when Open answered false.
    std::u16string open()
    {
        // Open writes the device identifier into its single out-parameter. That parameter is read
        // only when Open answers true.
        std::vector<tVariant> params{empty()};
        tVariant result = empty();
        EXPECT_TRUE(component->call(u"Open", &result, params));
        const std::u16string id = result.bVal ? TestVariant::toText(params[0]) : std::u16string();
        release(params);
        return id;
    }

    bool close(const std::u16string& id)
    {
        std::vector<tVariant> params{TestVariant::text(host->memory(), id)};
        tVariant result = empty();
        EXPECT_TRUE(component->call(u"Close", &result, params));
        release(params);
        return result.bVal;
    }

    // GetLastError gives the code as the call's result and the message in its out-parameter.
    std::pair<long, std::u16string> lastError()
    {
        std::vector<tVariant> message{empty()};
        tVariant code = empty();
        EXPECT_TRUE(component->call(u"GetLastError", &code, message));
        const std::u16string text = TestVariant::toText(message[0]);
        release(message);
        return {code.lVal, text};
    }

    // Every queued event must be named Barcode. Its data is the scanned text, and the list keeps
    // the order in which the events arrived.
    std::vector<std::u16string> barcodes()
    {
        std::vector<std::u16string> out;
        for (const TestConnection::Event& e : host->connection().events()) {
            EXPECT_EQ(e.message, u"Barcode");
            out.push_back(e.data);
        }
        return out;
    }

    // Waits until n events have come and the reader has had time to deliver one more.
    std::vector<std::u16string> waitForBarcodes(std::size_t n)
    {
        // The long wait is for the expected n events. The short wait for n + 1 normally times out;
        // it exists so that an extra, unwanted event would show up in the list being compared.
        host->connection().waitForEvents(n, std::chrono::seconds(10));
        host->connection().waitForEvents(n + 1, std::chrono::milliseconds(400));
        return barcodes();
    }

    static xvfb::Server* s_server;
    std::unique_ptr<TestHost> host;
    std::unique_ptr<TestComponent> component;
};

xvfb::Server* KeyboardCapture::s_server = nullptr;

TEST_F(KeyboardCapture, OneScanInOneBurstGivesOneEvent)
{
    configure(u"Scanner XTEST keyboard");
    const std::u16string id = open();
    // On failure, the message shows the component's error code.
    ASSERT_FALSE(id.empty()) << lastError().first;

    xvfb::Keyboard scanner(kScanner);
    scanner.type("4601234567894", false);
    scanner.tap(XK_Return);
    scanner.sync();
    // Thirteen digits and Return give exactly one event, carrying only the digits.
    EXPECT_EQ(waitForBarcodes(1), std::vector<std::u16string>{u"4601234567894"});
    const std::vector<TestConnection::Event> events = host->connection().events();
    ASSERT_FALSE(events.empty());
    // The event's source is the identifier that Open returned.
    EXPECT_EQ(events[0].source, id);
    EXPECT_TRUE(close(id));
}

TEST_F(KeyboardCapture, ScansApartGiveOneEventEachAndShiftGivesCapitals)
{
    configure(u"Scanner XTEST keyboard");
    const std::u16string id = open();
    ASSERT_FALSE(id.empty());

    xvfb::Keyboard scanner(kScanner);
    scanner.type("4601234567894", false);
    scanner.tap(XK_Return);
    scanner.sync();
    // The pause separates the two scans. The second one must keep its mixed case exactly as typed.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    scanner.type("ABc-12", false);
    scanner.tap(XK_Return);
    scanner.sync();
    EXPECT_EQ(waitForBarcodes(2), (std::vector<std::u16string>{u"4601234567894", u"ABc-12"}));
    EXPECT_TRUE(close(id));
}

TEST_F(KeyboardCapture, ObserverGetsTheOtherKeyboardButNotTheScannerUntilClose)
{
    // The observer watches the core keyboard and the Scanner master. While the capture is open,
    // the scanner's keys must not reach it.
    xvfb::Observer observer({"Virtual core keyboard", "Scanner keyboard"});
    xvfb::Keyboard scanner(kScanner);
    xvfb::Keyboard other("Xvfb keyboard");

    configure(u"Scanner XTEST keyboard");
    const std::u16string id = open();
    ASSERT_FALSE(id.empty());
    scanner.type("123", false);
    scanner.tap(XK_Return);
    scanner.sync();
    other.type("k");
    // The other keyboard still reaches the observer, while the scanner's "123" goes only to the
    // component.
    EXPECT_EQ(observer.waitFor("k"), "k");
    EXPECT_EQ(waitForBarcodes(1), std::vector<std::u16string>{u"123"});
    observer.clear();

    // After Close, the scanner's "9" reaches the observer ahead of the other keyboard's "k", and
    // no new barcode appears.
    EXPECT_TRUE(close(id));
    scanner.type("9");
    other.type("k");
    EXPECT_EQ(observer.waitFor("9k"), "9k");
    EXPECT_EQ(barcodes().size(), 1u);
}

TEST_F(KeyboardCapture, UnknownDeviceFailsToOpenAndLeavesNoDevice)
{
    xvfb::Observer observer({"Virtual core keyboard", "Scanner keyboard"});
    configure(u"No Such Scanner");
    // An unknown device name makes Open answer false, with error code 2 and the message below.
    EXPECT_TRUE(open().empty());
    const std::pair<long, std::u16string> error = lastError();
    EXPECT_EQ(error.first, 2);
    EXPECT_EQ(error.second, u"Failed to open device. Check connection");

    // Nothing holds the scanner, and the same parameters with the right name open a device.
    xvfb::Keyboard scanner(kScanner);
    // The scanner's key reaches the observer, which shows the failed Open left nothing holding the
    // scanner.
    scanner.type("5");
    EXPECT_EQ(observer.waitFor("5"), "5");
    setParameter(u"KeyboardDevice", u"Scanner XTEST keyboard");
    const std::u16string id = open();
    EXPECT_FALSE(id.empty());
    EXPECT_TRUE(close(id));
}

// Presses on the keypad, as a scanner set up to type keypad digits sends them.
void typeKeypadScan(xvfb::Keyboard& scanner)
{
    scanner.tap(XK_KP_1);
    scanner.tap(XK_KP_2);
    scanner.tap(XK_3);
    scanner.tap(XK_Return);
    scanner.sync();
}

TEST_F(KeyboardCapture, KeypadDigitsCountWhileNumLockIsOn)
{
    configure(u"Scanner XTEST keyboard");
    xvfb::Keyboard scanner(kScanner);
    // Num Lock is a state of the scanner itself: switched before the capture takes it.
    scanner.tap(XK_Num_Lock);
    scanner.sync();
    // Opened with Num Lock already on, so the keypad presses give the digits 1 and 2.
    std::u16string id = open();
    ASSERT_FALSE(id.empty());
    typeKeypadScan(scanner);
    EXPECT_EQ(waitForBarcodes(1), std::vector<std::u16string>{u"123"});
    EXPECT_TRUE(close(id));

    // Off, the keypad keys are cursor keys and give no digit.
    scanner.tap(XK_Num_Lock);
    scanner.sync();
    id = open();
    ASSERT_FALSE(id.empty());
    typeKeypadScan(scanner);
    // With Num Lock off, only the main-row 3 gives a digit, so the second scan adds "3".
    EXPECT_EQ(waitForBarcodes(2), (std::vector<std::u16string>{u"123", u"3"}));
    EXPECT_TRUE(close(id));
}

TEST_F(KeyboardCapture, AScannerRemovedWhileCapturedLeavesTheHostAndItsXErrorsAlone)
{
    // Collects the X errors raised on the host's own connections, so the test can check that none
    // of the capture's errors land there.
    xvfb::HostErrorHandler hostHandler;
    xvfb::Observer observer({"Virtual core keyboard"});
    xvfb::Keyboard other("Xvfb keyboard");

    // Round one removes the master halfway through a scan and then calls Close. Round two removes
    // it after a complete scan and then destroys the component.
    for (const bool midScan : {true, false}) {
        SCOPED_TRACE(midScan ? "removed in the middle of a scan, then Close" : "removed after a scan, then DestroyObject");
        // Each round makes a new "Removable" master and captures its XTEST keyboard. The master is
        // then removed while the component still has that keyboard open.
        s_server->createMaster("Removable");
        configure(u"Removable XTEST keyboard");
        const std::u16string id = open();
        ASSERT_FALSE(id.empty()) << lastError().first;
        {
            // The test's own keyboard is scoped so that it is gone before the master is removed.
            xvfb::Keyboard scanner("Removable XTEST keyboard");
            scanner.type("12", false);
            if (!midScan)
                scanner.tap(XK_Return);
            scanner.sync();
            if (!midScan) {
                EXPECT_EQ(waitForBarcodes(1), std::vector<std::u16string>{u"12"});
            }
        }
        s_server->removeMaster("Removable");
        if (midScan) {
            EXPECT_TRUE(close(id));
        } else {
            // DestroyObject returns 0 here. createComponent then gives the rest of the test a
            // working component on the same host.
            EXPECT_EQ(component->destroy(), 0);
            createComponent();
        }
    }

    // Another device opens and reads as before, and the other client's window still gets its keys.
    configure(u"Scanner XTEST keyboard");
    const std::u16string id = open();
    ASSERT_FALSE(id.empty()) << lastError().first;
    xvfb::Keyboard scanner(kScanner);
    scanner.type("77", false);
    scanner.tap(XK_Return);
    scanner.sync();
    // Two events are expected: round two's "12" and this "77". Round one's "12" never got its
    // Return and gave no event.
    ASSERT_TRUE(host->connection().waitForEvents(2, std::chrono::seconds(10)));
    EXPECT_EQ(barcodes().back(), u"77");
    EXPECT_TRUE(close(id));
    other.type("k");
    EXPECT_EQ(observer.waitFor("k"), "k");

    // None of the capture's errors reached the host's handler; errors of the host's own
    // connections still do.
    const std::vector<int> captures = hostHandler.take();
    EXPECT_TRUE(captures.empty()) << ::testing::PrintToString(captures);
    // Asking to destroy a window that does not exist makes an error on the observer's own
    // connection. XSync makes the server report it, so the handler has it before take.
    XDestroyWindow(observer.display(), 0x7ffffff0); // no such window
    XSync(observer.display(), False);
    EXPECT_EQ(hostHandler.take(), std::vector<int>{BadWindow});
}

} // namespace
