// The host with the fake component beside it: the order in which it starts a component object,
// and every road between a page call and the component.

#include "ComponentHost.h"
#include "support/PageTexts.h"

#include <gtest/gtest.h>

namespace {

const std::string kMarker = "6B765706-BAA6-4262-9A0D-985DB1774C92";

Json::Value parse(const std::string& text)
{
    Json::Value v;
    if (!parseJson(text, v))
        ADD_FAILURE() << "bad JSON in the test: " << text;
    return v;
}

struct CallCase
{
    const char* params;
    // A JSON value, or for a failure the error text.
    const char* retVal;
    const char* paramsBack;
};

class FakeSite : public ::testing::Test
{
protected:
    void SetUp() override { m_host.start(); }
    void TearDown() override { EXPECT_EQ(m_host.quit().size(), 0u) << "frames after the last answer"; }

    // Each call answers, or fails with its error, before the next one.
    void runCalls(const char* method, const std::vector<CallCase>& cases)
    {
        for (const CallCase& c : cases) {
            SCOPED_TRACE(c.params);
            const Message reply = m_host.call(method, parse(c.params));
            ASSERT_EQ(reply.kind, Frame::Text);
            if (!c.paramsBack) {
                EXPECT_EQ(reply.value["type"].asInt(), 11) << reply.text;
                EXPECT_EQ(reply.value["error_descr"].asString(), c.retVal);
                EXPECT_EQ(reply.value["error_num"].asInt(), 1);
                continue;
            }
            EXPECT_EQ(reply.value["type"].asInt(), 3) << reply.text;
            EXPECT_EQ(compactJson(reply.value["retVal"]), compactJson(parse(c.retVal)));
            EXPECT_EQ(compactJson(reply.value["params"]), compactJson(parse(c.paramsBack)));
        }
    }

