// A component whose DestroyObject throws lives on, with a thread that keeps calling its
// connection. However its site or the host ends, everything that thread reaches stays for the
// rest of the process: the library, the connection object (answering as without a site, none
// of its events reaching the page) and what it hands out. The log says so once.

#include "ComponentHost.h"
#include "support/Occurrences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <sstream>
#include <thread>

namespace {

const std::string kKeptLine = "Object kept: its DestroyObject failed";

class FailingDestroy;

// One way the page or the browser ends the component, given the host with the object's worker
// running.
struct Ending
{
    const char* name;
    std::function<void(FailingDestroy&)> run;
};

void PrintTo(const Ending& ending, std::ostream* out)
{
    *out << ending.name;
}

class FailingDestroy : public ::testing::TestWithParam<Ending>
{
public:
    static std::vector<Ending> endings()
    {
        return {
            {"DoneThenDestroy",
             [](FailingDestroy& t) {
                 t.m_host.send(t.m_host.callMessage("done", jsonArray({}), 9u));
                 for (Message m = t.m_host.read();
                      !(m.value["type"].asInt() == 3 && m.value["query_id"].asUInt() == 9u); m = t.m_host.read()) {
                     ASSERT_EQ(m.kind, Frame::Text) << "done was not answered";
                     ASSERT_TRUE(isExternalEvent(m)) << m.text;
                 }
                 // The object's calls reach no page from the answer on, and its thread goes on.
                 t.waitForWorker("Worker false none");
                 EXPECT_EQ(t.m_host.readUntilDescribed().size(), 0u) << "an event after done";
                 t.destroySite();
                 t.waitForWorker("Worker false none");
                 EXPECT_EQ(t.m_host.readUntilDescribed().size(), 0u);
             }},
            {"Destroy",
             [](FailingDestroy& t) {
                 t.destroySite();
                 t.waitForWorker("Worker false none");
                 EXPECT_EQ(t.m_host.readUntilDescribed().size(), 0u) << "an event after the site went";
             }},
            {"Quit",
             [](FailingDestroy& t) {
                 Json::Value quit(Json::objectValue);
                 quit["type"] = 12;
                 t.m_host.send(quit);
             }},
            // The end of the test closes the input.
            {"InputClosed", [](FailingDestroy&) {}},
        };
    }

protected:
    void SetUp() override
    {
        m_host.start({{"FAKE_FAIL", "Destroy"}});
        ASSERT_FALSE(HasFatalFailure());
        m_host.send(m_host.callMessage("callExt", jsonArray({"Connection", "Worker", "", ""}), 1u));
        for (Message m = m_host.read(); !(m.value["type"].asInt() == 3 && m.value["query_id"].asUInt() == 1u);
             m = m_host.read()) {
            ASSERT_EQ(m.kind, Frame::Text) << "the worker was not started";
            ASSERT_TRUE(isExternalEvent(m)) << m.text;
        }
        waitForWorker("Worker true record");
    }

    // The worker's lines in the journal.
    std::vector<std::string> workerLines()
    {
        std::istringstream journal(m_host.folder().journal());
        std::vector<std::string> lines;
        for (std::string line; std::getline(journal, line);) {
            line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
            if (line.rfind("Worker", 0) == 0)
                lines.push_back(line);
        }
        return lines;
    }

    // Two more of the worker's rounds have been journalled since the call, the last one with
    // this line: it made at least one whole round after the call.
    void waitForWorker(const std::string& line)
    {
        const std::size_t before = workerLines().size();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            const std::vector<std::string> lines = workerLines();
            if (lines.size() >= before + 2 && lines.back() == line)
                return;
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the worker did not journal \"" << line << "\" again; last: "
                              << (lines.empty() ? "none" : lines.back());
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    void destroySite()
    {
        for (const Message& m : m_host.destroySite())
            EXPECT_TRUE(isExternalEvent(m)) << m.text;
    }

    ComponentHost m_host{"fake"};
};

TEST_P(FailingDestroy, KeepsWhatTheObjectReaches)
{
    GetParam().run(*this);
    for (const Message& m : m_host.quit())
        EXPECT_TRUE(isExternalEvent(m)) << m.text;
    const std::string log = readHostLog();
    EXPECT_EQ(occurrences(log, "Destroy refused\n"), 1u) << log;
    EXPECT_EQ(occurrences(log, kKeptLine + "\n"), 1u) << log;
    const std::string journal = m_host.folder().journal();
    EXPECT_EQ(occurrences(journal, "Done"), 1u) << journal;
    EXPECT_EQ(occurrences(journal, "DestroyObject"), 1u) << journal;
}

INSTANTIATE_TEST_SUITE_P(HostEndings, FailingDestroy, ::testing::ValuesIn(FailingDestroy::endings()),
                         [](const ::testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

} // namespace
