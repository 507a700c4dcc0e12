// The macOS host with the macOS component beside it: the page it offers and a serial scanner
// chosen from that page as the platform's form does, played by a pty linked under a /dev/cu.*
// name (linking there needs root).

#include "ComponentHost.h"

#include "support/PseudoTerminal.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

class MacRealSite : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!m_pty.ready())
            GTEST_SKIP() << "needs root to link a pty under /dev";
        m_host.start();
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            EXPECT_EQ(m_host.quit().size(), 0u) << "frames after the last answer";
        }
    }

    Json::Value callExt(const Json::Value& params)
    {
        const Message m = m_host.call("callExt", params);
        EXPECT_EQ(m.value["type"].asInt(), 3) << m.text;
        return m.value;
    }

    ComponentHost m_host{"real"};
    PseudoTerminal m_pty{"cu.VSCAN"};
};

TEST_F(MacRealSite, SerialPortChosenFromTheMacPageReadsAScan)
{
    const Json::Value page = callExt(jsonArray({"GetParameters", Json::Value()}));
    EXPECT_EQ(page["retVal"], Json::Value(true));
    const std::string xml = page["params"][1].asString();
    // The macOS page: call-out devices numbered from 1 and captioned COM<n>(<name>), the
    // shorter keyboard timeout, no keyboard choice.
    const std::string name = std::regex_replace(m_pty.portId(), std::regex("\\."), "\\.");
    std::smatch port;
    ASSERT_TRUE(std::regex_search(xml, port, std::regex("<Item Value=\"([0-9]+)\">COM\\1\\(" + name + "\\)</Item>")))
        << xml;
    EXPECT_TRUE(std::regex_search(xml, std::regex("Name=\"Timeout\"[^>]* DefaultValue=\"35\""))) << xml;
    EXPECT_EQ(xml.find("KeyboardDevice"), std::string::npos) << xml;

    EXPECT_EQ(callExt(jsonArray({"SetParameter", "Port", port[1].str()}))["retVal"], Json::Value(true));
    EXPECT_EQ(callExt(jsonArray({"SetParameter", "Suffix", 13}))["retVal"], Json::Value(true));
    const Json::Value opened = callExt(jsonArray({"Open", Json::Value()}));
    ASSERT_EQ(opened["retVal"], Json::Value(true)) << compactJson(opened);
    const std::string id = opened["params"][1].asString();

    ASSERT_TRUE(m_pty.send("4601234567894\r"));
    m_host.expectExternalEvent(jsonArray({id, "Barcode", "4601234567894"}));
    EXPECT_EQ(callExt(jsonArray({"Close", id}))["retVal"], Json::Value(true));
}

} // namespace
