// Conversations with the host, one JSON file per case in cases/:
//   "args":  the host's arguments after the program name (default: an extension origin)
//   "exit":  the expected exit code (default 0)
//   "log":   when present, the log file exists (empty) at start and must end up holding
//            these texts, each followed by a line end
//   "logHas": when present, the log file exists at start and must end up containing each
//            of these texts
//   "component": when present, the host runs from a private folder beside a library of
//            that kind under the component's name ("fake", "fake_nocaps", "fake_nonames",
//            "fake_noobject", "fake_nodestroy", "real"; "" for none); "$DIR" anywhere in the
//            case stands for that folder, "$COMPONENT" for the component's file in it
//   "env":   environment variables for the host (null removes one)
//   "journal": the fake component's journal lines at the end
//   "steps": each sends one of "send" (a JSON value, framed), "sendText" (a string, framed),
//            "sendBytes" (hex, unframed) or "close" (end of input), then expects the frames
//            in "expect": a string is compared byte for byte with the frame text ("any" takes
//            any frame), an object as parsed JSON where "any" matches any value. A step that expects nothing is
//            followed by a Describe whose answer must be the next frame, unless "sentinel"
//            is false (no root to answer it: then later frames show what came out).
// At the end the input is closed and nothing but the end of output may follow.

#include "HostFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

namespace fs = std::filesystem;

std::vector<std::string> caseNames()
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(ADAPTER_CASES_DIR))
        if (entry.path().extension() == ".json")
            names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string fromHex(const std::string& hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

void expectFrame(HostProcess& host, const Json::Value& expected, const std::string& where)
{
    const Message m = host.read();
    ASSERT_EQ(m.kind, Frame::Text) << where << ": no frame, expected " << compactJson(expected);
    EXPECT_TRUE(m.errors.empty()) << where << ": " << m.errors.front();
    if (expected == Json::Value("any"))
        return;
    if (expected.isString()) {
        EXPECT_TRUE(m.chunks.empty()) << where;
        EXPECT_EQ(m.text, expected.asString()) << where;
        return;
    }
    std::string why;
    EXPECT_TRUE(matchJson(expected, m.value, why)) << where << ": " << why << "\nframe: " << m.text;
}

class Conversation : public ::testing::TestWithParam<std::string>
{
protected:
    HostLock m_lock;
};

std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST_P(Conversation, GoesAsWritten)
{
    const std::string text = readAll((fs::path(ADAPTER_CASES_DIR) / (GetParam() + ".json")).string());
    Json::Value spec;
    ASSERT_TRUE(parseJson(text, spec)) << GetParam();
    std::unique_ptr<HostFolder> folder;
    HostProcess::Options options;
    if (spec.isMember("component")) {
        folder = std::make_unique<HostFolder>(spec["component"].asString());
        // As JSON text: a Windows path holds backslashes.
        const auto inJson = [](const std::string& path) {
            const std::string quoted = compactJson(Json::Value(path));
            return quoted.substr(1, quoted.size() - 2);
        };
        const std::string placed = replaceAll(replaceAll(text, "$COMPONENT", inJson(folder->component())), "$DIR",
                                              inJson(folder->path()));
        ASSERT_TRUE(parseJson(placed, spec)) << GetParam();
        options = folder->options();
    }
    for (const std::string& name : spec["env"].getMemberNames()) {
        const Json::Value& value = spec["env"][name];
        options.env.push_back({name, value.isNull() ? std::optional<std::string>() : value.asString()});
    }

    std::error_code ignored;
    fs::remove(kHostLogPath, ignored);
    if (spec.isMember("log") || spec.isMember("logHas"))
        std::ofstream(kHostLogPath).close();

    if (spec.isMember("args")) {
        options.args.clear();
        for (const Json::Value& a : spec["args"])
            options.args.push_back(a.asString());
    }
    HostProcess host(options);

    int index = 0;
    for (const Json::Value& step : spec["steps"]) {
        const std::string where = "step " + std::to_string(index++);
        if (step.isMember("send"))
            host.send(step["send"]);
        else if (step.isMember("sendText"))
            host.sendText(step["sendText"].asString());
        else if (step.isMember("sendBytes"))
            host.sendBytes(fromHex(step["sendBytes"].asString()));
        else if (step.isMember("close"))
            host.closeInput();

        const Json::Value& expect = step["expect"];
        for (const Json::Value& frame : expect) {
            expectFrame(host, frame, where);
            if (HasFatalFailure())
                return;
        }
        if (expect.empty() && !step.isMember("close") && step.get("sentinel", true).asBool()) {
            Json::Value sentinel(Json::objectValue);
            sentinel["type"] = 4;
            host.send(sentinel);
            const Message m = host.read();
            ASSERT_EQ(m.kind, Frame::Text) << where << ": the sentinel Describe got no answer";
            EXPECT_EQ(m.value["type"].asInt(), 5)
                << where << ": the next frame is no answer to the sentinel: " << m.text;
            EXPECT_FALSE(m.value.isMember("query_id")) << where << ": " << m.text;
        }
    }

    host.closeInput();
    const Message last = host.read();
    EXPECT_EQ(last.kind, Frame::End) << "unexpected frame: " << last.text;
    EXPECT_EQ(host.wait(), spec.get("exit", 0).asInt());
    EXPECT_EQ(host.violations(), std::vector<std::string>{});
    EXPECT_EQ(host.sanitizerReports(), "");

    if (spec.isMember("log")) {
        std::string expected;
        for (const Json::Value& line : spec["log"])
            expected += line.asString() + "\n";
        EXPECT_EQ(readHostLog(), expected);
    }
    const std::string log = readHostLog();
    for (const Json::Value& part : spec["logHas"])
        EXPECT_NE(log.find(part.asString()), std::string::npos) << "not in the log: " << part.asString() << "\n" << log;
    fs::remove(kHostLogPath, ignored);
    if (spec.isMember("journal")) {
        std::string expected;
        for (const Json::Value& line : spec["journal"])
            expected += line.asString() + "\n";
        EXPECT_EQ(folder->journal(), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Conversation, ::testing::ValuesIn(caseNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

} // namespace
