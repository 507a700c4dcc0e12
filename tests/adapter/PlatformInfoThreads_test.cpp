// A thread of the component reads the platform information over and over while the page keeps
// greeting the host with another browser: every record and text the thread was handed keeps
// its content, it reads only what the page said, and the host lives on (run under ASan and
// TSan as well).

#include "ComponentHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <sstream>
#include <string>

namespace {

Json::Value greeting(const std::string& version, const std::string& userAgent)
{
    Json::Value init(Json::objectValue);
    init["type"] = 0;
    init["version"] = version;
    init["userAgent"] = userAgent;
    return init;
}

TEST(PlatformInfoThreads, AComponentThreadReadsWhileThePageGreetsAgain)
{
    ComponentHost host("fake");
    ASSERT_NO_FATAL_FAILURE(host.start());
    const Message started = host.call("callExt", jsonArray({"Connection", "WatchPlatformInfo", Json::Value(), Json::Value()}));
    ASSERT_EQ(started.value["retVal"], Json::Value(true)) << started.text;

    // Texts longer than a short-string buffer, so that each lives in memory of its own.
    const std::string agents[] = {"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 Chrome/100.0",
                                  "Mozilla/5.0 (X11; Linux x86_64; rv:115.0) Gecko/20100101 Firefox/115.0",
                                  "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 Edg/120.0"};
    const std::string versions[] = {"100.0.4896.60 of a browser", "115.0 of another browser"};
    // Generous for a loaded machine: greetings until the thread has read each of them.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    long seen = 0;
    for (int i = 0; (i < 300 || seen < 3) && std::chrono::steady_clock::now() < deadline; ++i) {
        host.send(greeting(versions[i % 2], agents[i % 3]));
        const Message greeted = host.read();
        ASSERT_EQ(greeted.value["type"].asInt(), 1) << greeted.text;
        if (i % 20 == 0) {
            const Message count =
                host.call("callExt", jsonArray({"Connection", "PlatformInfoAgentsSeen", Json::Value(), Json::Value()}));
            seen = count.value["retVal"].asInt();
        }
    }
    EXPECT_GE(seen, 3) << "the component's thread read too few of the greetings";

    const Message watched =
        host.call("callExt", jsonArray({"Connection", "PlatformInfoWatched", Json::Value(), Json::Value()}));
    const std::string report = watched.value["retVal"].asString();
    std::istringstream in(report);
    std::string changed, reads, agent;
    std::getline(in, changed, '|');
    std::getline(in, reads, '|');
    EXPECT_EQ(changed, "0") << "a record or text the component was handed changed under it: " << report;
    const std::set<std::string> said = {kBrowserUserAgent, agents[0], agents[1], agents[2]};
    while (std::getline(in, agent))
        EXPECT_EQ(said.count(agent), 1u) << "read a user agent the page never gave: " << agent;
    EXPECT_TRUE(host.quit().empty());
}

} // namespace
