// Page-visible objects in this process: ids, request handling, replies and callbacks, read
// back from this process's own writer.

#include "ObjectHolder.h"
#include "Probe.h"
#include "WriterCapture.h"

#include <gtest/gtest.h>

namespace {

Message nextFrame()
{
    // Reads the next frame this process's writer produced, waiting at most five seconds.
    return readMessage(capturedFrames(), std::chrono::seconds(5));
}

Json::Value parse(const std::string& text)
{
    Json::Value v;
    EXPECT_TRUE(parseJson(text, v)) << text;
    return v;
}

void expectMessage(const std::string& expected)
{
    const Message m = nextFrame();
    // An assertion failure here ends only this helper; the calling test goes on with its next
    // step.
    ASSERT_EQ(m.kind, Frame::Text) << "no frame, expected " << expected;
    std::string why;
    // matchJson compares the expected form with the frame and fills why with the mismatch it
    // found.
    EXPECT_TRUE(matchJson(parse(expected), m.value, why)) << why << "\nframe: " << m.text;
}

// Nothing was sent since the last frame read: the next frame is the answer to a Describe.
void expectNothingBefore(Probe& probe)
{
    Json::Value describe = parse(R"({"type":4})");
    // A Describe request (type 4) is answered at once with type 5; any frame sent earlier but not
    // yet read would be read here instead and fail the type check.
    probe.handleMessage(describe);
    const Message m = nextFrame();
    EXPECT_EQ(m.value["type"].asInt(), 5) << m.text;
}

// Handles a request as the message loop does.
void handle(Probe& probe, const std::string& request)
{
    Json::Value message = parse(request);
    try {
        // A lib_exception from the handler is reported through sendError with the request's type
        // and the exception text, as the message loop does.
        probe.handleMessage(message);
    } catch (const lib_exception& e) {
        probe.sendError(message["type"].asInt(), e.what());
    }
}

class Objects : public ::testing::Test
{
protected:
    // Touches the frame capture before each test body runs.
    void SetUp() override { capturedFrames(); }
    // Removes every object registered during the test so the next test starts with an empty
    // holder.
    void TearDown() override { ObjectHolder::get()->clear(); }

    Probe& probe() { return *m_probe; }
    std::string id() const { return std::to_string(m_probe->id()); }

    // Created through make_object when the fixture is constructed, so it is registered and removed
    // again by TearDown.
    Probe* m_probe = make_object<Probe>();
};

TEST_F(Objects, IdsGrowAndAreNeverReused)
{
    // Each make_object takes the previous id plus one.
    const uint32_t first = make_object<Probe>()->id();
    EXPECT_EQ(make_object<Probe>()->id(), first + 1);
    EXPECT_EQ(make_object<Probe>()->id(), first + 2);
    const int64_t live = ScriptableClassBase::liveObjects();
    remove_object(first + 1);
    EXPECT_EQ(ScriptableClassBase::liveObjects(), live - 1);
    EXPECT_EQ(get_object(first + 1), nullptr);
    // Removing an id a second time changes neither the live count nor anything else checked here.
    remove_object(first + 1);
    EXPECT_EQ(ScriptableClassBase::liveObjects(), live - 1);
    // The freed id first + 1 is not handed out again; the next object gets first + 3.
    EXPECT_EQ(make_object<Probe>()->id(), first + 3);
    EXPECT_TRUE(ObjectHolder::get()->has(first + 2));
}

// What a failing handler leaves for the page: an Error with the pending code 1, or nothing.
TEST_F(Objects, HandlerFailuresBecomeErrors)
{
    // Handler names and the error text each produces; "silent" and "nothere" must send nothing,
    // which expectNothingBefore checks.
    const struct
    {
        const char* method;
        const char* text; // nullptr: nothing is sent
    } cases[] = {
        {"fail", "Method not found"}, {"boom", "Unknown error"}, {"oom", "Out of memory"},
        {"silent", nullptr},          {"nothere", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        handle(probe(), std::string(R"({"type":2,"query_id":7,"params":[],"method":")") + c.method + "\"}");
        if (c.text)
            expectMessage(R"({"type":11,"cls_id":)" + id() + R"(,"error_num":1,"query_id":7,"error_descr":")" + c.text +
                          "\"}");
        else
            expectNothingBefore(probe());
    }
}

TEST_F(Objects, ErrorNumberIsThePendingCodeOnce)
{
    // The first failure carries error_num 1 and the request's query id 3.
    handle(probe(), R"({"type":2,"query_id":3,"params":[],"method":"fail"})");
    expectMessage(R"({"type":11,"cls_id":)" + id() +
                  R"(,"error_num":1,"query_id":3,"error_descr":"Method not found"})");
    // An explicit sendError uses the given number and still carries the last query id 3.
    probe().sendError(42, "again");
    expectMessage(R"({"type":11,"cls_id":)" + id() + R"(,"error_num":42,"query_id":3,"error_descr":"again"})");
    // An unknown request type gives "Invalid operation"; the error_num then sent equals the
    // object's id, as the expected frame states.
    handle(probe(), R"({"type":99})");
    expectMessage(R"({"type":11,"cls_id":)" + id() + R"(,"error_num":)" + id() +
                  R"(,"query_id":3,"error_descr":"Invalid operation"})");
}

TEST_F(Objects, CallResultCarriesOutParametersAndAnnouncedNames)
{
    // echo answers its inputs as retVal, appends "out" to params, and copies back query_id and the
    // extra member "extra".
    handle(probe(), R"({"type":2,"method":"echo","params":[1,"x"],"query_id":9,"extra":true})");
    expectMessage(R"({"type":3,"cls_id":)" + id() + R"(,"method":"echo","params":[1,"x","out"],"retVal":[1,"x"],
                      "query_id":9,"extra":true,"properties":{},"writable_properties":[]})");
    // announce's retVal is an object carrying the class names it announced.
    handle(probe(), R"({"type":2,"method":"announce","params":[]})");
    expectMessage(R"({"type":3,"cls_id":)" + id() + R"(,"method":"announce","params":[],"properties":{},
                      "writable_properties":[],
                      "retVal":{"retVal":true,"classes_name":["AddIn.First","AddIn.Second"]}})");
    // The names belong to the call that announced them.
    handle(probe(), R"({"type":2,"method":"echo","params":[]})");
    expectMessage(R"({"type":3,"cls_id":)" + id() + R"(,"method":"echo","params":["out"],"retVal":[],
                      "properties":{},"writable_properties":[]})");
}