    ComponentHost m_host{"fake"};
};

// Each page value arrives as the platform type its kind maps to; the fake answers the type
// code it saw (and a buffer's length), and the argument comes back as the component left it.
TEST_F(FakeSite, PageValuesReachTheComponentAsTheirTypes)
{
    const std::string blob = "\"" + kMarker + "AAEC\"";
    const std::string marker = "\"" + kMarker + "\"";
    const std::string date = R"({"date":{"year":2024,"month":2,"day":29,"hour":13,"minute":5,"second":59}})";
    struct Row
    {
        std::string arg, type, back;
    };
    const Row rows[] = {
        {"{}", "0", "{}"},
        {"null", "1", "null"},
        {"5", "3", "5"},
        {"2.5", "5", "2.5"},
        {"true", "11", "true"},
        {blob, "23:3", blob},
        {marker, "22", marker},
        {"\"text\"", "22", "\"text\""},
        {date, "7", date},
        {"[1]", "0", "{}"},
        {"{\"other\":1}", "0", "{}"},
    };
    for (const Row& r : rows) {
        const std::string params = "[\"TypeOf\"," + r.arg + "]";
        const std::string ret = "\"" + r.type + "\"";
        const std::string back = "[\"TypeOf\"," + r.back + "]";
        runCalls("callExt", {{params.c_str(), ret.c_str(), back.c_str()}});
    }
}

TEST_F(FakeSite, ArgumentsDefaultsAndOutParameters)
{
    const std::string blob = "\"" + kMarker + "AAEC\"";
    const std::string date = R"({"date":{"year":2024,"month":2,"day":29,"hour":0,"minute":0,"second":0}})";
    const std::string dateCall = "[\"DateEcho\"," + date + "]";
    runCalls("callExt", {
        {R"(["OutParam",1,2])", "true", R"(["OutParam",1,5])"},
        // The page's buffer replaced by the component is freed by the host.
        {R"(["OutParam",1,"a text"])", "true", R"(["OutParam",1,5])"},
        {R"(["ВыходнойПараметр",1,2])", "true", R"(["ВыходнойПараметр",1,5])"},
        // Out-parameters come back only where the page gave a position.
        {R"(["OutParam",1])", "true", R"(["OutParam",1])"},
        {R"(["OutParam",1,2,3,4,5])", "true", R"(["OutParam",1,5,null,null,null])"},
        {R"(["Defaults",1])", R"("3:1,def,7")", R"(["Defaults",1])"},
        {R"(["Defaults",1,"a"])", R"("3:1,a,7")", R"(["Defaults",1,"a"])"},
        {R"(["Defaults",1,"a","b","c"])", R"("3:1,a,b")", R"(["Defaults",1,"a","b",null])"},
        {R"(["None"])", "null", R"(["None"])"},
        {R"(["None",1,2])", "null", R"(["None",1,2])"},
        // The component frees the page's buffer itself before replacing it: freed once.
        {R"(["FreeThenReplace","old"])", "true", R"(["FreeThenReplace","new"])"},
        {R"(["Blob"])", blob.c_str(), R"(["Blob"])"},
        {dateCall.c_str(), date.c_str(), dateCall.c_str()},
        {R"(["EmptyLocalized"])", "true", R"(["EmptyLocalized"])"},
    });
}

TEST_F(FakeSite, FailuresAnswerWithAnErrorAndNoResult)
{
    runCalls("callExt", {
        {R"(["Fail"])", "Failed calling method", nullptr},
        {R"(["DateEcho",5])", "Failed calling method", nullptr},
        {R"(["Connection","NoSuchOperation",null,null])", "Failed calling method", nullptr},
        {R"(["Nope"])", "Method not found", nullptr},
        {R"([])", "Invalid arguments", nullptr},
        {R"([5])", "Invalid arguments", nullptr},
    });
}

// Where the component takes a 32-bit integer, a page value that has none is an argument error,
// however the JSON library holds it (signed, unsigned beyond 64 signed bits, real) and wherever
// it stands (an argument, a property value, a date field).
TEST_F(FakeSite, PageIntegersBeyond32BitsAreInvalidArguments)
{
    runCalls("callExt", {
        {R"(["TypeOf",2147483647])", R"("3")", R"(["TypeOf",2147483647])"},
        {R"(["TypeOf",-2147483648])", R"("3")", R"(["TypeOf",-2147483648])"},
        {R"(["TypeOf",2147483648])", "Invalid arguments", nullptr},
        {R"(["TypeOf",-2147483649])", "Invalid arguments", nullptr},
        {R"(["TypeOf",1099511627776])", "Invalid arguments", nullptr},
        {R"(["TypeOf",18446744073709551615])", "Invalid arguments", nullptr},
        {R"(["Defaults",18446744073709551615,"a"])", "Invalid arguments", nullptr},
        {R"(["TypeOf",{"date":{"year":2024,"month":2,"day":29,"hour":23.5}}])", R"("7")",
         R"(["TypeOf",{"date":{"year":2024,"month":2,"day":29,"hour":23,"minute":0,"second":0}}])"},
        {R"(["TypeOf",{"date":{"year":2147483648}}])", "Invalid arguments", nullptr},
        {R"(["TypeOf",{"date":{"year":2024,"day":-2147483649}}])", "Invalid arguments", nullptr},
        {R"(["TypeOf",{"date":{"year":2024,"second":18446744073709551615}}])", "Invalid arguments", nullptr},
        {R"(["TypeOf",{"date":{"year":2024,"minute":1e10}}])", "Invalid arguments", nullptr},
        {R"(["TypeOf",{"date":{"year":"2024"}}])", "Invalid arguments", nullptr},
        {R"(["TypeOf",{"date":{"year":2024,"month":[2]}}])", "Invalid arguments", nullptr},
    });
    runCalls("setPropertyValue", {
        {R"(["ReadWrite",4294967296])", "Invalid arguments", nullptr},
        {R"(["ReadWrite",{"date":{"year":-2147483649}}])", "Invalid arguments", nullptr},
    });
    // The refused value reached nothing.
    runCalls("getPropertyValue", {{R"(["ReadWrite"])", "1", R"(["ReadWrite"])"}});
}

// A page text reaches the component only as the characters it spells. An escaped surrogate
// that is not a high one followed by a low one, an encoded surrogate and UTF-8 cut short are
// refused with the conversion's error: never paired with what follows, never taken for a frame
// that is no message. The frames are written by hand, since a JSON writer makes no such text.
TEST_F(FakeSite, TextsThatSpellNoCharactersAreRefused)
{
    struct Row
    {
        const char* method;
        std::string params;
        // The error, or what "Defaults" saw.
        std::string error;
        std::string seen = "";
    };
    const std::string point = "Invalid code point";
    std::vector<Row> rows = {
        {"callExt", R"(["Def\ud800aults",1])", point},
        {"setPropertyValue", R"(["ReadWrite","\ud800 "])", point},
    };
    for (const EscapedPageText& t : escapedPageTexts())
        rows.push_back({"callExt", "[\"Defaults\",1,\"" + t.json + "\"]", t.error, "3:1," + t.utf8 + ",7"});
    for (const PageText& t : utf8PageTexts())
        rows.push_back({"callExt", "[\"Defaults\",1,\"" + t.utf8 + "\"]", t.error, "3:1," + t.utf8 + ",7"});
    uint32_t queryId = 100;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.params);
        ++queryId;
        m_host.process().sendText(R"({"type":2,"cls_id":)" + std::to_string(m_host.site()) + R"(,"method":")" +
                                  r.method + R"(","params":)" + r.params + R"(,"query_id":)" +
                                  std::to_string(queryId) + "}");
        const Message reply = m_host.read();
        ASSERT_EQ(reply.kind, Frame::Text) << "no answer";
        EXPECT_EQ(reply.value["query_id"].asUInt(), queryId) << reply.text;
        if (!r.error.empty()) {
            EXPECT_EQ(reply.value["type"].asInt(), 11) << reply.text;
            EXPECT_EQ(reply.value["error_num"].asInt(), 1) << reply.text;
            EXPECT_EQ(reply.value["error_descr"].asString(), r.error);
            continue;
        }
        EXPECT_EQ(reply.value["type"].asInt(), 3) << reply.text;
        EXPECT_EQ(reply.value["retVal"].asString(), r.seen);
    }
    // No refused value reached the property.
    runCalls("getPropertyValue", {{R"(["ReadWrite"])", "1", R"(["ReadWrite"])"}});
}

