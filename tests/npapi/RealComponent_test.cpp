// The plug-in with the real component as its bundle, driving a serial scanner played by a pty
// linked under /dev (linking there needs root).

#include "PageFixture.h"

#include "support/LogFiles.h"
#include "support/PseudoTerminal.h"

#include <chrono>
#include <fstream>
#include <regex>

namespace {

// Each test gets the plug-in with the real component loaded and one AddIn.InputDevice object in s,
// while a pty plays the serial scanner.
class RealComponentTest : public PageFixture
{
protected:
    void SetUp() override
    {
        // The skip comes before PageFixture::SetUp, so nothing of the fixture is built when the
        // pty could not be linked. TearDown checks IsSkipped for the same reason.
        if (!m_pty.ready())
            GTEST_SKIP() << "needs root to link a pty under /dev";
        PageFixture::SetUp();
        // A built plug-in bundle carries the component already.
        if (std::string(KESTRUNE_NPAPI_BUNDLE).empty())
            folder.add("InputDevice.bundle", REAL_COMPONENT_PATH);
        // Loading the add-in must announce exactly one class name through the callback object's
        // registerClassName, and createInstance is then given that name.
        EXPECT_EQ("", call(service, "loadAddIn", {Val::text("AddIn"), Val::text("any")}));
        const std::vector<PageObject::Call> announced = callbacks("registerClassName");
        ASSERT_EQ(1u, announced.size());
        ASSERT_EQ(std::vector<Val>{Val::text("AddIn.InputDevice")}, announced[0].args);
        Val created;
        ASSERT_EQ("", call(service, "createInstance", {Val::text("AddIn.InputDevice")}, &created));
        s = created.o;
    }
    void TearDown() override
    {
        if (!IsSkipped())
            PageFixture::TearDown();
    }

    // Holds the pty and its link under /dev; ready() is false when the link could not be made.
    PseudoTerminal m_pty;
    // The created component object, as the page's script sees it.
    NPObject* s = nullptr;
};

TEST_F(RealComponentTest, DescribesItself)
{
    Val result;
    std::vector<Val> out;
    EXPECT_EQ("", callExt(s, "GetDescription", {Val()}, &result, &out));
    EXPECT_EQ(Val::boolean(true), result);
    ASSERT_EQ(1u, out.size());
    EXPECT_NE(std::string::npos, out[0].s.find("Name=\"Input device driver\"")) << out[0].s;
}

TEST_F(RealComponentTest, AScanReachesThePageOnItsMainThread)
{
    Val result;
    std::vector<Val> out;
    EXPECT_EQ("", callExt(s, "SetParameter", {Val::text("Port"), Val::text(m_pty.portId())}, &result));
    EXPECT_EQ(Val::boolean(true), result);
    // Suffix 13 is the carriage return that ends the scan sent below.
    EXPECT_EQ("", callExt(s, "SetParameter", {Val::text("Suffix"), Val::integer(13)}, &result));
    EXPECT_EQ(Val::boolean(true), result);
    EXPECT_EQ("", callExt(s, "Open", {Val()}, &result, &out));
    ASSERT_EQ(Val::boolean(true), result);
    ASSERT_EQ(1u, out.size());
    const std::string id = out[0].s;
    // Open hands back an id of the form InputDevice# followed by twelve digits through its
    // out-parameter; Close later takes that id.
    EXPECT_TRUE(std::regex_match(id, std::regex("InputDevice#[0-9]{12}"))) << id;

    ASSERT_TRUE(m_pty.send("4601234567894\r"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The scan reaches the page only through queued calls, so the loop pumps the browser queue
    // until externalEvent shows up. It sleeps briefly whenever a pump ran nothing.
    while (callbacks("externalEvent").empty() && std::chrono::steady_clock::now() < deadline) {
        if (browser.pump() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const std::vector<PageObject::Call> events = callbacks("externalEvent");
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ((std::vector<Val>{Val::text(id), Val::text("Barcode"), Val::text("4601234567894")}), events[0].args);
    // The event was delivered on the test's own thread, the one that pumps.
    EXPECT_EQ(std::this_thread::get_id(), events[0].thread);
    EXPECT_EQ("", callExt(s, "Close", {Val::text(id)}, &result));
    EXPECT_EQ(Val::boolean(true), result);
}

// The page's port meets the serial port's own checks.
TEST_F(RealComponentTest, APortLeadingOutOfDevOpensNothing)
{
    Val result;
    // A path that steps out of the port folder makes Open answer false.
    EXPECT_EQ("", callExt(s, "SetParameter", {Val::text("Port"), Val::text("../" + m_pty.portId())}, &result));
    EXPECT_EQ("", callExt(s, "Open", {Val()}, &result));
    EXPECT_EQ(Val::boolean(false), result);
}

// The page names the log file, but under a browser the log stays in the user's folder
// whatever the page answers about the browser: the file named is untouched, also when Open
// then fails.
using RealComponentLog = PageFixture;

TEST_F(RealComponentLog, StaysInTheUsersFolderWhateverThePageAnswers)
{
    // state.logFile maps the page's path to the file in the user's folder that the last assertion
    // reads.
    StateHome state;
    TempDir dir;
    const std::string victim = dir.file("victim.txt");
    std::ofstream(victim) << "keep\n";
    // The callback object answers getUserAgent and getVersion with nothing.
    folder.add("InputDevice.bundle", REAL_COMPONENT_PATH);
    EXPECT_EQ("", call(service, "loadAddIn", {Val::text("AddIn"), Val::text("any")}));
    Val created;
    ASSERT_EQ("", call(service, "createInstance", {Val::text("AddIn.InputDevice")}, &created));
    Val result;
    // Each setting is accepted, and the port that does not exist makes Open fail after the log
    // settings are in place.
    for (const std::vector<Val>& setting : {std::vector<Val>{Val::text("LogType"), Val::integer(0)},
                                            {Val::text("LogFilePath"), Val::text(victim)},
                                            {Val::text("Port"), Val::text("kestrune-no-such-port")}}) {
        EXPECT_EQ("", callExt(created.o, "SetParameter", setting, &result));
        EXPECT_EQ(Val::boolean(true), result);
    }
    EXPECT_EQ("", callExt(created.o, "Open", {Val()}, &result));
    EXPECT_EQ(Val::boolean(false), result);
    EXPECT_EQ("keep\n", readFile(victim));
    // rfind at position 0 checks that the log in the user's folder begins with this text.
    EXPECT_EQ(0u, readFile(state.logFile(victim)).rfind("log opened ", 0));
}

} // namespace
