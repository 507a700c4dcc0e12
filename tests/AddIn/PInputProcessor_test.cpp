/*
 * Checks the base input processor with gtest by building device events that carry "input",
 * "EventName" and "DevId" values and passing them to processInput. The fixture records whatever
 * reaches the debug-message handler, the data callback and the error callback. The tests cover the
 * logged line format, rejected events, running without a handler, error forwarding and sinks that
 * throw. They also cover derived overrides that throw when reached through deviceInput and
 * deviceError, parameter lookup with defaults, and sink calls made from several threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "PIODeviceEvent.h"
#include "PInputProcessor.h"

namespace {

// A processor with its log lines and delivered events recorded.
struct Fixture : ::testing::Test {
    // A fresh processor for each test, so callbacks and parameters never carry over between tests.
    PInputProcessor processor;
    std::vector<std::string> lines;
    std::vector<std::string> delivered;
    std::vector<PError> errors;

    void SetUp() override
    {
        processor.setDebugMessageHandler(
            [this](const DebugMessageContext&, const std::string& line) { lines.push_back(line); });
        // Converts the "input" value back to a std::string, so deliveries can be compared as plain
        // text.
        processor.setCallback([this](PEvent* e) { delivered.push_back(e->value(PString("input")).toStdString()); });
        processor.setErrorCallback([this](const PError& e) { errors.push_back(e); });
    }

    // The bytes of the string are copied into a byte array, so NUL or non-ASCII characters survive
    // unchanged.
    static PIODeviceEvent item(const std::string& input)
    {
        PIODeviceEvent event;
        event.setValue(PString("input"), PVariant(PByteArray(reinterpret_cast<const unsigned char*>(input.data()),
                                                            input.size())));
        event.setValue(PString("EventName"), PVariant("Barcode"));
        event.setValue(PString("DevId"), PVariant("InputDevice#X"));
        return event;
    }
};

typedef Fixture PInputProcessorTest;

TEST_F(PInputProcessorTest, FinishedEventIsLoggedAndDelivered)
{
    PIODeviceEvent event = item("12");
    processor.processInput(&event);
    ASSERT_EQ(delivered, std::vector<std::string>{"12"});
    ASSERT_EQ(lines.size(), 1u);
    // The data is logged as the hex of each byte ('1' is 0x31, '2' is 0x32), followed by the
    // Base64 form of "12", which is "MTI=".
    EXPECT_EQ(lines[0], "Event:DevId:Data = Barcode : InputDevice#X : 0x31 0x32  : MTI=");
}

TEST_F(PInputProcessorTest, CorruptedEventsReachNoCallback)
{
    // An event built with type 3 rather than a PIODeviceEvent; it and the null pointer must both
    // be logged and then stopped before the callback.
    PEvent wrongType(3);
    processor.processInput(&wrongType);
    processor.processInput(nullptr);
    EXPECT_TRUE(delivered.empty());
    EXPECT_EQ(lines, std::vector<std::string>(2, "PInputProcessor::processInput:Event data corrupted"));
}

TEST_F(PInputProcessorTest, WithoutHandlerNothingIsLoggedButDataFlows)
{
    // A default-constructed, empty handler turns logging off without affecting delivery.
    processor.setDebugMessageHandler(PInputProcessor::DebugMessageHandler());
    PIODeviceEvent event = item("7");
    processor.processInput(&event);
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(delivered, std::vector<std::string>{"7"});
}

TEST_F(PInputProcessorTest, ErrorsAreLoggedAndPassedOn)
{
    // The module "m", the function "f" and the number 7 appear in the log before the bracketed
    // code and the message.
    processor.processError(PError(200, PString("unplugged"), PString("m"), PString("f"), 7));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code(), 200);
    // Adjacent literals join, so the expected line is
    // "PInputProcessor::processErrorm:f:7[200]unplugged".
    EXPECT_EQ(lines, std::vector<std::string>{"PInputProcessor::processError" "m:f:7[200]unplugged"});
}

// Whatever a sink throws on a device thread is logged and the item dropped; the next item
// still goes through, so the lock was released.
TEST_F(PInputProcessorTest, ThrowingSinksDoNotEscape)
{
    // One standard exception, one PError and one int, so catching only std::exception would not be
    // enough.
    const std::vector<std::function<void()>> throwers = {
        [] { throw std::runtime_error("sink failed"); },
        [] { throw PError(2, PString("sink error")); },
        [] { throw 42; },
    };
    for (const auto& thrower : throwers) {
        // Captures the loop variable by reference, which stays valid because both calls finish
        // within this iteration.
        processor.setCallback([&](PEvent*) { thrower(); });
        processor.setErrorCallback([&](const PError&) { thrower(); });
        PIODeviceEvent event = item("1");
        EXPECT_NO_THROW(processor.processInput(&event));
        EXPECT_NO_THROW(processor.processError(PError(1, PString("e"))));
    }
    EXPECT_NE(lines.back().find("dropped"), std::string::npos);
    EXPECT_NE(lines[1].find("sink failed"), std::string::npos);

    // Puts back the recording callback; if a throw had left the lock held, this call would block
    // instead of delivering.
    processor.setCallback([this](PEvent* e) { delivered.push_back(e->value(PString("input")).toStdString()); });
    PIODeviceEvent event = item("ok");
    processor.processInput(&event);
    EXPECT_EQ(delivered, std::vector<std::string>{"ok"});
}

// A derived processor whose own handling throws: the device entries contain it.
class FailingProcessor : public PInputProcessor
{
public:
    // Both overrides throw, so any protection has to come from deviceInput and deviceError
    // themselves.
    void processInput(PEvent*) override { throw std::runtime_error("translation failed"); }
    void processError(const PError&) override { throw std::bad_alloc(); }
};

TEST(PInputProcessorEntry, DeviceEntriesContainFailuresOfDerivedProcessors)
{
    FailingProcessor processor;
    std::vector<std::string> lines;
    processor.setDebugMessageHandler([&](const DebugMessageContext&, const std::string& l) { lines.push_back(l); });
    PIODeviceEvent event;
    EXPECT_NO_THROW(processor.deviceInput(&event));
    EXPECT_NO_THROW(processor.deviceError(PError(1, PString("x"))));
    // Expects one log line per contained failure and none otherwise.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("translation failed"), std::string::npos);
}

TEST(PInputProcessorParameters, StoredValueOrDefault)
{
    PInputProcessor processor;
    // When the key is absent, the given default is returned unchanged.
    EXPECT_EQ(processor.parameter(PString("Suffix"), PVariant("\r\n")).toStdString(), "\r\n");
    EXPECT_FALSE(processor.parameter(PString("DevId")).isValid());
    processor.setParameter(PString("OutputDataType"), PVariant(1));
    // A second set replaces the first value, so 0 is read back rather than 1 or the default of 5.
    processor.setParameter(PString("OutputDataType"), PVariant(0));
    EXPECT_EQ(processor.parameter(PString("OutputDataType"), PVariant(5)).toInt(), 0);
    // Keys are case-sensitive: a different spelling finds nothing.
    EXPECT_FALSE(processor.parameter(PString("outputdatatype")).isValid());
}

// Items of one processor reach the sink one after the other, whatever thread delivers them.
TEST(PInputProcessorThreads, SinkCallsNeverOverlap)
{
    PInputProcessor processor;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    // A plain int that only reaches 2000 if the calls are serialized.
    int count = 0;
    processor.setCallback([&](PEvent*) {
        // fetch_add returns the previous value, so any non-zero result means another sink call is
        // still running.
        if (inside.fetch_add(1) != 0)
            overlapped = true;
        ++count;
        inside.fetch_sub(1);
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                PIODeviceEvent event;
                processor.processInput(&event);
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_FALSE(overlapped);
    // 4 threads times 500 items gives 2000 calls.
    EXPECT_EQ(count, 2000);
}

} // namespace
