// The host with the real component beside it, driving a serial scanner played by a pty
// linked under /dev (linking there needs root).

#include "ComponentHost.h"

#include "support/PseudoTerminal.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

namespace {

class RealSite : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!m_ptyA.ready() || !m_ptyB.ready())
            GTEST_SKIP() << "needs root to link a pty under /dev";
        m_host.start();
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            EXPECT_EQ(m_host.quit().size(), 0u) << "frames after the last answer";
        }
    }

    // A call that must be answered; its CallResult.
    Json::Value callExt(const Json::Value& params, std::optional<uint32_t> site = std::nullopt)
    {
        const Message m = m_host.call("callExt", params, site);
        EXPECT_EQ(m.value["type"].asInt(), 3) << m.text;
        return m.value;
    }

    // Opens a serial device on a port with suffix CR; answers its identifier.
    std::string open(const std::string& port, std::optional<uint32_t> site = std::nullopt)
    {
        EXPECT_EQ(callExt(jsonArray({"SetParameter", "Port", port}), site)["retVal"], Json::Value(true));
        EXPECT_EQ(callExt(jsonArray({"SetParameter", "Suffix", 13}), site)["retVal"], Json::Value(true));
        const Json::Value opened = callExt(jsonArray({"Open", Json::Value()}), site);
        EXPECT_EQ(opened["retVal"], Json::Value(true)) << compactJson(opened);
        return opened["params"][1].asString();
    }

    ComponentHost m_host{"real"};
    PseudoTerminal m_ptyA;
    PseudoTerminal m_ptyB;
};

TEST_F(RealSite, DescribesItsTwentyMethods)
{
    const Json::Value& info = m_host.description()["AddnInfo"];
    EXPECT_EQ(info["AutoFill"], Json::Value(true));
    EXPECT_EQ(info["nMethods"].asInt(), 20);
    EXPECT_EQ(info["nMethodsActual"].asInt(), 20);
    EXPECT_EQ(info["nProps"].asInt(), 0);
    Json::Value first;
    ASSERT_TRUE(parseJson(R"({"hasRetVal":true,"methodName":["GetDescription","ПолучитьОписание"],"nParams":1,)"
                          R"("params":[{"hasDefVal":false,"num":0}]})",
                          first));
    EXPECT_EQ(info["methods"][0], first);
}

TEST_F(RealSite, DescriptionParametersAndLastError)
{
    const Json::Value described = callExt(jsonArray({"GetDescription", Json::Value()}));
    EXPECT_EQ(described["retVal"], Json::Value(true));
    const std::string xml = described["params"][1].asString();
    EXPECT_NE(xml.find("<DriverDescription"), std::string::npos) << xml;
    EXPECT_NE(xml.find("Name=\"Input device driver\""), std::string::npos) << xml;

    EXPECT_EQ(callExt(jsonArray({"SetParameter", "Port", m_ptyA.portId()}))["retVal"], Json::Value(true));
    EXPECT_EQ(callExt(jsonArray({"SetParameter", "Suffix", 13}))["retVal"], Json::Value(true));
    EXPECT_EQ(callExt(jsonArray({"SetParameter", "Nope", 1}))["retVal"], Json::Value(false));
    // The code comes as a result code, a type no page value stands for: only the text arrives.
    const Json::Value error = callExt(jsonArray({"GetLastError", Json::Value()}));
    EXPECT_EQ(error["retVal"], Json::Value());
    EXPECT_EQ(error["params"][1].asString(), "Wrong parameter name");
}

TEST_F(RealSite, ScanReachesThePage)
{
    const std::string id = open(m_ptyA.portId());
    EXPECT_TRUE(std::regex_match(id, std::regex("InputDevice#[0-9]{12}"))) << id;
    ASSERT_TRUE(m_ptyA.send("4601234567894\r"));
    m_host.expectExternalEvent(jsonArray({id, "Barcode", "4601234567894"}));
    EXPECT_EQ(callExt(jsonArray({"Close", id}))["retVal"], Json::Value(true));
}

// The page's port meets the serial port's checks: a way out of /dev opens nothing.
TEST_F(RealSite, PortLeadingOutOfDevIsRefused)
{
    for (const std::string& port : {"../" + m_ptyA.portId(), "/dev/" + m_ptyA.portId()}) {
        SCOPED_TRACE(port);
        EXPECT_EQ(callExt(jsonArray({"SetParameter", "Port", port}))["retVal"], Json::Value(true));
        const Json::Value opened = callExt(jsonArray({"Open", Json::Value()}));
        EXPECT_EQ(opened["retVal"], Json::Value(false));
        EXPECT_EQ(compactJson(opened["params"]), R"(["Open",{}])");
    }
}

TEST_F(RealSite, QuitWithADeviceOpenEndsCleanly)
{
    open(m_ptyA.portId());
    Json::Value quit(Json::objectValue);
    quit["type"] = 12;
    m_host.send(quit);
}

// The first site's device goes with its component at "done"; a second site's works on.
TEST_F(RealSite, DoneOfOneSiteLeavesAnotherWorking)
{
    open(m_ptyA.portId());
    EXPECT_EQ(m_host.call("done", jsonArray({})).value["type"].asInt(), 3);
    ASSERT_TRUE(m_ptyA.send("1111111111111\r"));
    // Time for a reader, if one were left, to deliver.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    const uint32_t second = m_host.createInstance();
    ASSERT_NE(second, m_host.site());
    const std::string id = open(m_ptyB.portId(), second);
    ASSERT_TRUE(m_ptyB.send("4601234567894\r"));
    const Message event = m_host.read();
    EXPECT_EQ(event.value["cls_id"].asUInt(), second) << event.text;
    EXPECT_EQ(event.value["params"], jsonArray({id, "Barcode", "4601234567894"}));
}

} // namespace
