// The keyboard processors of the two dialogs: the test processor's views and the preview
// processor's end of input, by batch or by timer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PIODeviceEvent.h"
#include "PPreviewKeyboardInputProcessor.h"
#include "PTestKeyboardInputProcessor.h"
#include "support/KeyMessages.h"

namespace {

// Returned by deliver when the event has no acceptStatus; it is distinct from the statuses the
// processors set in these tests, 1 and 3.
const int kUnset = -1;

// One callback event, reduced to the three members the tests compare.
struct Seen
{
    std::string input;
    std::string unprocessed;
    std::string devHid;
};

// Copies the array by its length, so embedded CR and GS bytes survive into the string.
std::string bytesOf(const PVariant& value)
{
    const PByteArray bytes = value.toByteArray();
    return std::string(reinterpret_cast<const char*>(bytes.constData()), bytes.size());
}

// What a processor hands its data callback, collected across threads.
class Sink
{
public:
    void attach(PInputProcessor& processor)
    {
        // Each event is recorded under the mutex because the preview processor can call back from
        // its timer as well as from the caller's thread.
        processor.setCallback([this](PEvent* event) {
            std::lock_guard<std::mutex> guard(lock);
            seen.push_back({bytesOf(event->value(PString("input"))), bytesOf(event->value(PString("unprocessed_input"))),
                            event->value(PString("dev_hid")).toStdString()});
        });
    }

    // Returns a copy made under the lock, so the caller can inspect it while a timer callback may
    // still append.
    std::vector<Seen> all()
    {
        std::lock_guard<std::mutex> guard(lock);
        return seen;
    }