TEST_F(FakeSite, PropertiesByReadableAndWritable)
{
    runCalls("getPropertyValue", {
        {R"(["ReadWrite"])", "1", R"(["ReadWrite"])"},
        {R"(["ReadOnly"])", R"("fixed")", R"(["ReadOnly"])"},
        // Not readable: the page form of an empty value.
        {R"(["WriteOnly"])", "{}", R"(["WriteOnly"])"},
        {R"(["Hidden"])", "{}", R"(["Hidden"])"},
        {R"(["Broken"])", "Property error", nullptr},
        {R"(["Nope"])", "Property not found", nullptr},
        {R"([])", "Invalid arguments", nullptr},
    });
    runCalls("setPropertyValue", {
        {R"(["ReadWrite","x"])", "null", R"(["ReadWrite","x"])"},
        // Not writable: left alone without error.
        {R"(["ReadOnly","y"])", "null", R"(["ReadOnly","y"])"},
        {R"(["WriteOnly",3])", "null", R"(["WriteOnly",3])"},
        {R"(["Broken",1])", "Property error", nullptr},
        {R"(["Nope",1])", "Property not found", nullptr},
        {R"(["ReadWrite"])", "Invalid arguments", nullptr},
    });
    runCalls("getPropertyValue", {
        {R"(["ЧтениеЗапись"])", R"("x")", R"(["ЧтениеЗапись"])"},
        {R"(["ReadOnly"])", R"("fixed")", R"(["ReadOnly"])"},
    });
}

