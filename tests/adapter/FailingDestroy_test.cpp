// An object that cannot be destroyed (its DestroyObject throws, or its library exports none)
// lives on, with a thread that keeps calling its connection. However its site or the host ends,
// everything that thread reaches stays for the rest of the process: the library, the connection
// object (answering as without a site, none of its events reaching the page) and what it hands
// out. The log says so once.

#include "ComponentHost.h"
#include "support/Occurrences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <sstream>
#include <thread>
#include <tuple>

namespace {

// Why the object cannot be destroyed: the component's library and settings, and what the host
// logs of it.
struct Kept
{
    const char* name;
    const char* component;
    ComponentHost::Env env;
    const char* keptLine;
    // DestroyObject is there to be called, and throws.
    bool destroyThrows;
};

const Kept kKept[] = {
    {"DestroyObjectThrows", "fake", {{"FAKE_FAIL", "Destroy"}}, "Object kept: its DestroyObject failed", true},
    {"NoDestroyObject", "fake_nodestroy", {}, "Object kept: its library exports no DestroyObject", false},
};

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

void PrintTo(const Kept& kept, std::ostream* out)
{
    *out << kept.name;
}

class FailingDestroy : public ::testing::TestWithParam<std::tuple<Ending, Kept>>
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
            // The host's objects go as it ends, while the object's thread still runs: the fake
            // component lets it make more rounds before the process is gone.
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
    static const Kept& kept() { return std::get<1>(GetParam()); }

    void SetUp() override
    {
        m_host.start(kept().env);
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

    ComponentHost m_host{kept().component};
};

TEST_P(FailingDestroy, KeepsWhatTheObjectReaches)
{
    std::get<0>(GetParam()).run(*this);
    for (const Message& m : m_host.quit())
        EXPECT_TRUE(isExternalEvent(m)) << m.text;
    const std::string log = readHostLog();
    const std::size_t throws = kept().destroyThrows ? 1u : 0u;
    EXPECT_EQ(occurrences(log, "Destroy refused\n"), throws) << log;
    EXPECT_EQ(occurrences(log, "Object kept"), 1u) << log;
    EXPECT_EQ(occurrences(log, kept().keptLine + std::string("\n")), 1u) << log;
    const std::string journal = m_host.folder().journal();
    EXPECT_EQ(occurrences(journal, "Done"), 1u) << journal;
    EXPECT_EQ(occurrences(journal, "DestroyObject"), throws) << journal;
}

INSTANTIATE_TEST_SUITE_P(HostEndings, FailingDestroy,
                         ::testing::Combine(::testing::ValuesIn(FailingDestroy::endings()), ::testing::ValuesIn(kKept)),
                         [](const ::testing::TestParamInfo<std::tuple<Ending, Kept>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

} // namespace
