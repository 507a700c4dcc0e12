// A thread of the component reads the platform information over and over (off the main thread:
// the page's last answer) while the page's own calls make the plug-in ask the page anew and
// the answers keep changing: every record and text the thread was handed keeps its content and
// it reads only what the page said (run under ASan and TSan as well).

#include "PageFixture.h"

#include <chrono>
#include <set>
#include <sstream>

namespace {

class PlatformInfoThreads : public PageFixture
{
};

TEST_F(PlatformInfoThreads, AComponentThreadReadsWhileThePageChangesItsAnswers)
{
    folder.add("Fake.bundle", FAKE_COMPONENT_PATH);
    // Texts longer than a short-string buffer, so that each lives in memory of its own.
    const std::string agents[] = {"Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) Safari/605.1.15",
                                  "Mozilla/5.0 (Macintosh; Intel Mac OS X 10.15; rv:52.0) Firefox/52.0",
                                  "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) Chrome/100.0"};
    int answer = 0;
    callback->methods["getUserAgent"] = [&](const std::vector<Val>&) { return Val::text(agents[answer % 3]); };
    callback->methods["getVersion"] = [&](const std::vector<Val>&) {
        return Val::text(answer % 2 ? "52.0 of a browser" : "100.0 of another browser");
    };
    NPObject* s = site();
    ASSERT_EQ("", callExt(s, "Connection", {Val::text("WatchPlatformInfo"), Val(), Val()}));

    // Generous for a loaded machine: changes until the thread has read each answer.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    long seen = 0;
    for (answer = 0; (answer < 3000 || seen < 3) && std::chrono::steady_clock::now() < deadline; ++answer) {
        ASSERT_EQ("", callExt(s, "GetPlatformInfo", {Val(), Val(), Val()}));
        if (answer % 100 == 0) {
            Val count;
            ASSERT_EQ("", callExt(s, "Connection", {Val::text("PlatformInfoAgentsSeen"), Val(), Val()}, &count));
            seen = count.i;
        }
    }
    EXPECT_GE(seen, 3) << "the component's thread read too few of the answers";

    Val watched;
    ASSERT_EQ("", callExt(s, "Connection", {Val::text("PlatformInfoWatched"), Val(), Val()}, &watched));
    std::istringstream in(watched.s);
    std::string changed, reads, agent;
    std::getline(in, changed, '|');
    std::getline(in, reads, '|');
    EXPECT_EQ(changed, "0") << "a record or text the component was handed changed under it: " << watched.s;
    // The empty texts from before the first answer, then the page's own.
    const std::set<std::string> said = {"", agents[0], agents[1], agents[2]};
    while (std::getline(in, agent))
        EXPECT_EQ(said.count(agent), 1u) << "read a user agent the page never gave: " << agent;
}

} // namespace