// What the component asks of its connection object reaches the page as callbacks, sent
// before the answer to the call during which it asked.
TEST_F(FakeSite, ConnectionOperationsBecomeCallbacks)
{
    struct Row
    {
        const char* args;
        const char* callback; // method and params, or null for none
        const char* retVal;
        const char* paramsBack;
    };
    const Row rows[] = {
        // The status is cut to 32 bits.
        {R"("AddError","Broken",4294967301.5)", R"(["addError",[1003,"Fake","Broken",5]])", "true", nullptr},
        // The page cannot answer: the component reads null.
        {R"("Read","key","was")", R"(["readValue",["key",null]])", "true", R"(["Connection","Read","key",null])"},
        {R"("Write","key",2.5)", R"(["writeValue",["key",2.5]])", "true", nullptr},
        {R"("RegisterProfileAs","profile",null)", R"(["registerProfileAs",["profile"]])", "true", nullptr},
        {R"("GetEventBufferDepth",null,null)", nullptr, "1", nullptr},
        {R"("SetEventBufferDepth",4096,null)", nullptr, "true", nullptr},
        {R"("GetEventBufferDepth",null,null)", nullptr, "4096", nullptr},
        {R"("ExternalEvent","Barcode","4601234567894")", R"(["externalEvent",["Fake","Barcode","4601234567894"]])",
         "true", nullptr},
        {R"("ExternalEvent","Штрихкод","Ёж")", R"(["externalEvent",["Fake","Штрихкод","Ёж"]])", "true", nullptr},
        {R"("CleanEventBuffer",null,null)", nullptr, "true", nullptr},
        {R"("SetStatusLine","busy",null)", R"(["setStatusLine",["busy"]])", "true", nullptr},
        {R"("ResetStatusLine",null,null)", R"(["resetStatusLine",[]])", "true", nullptr},
        {R"("GetInterface",0,null)", nullptr, "true", nullptr},
        {R"("GetInterface",1,null)", nullptr, "true", nullptr},
        {R"("GetInterface",2,null)", nullptr, "true", nullptr},
        {R"("GetInterface",3,null)", nullptr, "false", nullptr},
        {R"("GetAttachedInfo",null,null)", nullptr, "0", nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.args);
        const Json::Value params = parse(std::string("[\"Connection\",") + r.args + "]");
        m_host.send(m_host.callMessage("callExt", params));
        Message m = m_host.read();
        if (r.callback) {
            const Json::Value expected = parse(r.callback);
            EXPECT_EQ(m.value["type"].asInt(), 15) << m.text;
            EXPECT_EQ(m.value["cls_id"].asUInt(), m_host.site());
            EXPECT_EQ(m.value["method"], expected[0]);
            EXPECT_EQ(compactJson(m.value["params"]), compactJson(expected[1]));
            m = m_host.read();
        }
        EXPECT_EQ(m.value["type"].asInt(), 3) << m.text;
        EXPECT_EQ(compactJson(m.value["retVal"]), compactJson(parse(r.retVal)));
        if (r.paramsBack) {
            EXPECT_EQ(compactJson(m.value["params"]), compactJson(parse(r.paramsBack)));
        }
    }
}

TEST_F(FakeSite, PlatformInfoIsTheBrowserOfInit)
{
    runCalls("callExt", {
        {R"(["GetPlatformInfo",null,null,null])", "true",
         R"(["GetPlatformInfo",2,"100.0.4896.60","Mozilla/5.0 (X11; Linux x86_64) Chrome/100.0"])"},
        // Only positions the page supplied come back.
        {R"(["GetPlatformInfo"])", "true", R"(["GetPlatformInfo"])"},
    });
}

// Whatever the browser's Init says, the component learns that a browser hosts it (type 2):
// by that the component keeps its log in the user's folder. A text the host cannot read is
// empty; an unpaired surrogate is what Chromium passes on from navigator.userAgent.
TEST(PlatformInfo, TypeIsTheBrowsersWhateverInitSays)
{
    struct Row
    {
        const char* init;
        const char* info;
    };
    const Row rows[] = {
        {R"({"type":0,"version":"1.0","userAgent":"Agent\udc00"})", R"([2,"1.0",""])"},
        {R"({"type":0,"version":"\udc00","userAgent":"Agent"})", R"([2,"","Agent"])"},
        {R"({"type":0,"version":"1.0","userAgent":"Agent\ud800x"})", R"([2,"1.0",""])"},
        {R"({"type":0,"version":"\ud800\u0041","userAgent":"Agent"})", R"([2,"","Agent"])"},
        {R"({"type":0,"version":5,"userAgent":{"a":1}})", R"([2,"",""])"},
        {R"({"type":0})", R"([2,"",""])"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.init);
        ComponentHost host("fake");
        host.start({}, "", r.init);
        const Message m = host.call("callExt", parse(R"(["GetPlatformInfo",null,null,null])"));
        EXPECT_EQ(m.value["type"].asInt(), 3) << m.text;
        Json::Value info = m.value["params"];
        info.removeIndex(0, nullptr);
        EXPECT_EQ(compactJson(info), compactJson(parse(r.info)));
        EXPECT_EQ(host.quit().size(), 0u);
    }
}