// The JSON library keeps object members sorted by name, so {"b":1,"a":2} yields "a"; 5 and {}
// yield nothing, and {"c":3} yields "c".
TEST_F(Objects, PropertiesOfACallTakeTheFirstMemberName)
{
    probe().hasA = true;
    handle(probe(), R"({"type":2,"method":"echo","params":[],"properties":[{"b":1,"a":2},5,{},{"c":3}]})");
    // Discards the CallResult; only the properties the probe was asked for matter here.
    nextFrame();
    EXPECT_EQ(probe().asked, (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(probe().a, 2);
}

TEST_F(Objects, PropertyRequests)
{
    probe().hasA = true;
    probe().a = "value";
    // A get (type 8) is answered with type 9 carrying the value and query id 5.
    handle(probe(), R"({"type":8,"property":"a","query_id":5})");
    expectMessage(R"({"type":9,"cls_id":)" + id() + R"(,"property":"a","query_id":5,"value":"value"})");
    handle(probe(), R"({"type":6,"property":"a","value":[1]})");
    EXPECT_EQ(probe().a, parse("[1]"));
    // An existing property needs a value.
    handle(probe(), R"({"type":6,"property":"a"})");
    // A set without a value fails with error_num 2 and the last query id 5.
    expectMessage(R"({"type":11,"cls_id":)" + id() +
                  R"(,"error_num":2,"query_id":5,"error_descr":"Invalid arguments"})");
    handle(probe(), R"({"type":8,"property":"b"})");
    // Neither get nor set of an unknown property sends anything.
    handle(probe(), R"({"type":6,"property":"b"})");
    expectNothingBefore(probe());
}

TEST_F(Objects, CallbacksNumberOnFromTheLastQueryId)
{
    // The Describe's query id 40 becomes the last query id; callbacks count on from it.
    handle(probe(), R"({"type":4,"query_id":40})");
    expectMessage(R"({"type":5,"cls_id":)" + id() + R"(,"cls_name":"Probe","query_id":40,
                      "methods":["announce","boom","echo","fail","oom","silent"],"properties":{},
                      "writable_properties":[]})");
    probe().callback(parse(R"(["a"])"));
    expectMessage(R"({"type":15,"cls_id":)" + id() + R"(,"query_id":41,"method":"event","params":["a"]})");
    // A Data message also takes the next query id, 42, and carries its payload under "data".
    probe().sendMessage("", parse(R"({"d":1})"), Json::Value(), Data);
    expectMessage(R"({"type":13,"cls_id":)" + id() + R"(,"query_id":42,"data":{"d":1}})");
    // A query id that is no unsigned 32-bit number leaves the last one.
    handle(probe(), R"({"type":4,"query_id":-1})");
    // Discards the Describe answer so the next frame read is the callback.
    nextFrame();
    probe().callback(parse("[]"));
    expectMessage(R"({"type":15,"cls_id":)" + id() + R"(,"query_id":43,"method":"event","params":[]})");
    handle(probe(), R"({"type":4,"query_id":4294967295})");
    nextFrame();
    probe().callback(parse("[]"));
    expectMessage(R"({"type":15,"cls_id":)" + id() + R"(,"query_id":3,"method":"event","params":[]})");
}

} // namespace