    // The inputs that carry something, in order.
    std::vector<std::string> inputs()
    {
        std::vector<std::string> result;
        for (const Seen& s : all())
            if (!s.input.empty())
                result.push_back(s.input);
        return result;
    }

private:
    std::mutex lock;
    std::vector<Seen> seen;
};

// One batch as the keyboard hands it over; answers "acceptStatus" (kUnset when unset).
int deliver(PInputProcessor& processor, const Keys& keys, const std::string& hid = std::string())
{
    // An empty Keys list encodes to an empty keyboard_input, which the processors take as the end
    // of input.
    const std::string bytes = keyBytes(keys);
    PIODeviceEvent event;
    event.setValue(PString("keyboard_input"), PVariant(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                        static_cast<unsigned long>(bytes.size())));
    event.setValue(PString("dev_id"), PVariant("keyboard"));
    if (!hid.empty())
        event.setValue(PString("dev_hid"), PVariant(hid));
    // processInput may write acceptStatus back into this same event, so the status is read only
    // after the call.
    processor.processInput(&event);
    const PVariant status = event.value(PString("acceptStatus"));
    return status.isValid() ? status.toInt() : kUnset;
}

struct PreviewCase
{
    const char* name;
    // 0 previews the typed text; 1 previews the key events by name instead.
    int previewMode;
    // 1 gives Base64, which has no key names, so a key that yields no text leaves the preview
    // empty.
    int outputDataType;
    Keys keys;
    std::string preview;      // empty: the end of input passes on without one
    std::string unprocessed;
};

// Lets gtest print a case by its name instead of dumping its key bytes.
void PrintTo(const PreviewCase& c, std::ostream* os)
{
    *os << c.name;
}

// A key without text, such as tap(245), leaves unprocessed empty. typed("12") + tap(F8) +
// typed("3") previews as 12'GS'3, while unprocessed holds the raw separator byte. The preview
// processor shows the same keys as 12'F8'3 further down.
const PreviewCase kPreviews[] = {
    {"ControlCharactersByName", 0, 0, typed("A\r"), "A'CR'", "A\r"},
    {"NonPrintableKeyByName", 0, 0, tap(245), "'F5'", ""},
    {"Base64HasNoKeyNames", 0, 1, tap(245), "", ""},
    {"Base64OfTheText", 0, 1, typed("A\r"), "QQ0=", "A\r"},
    {"GroupSeparatorKeyShownAsGS", 0, 0, typed("12") + tap(F8) + typed("3"), "12'GS'3", "12\x1d" "3"},
    {"ShiftKeysLeaveNoName", 0, 0, down(SHIFTL) + tap('A', 'A') + up(SHIFTL), "A", "A"},
    {"KeyEventsByName", 1, 0, tap('A', 'a'), "'A_''_A'", ""},
    {"KeyEventsOfNonPrintableKeys", 1, 0, tap(F8) + tap(ENTER, '\r'), "'F8''f8''ENTER''enter'", ""},
};

class TestProcessorViews : public ::testing::TestWithParam<PreviewCase>
{
};

TEST_P(TestProcessorViews, EndOfInputCarriesThePreview)
{
    const PreviewCase& c = GetParam();
    PTestKeyboardInputProcessor processor;
    processor.setParameter(PString("PreviewMode"), PVariant(c.previewMode));
    processor.setParameter(PString("OutputDataType"), PVariant(c.outputDataType));
    Sink sink;
    sink.attach(processor);

    // Every batch reaches the dialog; only the end of input carries a preview. The test
    // processor never answers the queue service outside the work view.
    EXPECT_EQ(deliver(processor, c.keys), kUnset);
    // An empty batch marks the end of input; this is the only event that should carry the preview.
    EXPECT_EQ(deliver(processor, {}), kUnset);
    const std::vector<Seen> seen = sink.all();
    ASSERT_EQ(seen.size(), 2u);
    // The batch of keys itself reaches the callback with an empty input.
    EXPECT_EQ(seen[0].input, "");
    EXPECT_EQ(seen[1].input, c.preview);
    EXPECT_EQ(seen[1].unprocessed, c.unprocessed);

    // The store was emptied: another end of input shows nothing.
    deliver(processor, {});
    EXPECT_EQ(sink.all().back().input, "");
}

INSTANTIATE_TEST_SUITE_P(TestKeyboard, TestProcessorViews, ::testing::ValuesIn(kPreviews),
                         [](const ::testing::TestParamInfo<PreviewCase>& info) { return std::string(info.param.name); });

// With dev_hid set, each batch is previewed as it comes instead of waiting for an end of input,
// and dev_hid is passed on.
TEST(TestKeyboardProcessor, NamedKeyboardIsPreviewedBatchByBatch)
{
    PTestKeyboardInputProcessor processor;
    Sink sink;
    sink.attach(processor);
    deliver(processor, typed("12"), "Scanner XTEST keyboard");
    deliver(processor, typed("3"), "Scanner XTEST keyboard");
    EXPECT_EQ(sink.inputs(), (std::vector<std::string>{"12", "3"}));
    EXPECT_EQ(sink.all()[0].devHid, "Scanner XTEST keyboard");
}

// PreviewMode 16 makes the test processor behave as the working processor: it frames by Suffix and
// Prefix and answers acceptStatus.
TEST(TestKeyboardProcessor, WorkViewIsTheKeyboardProcessor)
{
    PTestKeyboardInputProcessor processor;
    processor.setParameter(PString("PreviewMode"), PVariant(16));
    processor.setParameter(PString("Suffix"), PVariant("\r"));
    processor.setParameter(PString("Prefix"), PVariant("%"));
    Sink sink;
    sink.attach(processor);

    // 1 marks a batch taken into the store; its parts go out only at the next end of input.
    EXPECT_EQ(deliver(processor, typed("12\r")), 1);
    EXPECT_EQ(deliver(processor, {}), kUnset) << "no prefix: nothing sent";
    EXPECT_EQ(deliver(processor, tap('%', '%') + typed("12\r34\r")), 1);
    // 3 is returned at the end of input that sent a part.
    EXPECT_EQ(deliver(processor, {}), 3);
    // Only "12" arrives. The first "12\r" lacked the prefix, and "34" after the second batch's
    // first suffix lacks it too.
    EXPECT_EQ(sink.inputs(), (std::vector<std::string>{"12"}));
    EXPECT_EQ(sink.all().back().unprocessed, "%12\r34\r");
}

// processToPreiew gives an empty result for a null event, and for an end-of-input event with
// nothing stored and a null output array.
TEST(TestKeyboardProcessor, PreviewWithoutEventOrKeysIsEmpty)
{
    PTestKeyboardInputProcessor processor;
    PByteArray unprocessed;
    EXPECT_EQ(processor.processToPreiew(nullptr, &unprocessed).size(), 0u);
    PIODeviceEvent end;
    EXPECT_EQ(processor.processToPreiew(&end, nullptr).size(), 0u);
}

// A null event and a plain PEvent constructed with 3 are both ignored without any callback.
TEST(TestKeyboardProcessor, ForeignEventsReachNobody)
{
    PTestKeyboardInputProcessor processor;
    Sink sink;
    sink.attach(processor);
    processor.processInput(nullptr);
    PEvent other(3);
    processor.processInput(&other);
    EXPECT_TRUE(sink.all().empty());
}

// Unlike the test processor, this one stores batches without calling back, and it names F8 even
// with GSKeyCode set to 248. One end of input sends the whole store.
TEST(PreviewKeyboardProcessor, EndOfInputShowsF8ByNameNotAsGroupSeparator)
{
    PPreviewKeyboardInputProcessor processor;
    processor.setParameter(PString("GSKeyCode"), PVariant(248));
    Sink sink;
    sink.attach(processor);
    deliver(processor, typed("12") + tap(F8) + typed("3"));
    EXPECT_TRUE(sink.all().empty()) << "a batch of keys is only stored";
    deliver(processor, {});
    EXPECT_EQ(sink.inputs(), (std::vector<std::string>{"12'F8'3"}));
    deliver(processor, {});
    EXPECT_EQ(sink.all().size(), 1u) << "an end of input with nothing stored sends nothing";
}

// The exception from the callback must not escape processInput at the end of input.
TEST(PreviewKeyboardProcessor, FailingSinkStaysInside)
{
    PPreviewKeyboardInputProcessor processor;
    processor.setCallback([](PEvent*) { throw std::runtime_error("sink failed"); });
    deliver(processor, typed("1"));
    EXPECT_NO_THROW(deliver(processor, {}));
}

using Clock = std::chrono::steady_clock;

// Waits, with a limit only a stuck processor reaches, for the sink to hold count inputs.
bool waitForInputs(Sink& sink, std::size_t count)
{
    // Polls every 5 ms; the 30 s deadline only guards against a stuck processor.
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (sink.inputs().size() < count && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Checked again after the loop, so a count reached right at the deadline still passes.
    return sink.inputs().size() >= count;
}

// With a named keyboard and a 300 ms InputTimeout, the two batches join and the timer sends them
// without an explicit end of input.
TEST(PreviewKeyboardProcessor, NamedKeyboardGetsOneTimedEndOfInput)
{
    const int timeout = 300;
    PPreviewKeyboardInputProcessor processor;
    processor.setParameter(PString("InputTimeout"), PVariant(timeout));
    Sink sink;
    sink.attach(processor);

    deliver(processor, typed("12"), "Scanner XTEST keyboard");
    deliver(processor, typed("3"), "Scanner XTEST keyboard");
    ASSERT_TRUE(waitForInputs(sink, 1));
    EXPECT_EQ(sink.inputs(), (std::vector<std::string>{"123"}));
    EXPECT_EQ(sink.all()[0].devHid, "Scanner XTEST keyboard") << "the members of the first batch";

    // A second scan waits for its end of input: the timer ran once in the processor's life.
    deliver(processor, typed("45"), "Scanner XTEST keyboard");
    // Twice the timeout gives a re-armed timer ample time to fire, had one been armed.
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * timeout));
    EXPECT_EQ(sink.inputs().size(), 1u);
    // The explicit end of input then sends "45" alone.
    deliver(processor, {}, "Scanner XTEST keyboard");
    EXPECT_EQ(sink.inputs(), (std::vector<std::string>{"123", "45"}));
}