// An event longer than a frame arrives in chunks, all under the site's last query id.
TEST_F(FakeSite, LongEventComesInChunks)
{
    m_host.send(m_host.callMessage("callExt", parse(R"(["Events",1,2097152,0])"), 77));
    Message event, answer;
    for (int i = 0; i < 2; ++i) {
        Message m = m_host.read();
        ASSERT_EQ(m.kind, Frame::Text);
        EXPECT_TRUE(m.errors.empty()) << m.errors.front();
        (m.value["type"].asInt() == 15 ? event : answer) = m;
    }
    EXPECT_EQ(answer.value["type"].asInt(), 3);
    ASSERT_EQ(event.value["method"].asString(), "externalEvent");
    const std::string data = event.value["params"][2].asString();
    EXPECT_EQ(data.size(), 2097152u);
    EXPECT_EQ(data.substr(0, 2), "0x");
    ASSERT_GT(event.chunks.size(), 1u);
    for (const Json::Value& chunk : event.chunks)
        EXPECT_EQ(chunk["query_id"].asUInt(), 77u);
}

// What the component sees while it starts, by what it exports and answers and by the locale
// the host knows: Init, then the language or the locale, then the memory manager.
TEST(ComponentStartUp, InitLocaleAndMemoryManagerInOrder)
{
    struct Row
    {
        const char* kind;
        std::vector<std::pair<std::string, std::optional<std::string>>> env;
        const char* pageLocale; // "setLocale" before loading, or none
        std::vector<std::string> journal;
    };
    const Row rows[] = {
        {"fake", {}, nullptr,
         {"GetClassObject Fake", "SetPlatformCapabilities 3", "Init", "SetUserInterfaceLanguageCode ", "setMemManager"}},
        {"fake", {}, "ru_RU",
         {"GetClassObject Fake", "SetPlatformCapabilities 3", "Init", "SetUserInterfaceLanguageCode ru", "setMemManager"}},
        {"fake_nocaps", {{"LANG", "de_DE.UTF-8"}}, nullptr,
         {"GetClassObject Fake", "Init", "SetLocale de_DE.UTF-8", "setMemManager"}},
        {"fake_nocaps", {{"LANG", "de_DE.UTF-8"}}, "en_US",
         {"GetClassObject Fake", "Init", "SetLocale en_US", "setMemManager"}},
        // Without LANG, the current C locale, which the host never changes.
        {"fake_nocaps", {{"LANG", std::nullopt}}, nullptr,
         {"GetClassObject Fake", "Init", "SetLocale C", "setMemManager"}},
        {"fake", {{"FAKE_CAPS", "2"}, {"LANG", "de_DE.UTF-8"}}, nullptr,
         {"GetClassObject Fake", "SetPlatformCapabilities 3", "Init", "SetLocale de_DE.UTF-8", "setMemManager"}},
        {"fake", {{"FAKE_CAPS", "-1"}}, nullptr,
         {"GetClassObject Fake", "SetPlatformCapabilities 3", "setMemManager"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.kind) + " " + (r.pageLocale ? r.pageLocale : "-"));
        ComponentHost host(r.kind);
        host.start(r.env, r.pageLocale ? r.pageLocale : "");
        host.quit();
        std::string expected;
        for (const std::string& line : r.journal)
            expected += line + "\n";
        EXPECT_EQ(host.folder().journal(), expected + "Done\nDestroyObject\n");
    }
}

} // namespace
