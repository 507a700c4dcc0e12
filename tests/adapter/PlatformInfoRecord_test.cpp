// The platform information record the hosts hand their component: the component may keep a
// record and its texts and read them on any thread while the page's answers change.

#include "ComponentLink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The page's side as the record asks it; answers may change at any time.
struct Page
{
    void getUserAgentCB(std::u16string& out)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (failing)
            throw std::runtime_error("no answer");
        out = userAgent;
    }
    void getVersionCB(std::u16string& out)
    {
        std::lock_guard<std::mutex> lock(mutex);
        out = version;
    }
    void answer(std::u16string agent, std::u16string v)
    {
        std::lock_guard<std::mutex> lock(mutex);
        userAgent = std::move(agent);
        version = std::move(v);
    }

    std::mutex mutex;
    std::u16string userAgent, version;
    bool failing = false;
};

struct Texts
{
    std::u16string userAgent, version;
    int32_t type;
    bool operator==(const Texts& o) const
    {
        return userAgent == o.userAgent && version == o.version && type == o.type;
    }
};

void PrintTo(const Texts& t, std::ostream* out)
{
    // The tests' texts are ASCII.
    *out << std::string(t.userAgent.begin(), t.userAgent.end()) << " | "
         << std::string(t.version.begin(), t.version.end()) << " | " << t.type;
}

Texts read(const AppInfo* info)
{
    return {info->UserAgentInformation, info->AppVersion, info->Application};
}

TEST(PlatformInfoRecord, ARecordHandedOutNeverChanges)
{
    PlatformInfoRecord record;
    Page page;
    EXPECT_EQ(read(record.last()), (Texts{u"", u"", 2}));

    page.answer(u"Agent/1 with a text longer than any short-string buffer", u"8.3");
    const AppInfo* first = record.refresh(page);
    const Texts firstTexts = read(first);
    const char16_t* firstAgent = first->UserAgentInformation;
    EXPECT_EQ(firstTexts, (Texts{u"Agent/1 with a text longer than any short-string buffer", u"8.3", 2}));

    page.answer(u"Agent/2 with a text longer than any short-string buffer", u"9.0");
    const AppInfo* second = record.refresh(page);
    EXPECT_EQ(read(second), (Texts{u"Agent/2 with a text longer than any short-string buffer", u"9.0", 2}));
    EXPECT_EQ(read(first), firstTexts) << "the record handed out first changed";
    EXPECT_EQ(std::u16string(firstAgent), firstTexts.userAgent);
    EXPECT_EQ(record.last(), second);

    // A page that cannot answer gives empty texts, in a record of their own.
    page.failing = true;
    EXPECT_EQ(read(record.refresh(page)), (Texts{u"", u"9.0", 2}));
    EXPECT_EQ(read(second).userAgent, u"Agent/2 with a text longer than any short-string buffer");
}

// A page switching between a few answers costs no memory per change: the same answers give
// the same record again.
TEST(PlatformInfoRecord, RepeatedAnswersShareTheirRecord)
{
    PlatformInfoRecord record;
    Page page;
    const std::u16string agents[] = {u"Agent/A", u"Agent/B", u"Agent/C"};
    std::vector<const AppInfo*> records;
    for (const auto& agent : agents) {
        page.answer(agent, u"1");
        records.push_back(record.refresh(page));
    }
    for (int i = 0; i < 300000; ++i) {
        page.answer(agents[i % 3], u"1");
        const AppInfo* info = record.refresh(page);
        if (info != records[i % 3]) {
            FAIL() << "change " << i << " made a new record";
        }
    }
}

// A component thread reads the last record and every record it was handed while the page's
// thread keeps changing the answers (run under TSan and ASan as well).
TEST(PlatformInfoRecord, AReaderThreadKeepsItsTextsWhileThePageChangesThem)
{
    PlatformInfoRecord record;
    Page page;
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    long changed = 0;
    std::thread reader([&] {
        std::vector<std::pair<const AppInfo*, Texts>> kept;
        while (!stop) {
            const AppInfo* info = record.last();
            bool known = false;
            for (const auto& k : kept)
                known = known || k.first == info;
            if (!known && kept.size() < 64)
                kept.push_back({info, read(info)});
            for (const auto& k : kept)
                changed += !(read(k.first) == k.second);
            ++reads;
        }
    });
    const std::u16string agents[] = {u"Mozilla/5.0 (X11; Linux x86_64) Chrome/100.0 one",
                                     u"Mozilla/5.0 (X11; Linux x86_64) Firefox/115.0 two", u"short"};
    // Generous for a loaded machine: until the reader has read many times over the changes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (long i = 0; (i < 2000 || reads < 2000) && std::chrono::steady_clock::now() < deadline; ++i) {
        page.answer(agents[i % 3], i % 2 ? u"100.0" : u"115.0");
        record.refresh(page);
        if (i % 64 == 0)
            std::this_thread::yield();
    }
    stop = true;
    reader.join();
    EXPECT_GE(reads, 2000);
    EXPECT_EQ(changed, 0) << "a record the reader was handed changed under it";
}

} // namespace