// The log line of a batch comes before its keys are stored; a slow log writer holds the batch
// back well past a short timeout, and its timed end of input must still find the keys.
TEST(PreviewKeyboardProcessor, TimedEndOfInputOfASlowlyStoredBatch)
{
    PPreviewKeyboardInputProcessor processor;
    processor.setParameter(PString("InputTimeout"), PVariant(10));
    // The handler sleeps 200 ms on the store line, twenty times the 10 ms timeout, so the timer
    // falls due before the keys are stored.
    processor.setDebugMessageHandler([](const DebugMessageContext&, const std::string& line) {
        if (line.find("store data") != std::string::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    });
    Sink sink;
    sink.attach(processor);
    deliver(processor, typed("12"), "Scanner");
    ASSERT_TRUE(waitForInputs(sink, 1)) << "the batch never ended";
    EXPECT_EQ(sink.inputs(), (std::vector<std::string>{"12"}));
}

TEST(PreviewKeyboardProcessor, UnnamedKeyboardOrNoTimeoutGetsNoTimer)
{
    // Each pair is (hid, timeout): no hid with 50 ms, or a named keyboard with 0. Neither starts a
    // timer, so after 150 ms nothing has arrived.
    for (const auto& setup : {std::make_pair(std::string(), 50), std::make_pair(std::string("Scanner"), 0)}) {
        PPreviewKeyboardInputProcessor processor;
        processor.setParameter(PString("InputTimeout"), PVariant(setup.second));
        Sink sink;
        sink.attach(processor);
        deliver(processor, typed("1"), setup.first);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_TRUE(sink.all().empty()) << "hid '" << setup.first << "', timeout " << setup.second;
    }
}

// Deleted while its timed end of input is pending: no call comes afterwards. A run counts only
// when the processor was deleted well before the timer fell due; a loaded machine that was
// slower gets a longer timeout.
TEST(PreviewKeyboardProcessor, DeletedProcessorIsNeverCalledBack)
{
    bool deletedInTime = false;
    // Tries 100, 1000 and 5000 ms in turn, and stops at the first run that reached deletion in
    // under half its timeout.
    for (const int timeout : {100, 1000, 5000}) {
        std::atomic<int> calls{0};
        const auto start = Clock::now();
        {
            PPreviewKeyboardInputProcessor processor;
            processor.setParameter(PString("InputTimeout"), PVariant(timeout));
            processor.setCallback([&calls](PEvent*) { ++calls; });
            deliver(processor, typed("1"), "Scanner");
            // Measured just before the closing brace, where the processor is destroyed.
            deletedInTime = Clock::now() - start < std::chrono::milliseconds(timeout / 2);
        }
        if (!deletedInTime)
            continue;
        // Waits twice the timeout after deletion; any call in that time would come from the
        // destroyed processor's timer.
        std::this_thread::sleep_for(std::chrono::milliseconds(2 * timeout));
        EXPECT_EQ(calls.load(), 0) << "timeout " << timeout;
        break;
    }
    // Fails only if even the 5000 ms run took 2500 ms or more to reach deletion.
    EXPECT_TRUE(deletedInTime) << "never deleted before the timer fell due";
}

TEST(PreviewKeyboardProcessor, DeletionWaitsForARunningEndOfInput)
{
    std::atomic<bool> entered{false};
    std::atomic<bool> finished{false};
    {
        PPreviewKeyboardInputProcessor processor;
        processor.setParameter(PString("InputTimeout"), PVariant(10));
        // The callback marks entry, sleeps 100 ms, then marks completion. The processor is
        // destroyed during that sleep, so finished being true afterwards shows the destructor
        // waited.
        processor.setCallback([&](PEvent*) {
            entered = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            finished = true;
        });
        deliver(processor, typed("1"), "Scanner");
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        // Waits in 1 ms steps until the timed callback has started, so that destruction overlaps
        // it.
        while (!entered && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(entered.load()) << "no timed end of input";
    }
    EXPECT_TRUE(finished.load());
}

} // namespace
