// The common half of the keyboard queue service, run with the tests' own back end
// (support/PKeyboardIOQueueServiceTestBackend.cpp): counted start/stop with the real timer,
// and an inject that records.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PEvent.h"
#include "PGlobalKeyEventsQueue.h"
#include "PKeyboardIOQueueService.h"
#include "support/PKeyboardIOQueueServiceTestBackend.h"
#include "support/QueueServiceDevice.h"

namespace {

const int kUnset = -1;

// Builds a key-down message whose keycode and character both come from c; the value-initialised {}
// zeroes every field not set here.
PKeyMSG key(char c)
{
    PKeyMSG msg{};
    msg.flags = PKeyMSG::KeyDown;
    msg.keycode = static_cast<std::uint8_t>(c);
    msg.ch = c;
    return msg;
}

// keys and chars are inverses over the character field. For example, keys("AB") gives two key-down
// messages, and chars of those gives back "AB". This lets scenarios be written and checked as
// plain strings.
std::vector<PKeyMSG> keys(const std::string& chars)
{
    std::vector<PKeyMSG> result;
    for (char c : chars)
        result.push_back(key(c));
    return result;
}

std::string chars(const std::vector<PKeyMSG>& msgs)
{
    std::string result;
    for (const PKeyMSG& m : msgs)
        result.push_back(m.ch);
    return result;
}

// Reads an event value's bytes as packed PKeyMSG records. The count is rounded down by integer
// division, so 2*sizeof(PKeyMSG)+3 bytes yield two keys and the trailing bytes are ignored. An
// empty or short value gives "" without reaching memcpy.
std::string charsOf(const PVariant& bytes)
{
    const PByteArray b = bytes.toByteArray();
    std::vector<PKeyMSG> msgs(b.size() / sizeof(PKeyMSG));
    if (!msgs.empty())
        std::memcpy(msgs.data(), b.constData(), msgs.size() * sizeof(PKeyMSG));
    return chars(msgs);
}

// Brackets each batch the back end recorded, so "[A][XY]" means two separate injections while
// "[AXY]" would be one; the tests compare batch boundaries as well as characters.
std::string injectedChars()
{
    std::string result;
    for (const auto& batch : testbackend::injected())
        result += "[" + chars(batch) + "]";
    return result;
}

// A keyboard as the service sees it: answers each tick from a script and records what
// each tick brought ("-" when it was not asked).
class ScriptedKeyboard : public QueueServiceDevice
{
public:
    // The recording callback is installed here, so every scripted keyboard records by default.
    // Tests that call setCallback later replace it, and from then on seen keeps whatever beginTick
    // left.
    explicit ScriptedKeyboard(std::vector<int> answers) : answers(std::move(answers))
    {
        setCallback([this](PEvent* event) { onBatch(event); });
    }

    // Call once per handler before each tick. onBatch takes seen.size() - 1 as the tick number and
    // overwrites seen.back(), so skipping beginTick puts answers and records out of step.
    void beginTick() { seen.push_back("-"); }

    // One answer per tick, indexed by tick number; ticks past the end count as kUnset.
    std::vector<int> answers;
    std::vector<std::string> seen;
    std::vector<int> statusBefore; // "acceptStatus" as left by the earlier handlers

private:
    // The status is read before this handler writes its own answer, so statusBefore shows only
    // what earlier handlers left. Example: with answers {1}, the second tick has tick 1 >= size 1,
    // so the answer is kUnset and the status is left alone.
    void onBatch(PEvent* event)
    {
        const std::size_t tick = seen.size() - 1;
        seen.back() = charsOf(event->value(PString("keyboard_input")));
        statusBefore.push_back(event->value(PString("acceptStatus")).toInt());
        const int answer = tick < answers.size() ? answers[tick] : kUnset;
        if (answer != kUnset)
            event->setValue(PString("acceptStatus"), PVariant(answer));
    }
};

class ServiceTest : public ::testing::Test
{
protected:
    // The service is a process-wide singleton shared by every test, so SetUp and TearDown return
    // it to a stopped state with no handlers between tests.
    PKeyboardIOQueueService& service = PKeyboardIOQueueService::getInstance();

    void SetUp() override
    {
        // A test that left the service running fails the next test here, instead of silently
        // skewing its start/stop counts.
        ASSERT_FALSE(service.isRunning());
        testbackend::clearInjected();
    }

    void TearDown() override
    {
        // Start and stop are counted (see StartAndStopAreCounted), so each start needs its own
        // stop; the loop unwinds however many starts a failed test left behind.
        while (service.isRunning())
            service.stop();
        // Always removes index 0, because each removal shifts the remaining handlers down: after a
        // is unregistered, index 0 holds b.
        while (service.inputHandlersCount() > 0)
            service.unregisterInputHandler(service.inputHandler(0).id);
        // Drops withheld and pushed keys so they are not offered in the next test; the queue is
        // deinitialized so tests that run without one find none.
        service.popMessagesFromCache(PKeyboardIOQueueService::WithheldCache);
        service.popMessagesFromCache(PKeyboardIOQueueService::PushedCache);
        PGlobalKeyEventsQueue::deinitialize();
        testbackend::clearInjected();
    }
};

// Each vector is indexed by handler and must hold at least TickScenario::handlers entries, since
// the test reads them with at().
struct Tick
{
    std::string queued;               // keys captured before the tick
    std::vector<int> answers;         // per handler; kUnset leaves "acceptStatus" alone
    std::vector<std::string> seen;    // per handler: the batch it got, "-" when not asked
    std::string injected;             // batches given back during the tick
};

struct TickScenario
{
    const char* name;
    std::size_t handlers;
    std::vector<Tick> ticks;
    std::string withheldAfter;        // cache 1 after the last tick
    std::string queuedAfter;          // keys left in the key-event queue
};

// Lets gtest print the scenario's name instead of a byte dump of the struct.
void PrintTo(const TickScenario& s, std::ostream* os)
{
    *os << s.name;
}

// Ticks run on a thread of their own, as the timer runs them; keys are queued on the test
// thread, which plays the capture.
const TickScenario kTickScenarios[] = {
    {"NoHandlerReadsNoQueueAndInjectsNothing", 0,
     {{"AB", {}, {}, ""}, {"C", {}, {}, ""}}, "", "ABC"},
    {"UnsetStatusGivesEachKeyBackOnceInTheTickThatBroughtIt", 1,
     {{"AB", {kUnset}, {"AB"}, "[AB]"}, {"", {kUnset}, {""}, ""}, {"C", {kUnset}, {"C"}, "[C]"}}, "", ""},
    {"ScanAnsweredOneThenThreeIsDropped", 1,
     {{"AB", {1}, {"AB"}, ""}, {"", {3}, {""}, ""}}, "", ""},
    {"ScanAnsweredOneThenNothingIsGivenBackInCaptureOrder", 1,
     {{"AB", {1}, {"AB"}, ""}, {"C", {1}, {"C"}, ""}, {"", {kUnset}, {""}, "[ABC]"}}, "", ""},
    {"StatusTwoKeepsKeysWithheld", 1,
     {{"AB", {2}, {"AB"}, ""}}, "AB", ""},
    {"OneAndTwoMakeThreeAndStopAskingFurtherHandlers", 3,
     {{"AB", {1, 2, kUnset}, {"AB", "AB", "-"}, ""}}, "", ""},
    {"ThreeFromFirstHandlerStopsAtOnce", 2,
     {{"AB", {3, kUnset}, {"AB", "-"}, ""}}, "", ""},
    {"StatusOfEarlierHandlerStaysInTheOr", 2,
     {{"AB", {1, kUnset}, {"AB", "AB"}, ""}, {"", {kUnset, 3}, {"", ""}, ""}}, "", ""},
};

// The scenarios encode the expected statuses. With kUnset, a batch is injected back in the tick
// that brought it. With 1, keys are held until a later unset tick gives them back together. 3
// drops the keys and 2 leaves them in the withheld cache. Statuses from successive handlers are
// ORed, so 1 then 2 makes 3 and later handlers are not asked.
class TickScenarioTest : public ServiceTest, public ::testing::WithParamInterface<TickScenario>
{
};

TEST_P(TickScenarioTest, Run)
{
    const TickScenario& s = GetParam();
    // Each run creates its own queue, and TearDown deinitializes it.
    ASSERT_TRUE(PGlobalKeyEventsQueue::initialize(0));

    std::vector<std::unique_ptr<ScriptedKeyboard>> keyboards;
    // Transposes the scenario: handler h receives t.answers[h] from every tick, in tick order.
    for (std::size_t h = 0; h < s.handlers; ++h) {
        std::vector<int> answers;
        for (const Tick& t : s.ticks)
            answers.push_back(t.answers.at(h));
        // Keyboards are held by unique_ptr so their addresses stay fixed as the vector grows;
        // registered handlers carry a device pointer to them.
        keyboards.emplace_back(new ScriptedKeyboard(answers));
        ASSERT_TRUE(service.registerInputHandler(keyboards.back()->handler()));
    }

    for (std::size_t i = 0; i < s.ticks.size(); ++i) {
        const Tick& t = s.ticks[i];
        SCOPED_TRACE("tick " + std::to_string(i + 1));
        const std::vector<PKeyMSG> captured = keys(t.queued);
        if (!captured.empty())
            PGlobalKeyEventsQueue::addMessages(captured.data(), unsigned(captured.size()));
        for (auto& k : keyboards)
            k->beginTick();
        // Cleared before each tick so injectedChars reports only what this tick gave back.
        testbackend::clearInjected();

        // Runs the tick on its own thread, as the timer does, but joins at once so the checks
        // below see the tick's finished effects.
        std::thread timer([this] { service.commonTimeoutProc(); });
        timer.join();

        for (std::size_t h = 0; h < keyboards.size(); ++h)
            EXPECT_EQ(keyboards[h]->seen.back(), t.seen.at(h)) << "handler " << h + 1;
        EXPECT_EQ(injectedChars(), t.injected);
    }
    // Popping also empties the withheld cache, which TearDown does anyway.
    EXPECT_EQ(chars(service.popMessagesFromCache(PKeyboardIOQueueService::WithheldCache)), s.withheldAfter);
    EXPECT_EQ(chars(PGlobalKeyEventsQueue::popMessages()), s.queuedAfter);
}

INSTANTIATE_TEST_SUITE_P(Ticks, TickScenarioTest, ::testing::ValuesIn(kTickScenarios),
                         [](const ::testing::TestParamInfo<TickScenario>& info) { return std::string(info.param.name); });

// The first handler sees status 0, so the status starts at 0 for the tick. The second sees the 1
// the first wrote, which shows one event carries the status through the handlers in registration
// order.
TEST_F(ServiceTest, LaterHandlerSeesStatusLeftByEarlierOne)
{
    ASSERT_TRUE(PGlobalKeyEventsQueue::initialize(0));
    ScriptedKeyboard first({1}), second({kUnset});
    ASSERT_TRUE(service.registerInputHandler(first.handler()));
    ASSERT_TRUE(service.registerInputHandler(second.handler()));
    first.beginTick();
    second.beginTick();
    PGlobalKeyEventsQueue::addMessage(key('A'));
    service.commonTimeoutProc();
    EXPECT_EQ(first.statusBefore, std::vector<int>{0});
    EXPECT_EQ(second.statusBefore, std::vector<int>{1});
}

TEST_F(ServiceTest, TickEventCarriesTheKeysAndTheServiceIdentity)
{
    ASSERT_TRUE(PGlobalKeyEventsQueue::initialize(0));
    // setParameter returns the previous value, so an Invalid result confirms no alias was set
    // before this test.
    ASSERT_TRUE(service.setParameter(PString("alias"), PVariant("front desk")).type() == PVariant::Invalid);

    ScriptedKeyboard keyboard({1});
    PEvent::Values members;
    int type = 0;
    // Replaces the scripted callback, so the {1} answer is never applied; only the event's type
    // and fields are captured.
    keyboard.setCallback([&](PEvent* event) {
        type = event->type();
        members = event->fieldsValues();
    });
    ASSERT_TRUE(service.registerInputHandler(keyboard.handler()));
    PGlobalKeyEventsQueue::addMessage(key('A'));
    service.commonTimeoutProc();

    EXPECT_EQ(type, 17);
    EXPECT_EQ(charsOf(members.value(PString("keyboard_input"))), "A");
    EXPECT_EQ(members.value(PString("input")).toStdString(), "");
    EXPECT_EQ(members.value(PString("stolen")).toStdString(), "true");
    EXPECT_EQ(members.value(PString("dev_id")).toStdString(), "keyboard");
    EXPECT_EQ(members.value(PString("dev_type")).toStdString(), "keyboard");
    EXPECT_EQ(members.value(PString("dev_state")).toStdString(), "0");
    EXPECT_EQ(members.value(PString("dev_alias")).toStdString(), "front desk");
    EXPECT_FALSE(members.value(PString("dev_hid")).isValid());

    // Clears the alias so the shared singleton does not carry it into later tests.
    service.setParameter(PString("alias"), PVariant());
}

// On the first tick the queue holds 'A' and the pushed keys wait. The second tick finds the queue
// empty and offers XY as a batch of its own. Both are unclaimed, so two separate injections follow
// and the pushed cache ends empty.
TEST_F(ServiceTest, PushedKeysAreOfferedWhenTheQueueBringsNone)
{
    ASSERT_TRUE(PGlobalKeyEventsQueue::initialize(0));
    ScriptedKeyboard keyboard({kUnset, kUnset});
    ASSERT_TRUE(service.registerInputHandler(keyboard.handler()));
    service.pushMessagesToCache(PKeyboardIOQueueService::PushedCache, keys("XY"));

    PGlobalKeyEventsQueue::addMessage(key('A'));
    keyboard.beginTick();
    service.commonTimeoutProc(); // the queue has a key: the pushed ones wait
    keyboard.beginTick();
    service.commonTimeoutProc();

    EXPECT_EQ(keyboard.seen, (std::vector<std::string>{"A", "XY"}));
    EXPECT_EQ(injectedChars(), "[A][XY]");
    EXPECT_TRUE(service.popMessagesFromCache(PKeyboardIOQueueService::PushedCache).empty());
}

// No queue is initialized, yet the pushed keys are still offered.
TEST_F(ServiceTest, PushedKeysAreOfferedWithoutAQueue)
{
    ScriptedKeyboard keyboard({kUnset});
    ASSERT_TRUE(service.registerInputHandler(keyboard.handler()));
    service.pushMessagesToCache(PKeyboardIOQueueService::PushedCache, keys("XY"));
    keyboard.beginTick();
    service.commonTimeoutProc();
    EXPECT_EQ(keyboard.seen.back(), "XY");
}

TEST_F(ServiceTest, HandlersWithoutCallbackAreSkipped)
{
    ASSERT_TRUE(PGlobalKeyEventsQueue::initialize(0));
    ScriptedKeyboard silent({1}), keyboard({kUnset});
    // An empty Callback is skipped, so its scripted 1 is never applied; the next handler's unset
    // status leads to the key being injected.
    silent.setCallback(PIODevice::Callback());
    ASSERT_TRUE(service.registerInputHandler(silent.handler()));
    ASSERT_TRUE(service.registerInputHandler(keyboard.handler()));
    PGlobalKeyEventsQueue::addMessage(key('A'));
    keyboard.beginTick();
    service.commonTimeoutProc();
    EXPECT_EQ(keyboard.seen.back(), "A");
    EXPECT_EQ(injectedChars(), "[A]");
}

// The callback queries the handler list while the tick is walking it; the test expects the call to
// return with the single registered handler.
TEST_F(ServiceTest, HandlerMayReadTheHandlerListDuringItsCall)
{
    ASSERT_TRUE(PGlobalKeyEventsQueue::initialize(0));
    ScriptedKeyboard keyboard({kUnset});
    int count = -1;
    std::uintptr_t first = 0;
    keyboard.setCallback([&](PEvent*) {
        count = service.inputHandlersCount();
        first = service.inputHandler(0).id;
    });
    ASSERT_TRUE(service.registerInputHandler(keyboard.handler()));
    service.commonTimeoutProc();
    EXPECT_EQ(count, 1);
    EXPECT_EQ(first, keyboard.handler().id);
}

// The test expects these rules. An id of 0 is refused, and so is a null device. An id already
// registered is refused even when paired with another device.
TEST_F(ServiceTest, RegistrationRefusesBadAndDuplicateHandlers)
{
    ScriptedKeyboard a({}), b({});
    PKeyboardIOQueueServiceInputHandler noId = a.handler();
    noId.id = 0;
    PKeyboardIOQueueServiceInputHandler noDevice = a.handler();
    noDevice.device = nullptr;
    PKeyboardIOQueueServiceInputHandler sameIdOtherDevice = a.handler();
    sameIdOtherDevice.device = &b;

    EXPECT_FALSE(service.registerInputHandler(noId));
    EXPECT_FALSE(service.registerInputHandler(noDevice));
    EXPECT_TRUE(service.registerInputHandler(a.handler()));
    EXPECT_FALSE(service.registerInputHandler(a.handler()));
    EXPECT_FALSE(service.registerInputHandler(sameIdOtherDevice));
    EXPECT_TRUE(service.registerInputHandler(b.handler()));
    EXPECT_EQ(service.inputHandlersCount(), 2);

    EXPECT_EQ(service.inputHandler(1).device, &b);
    // Index 2 (past a count of 2) and index -1 both give a handler with id 0 and a null device,
    // rather than failing.
    EXPECT_EQ(service.inputHandler(2).id, 0u);
    EXPECT_EQ(service.inputHandler(2).device, nullptr);
    EXPECT_EQ(service.inputHandler(-1).id, 0u);

    EXPECT_TRUE(service.unregisterInputHandler(a.handler().id));
    EXPECT_FALSE(service.unregisterInputHandler(a.handler().id));
    EXPECT_EQ(service.inputHandler(0).device, &b);
}

TEST_F(ServiceTest, KeyboardNamedByHidIsRegisteredWithTheQueue)
{
    ASSERT_TRUE(PGlobalKeyEventsQueue::initialize(0));
    ScriptedKeyboard named({}), unnamed({});
    // Only a keyboard with an HID parameter is expected to register that name with the key-event
    // queue; the unnamed one adds no HID.
    named.setParameter(PString("HID"), PVariant("Scanner XTEST keyboard"));
    ASSERT_TRUE(service.registerInputHandler(named.handler()));
    ASSERT_TRUE(service.registerInputHandler(unnamed.handler()));
    EXPECT_TRUE(PGlobalKeyEventsQueue::isHIDRegistred(PString("Scanner XTEST keyboard")));
    EXPECT_TRUE(PGlobalKeyEventsQueue::hasHIDs());
}

// Without a queue, registration still succeeds and does not create one.
TEST_F(ServiceTest, KeyboardNamedByHidRegistersWithoutQueue)
{
    ScriptedKeyboard named({});
    named.setParameter(PString("HID"), PVariant("Scanner"));
    EXPECT_TRUE(service.registerInputHandler(named.handler()));
    EXPECT_FALSE(PGlobalKeyEventsQueue::isInitialized());
}

TEST_F(ServiceTest, StartAndStopAreCounted)
{
    // The error is pre-filled with code 5 to show that a successful start resets it to 0; a null
    // error pointer is also accepted.
    PError error(5, PString("stale"));
    ASSERT_TRUE(service.start(60000, &error));
    EXPECT_EQ(error.code(), 0);
    EXPECT_TRUE(service.isRunning());
    EXPECT_TRUE(PGlobalKeyEventsQueue::isInitialized());
    ASSERT_TRUE(service.start(60000, nullptr));

    // The first stop leaves the service running and the queue alive; only the stop matching the
    // first start ends both.
    EXPECT_TRUE(service.stop());
    EXPECT_TRUE(service.isRunning());
    EXPECT_TRUE(PGlobalKeyEventsQueue::isInitialized());
    EXPECT_TRUE(service.stop());
    EXPECT_FALSE(service.isRunning());
    EXPECT_FALSE(PGlobalKeyEventsQueue::isInitialized());
}

TEST_F(ServiceTest, ParametersAreRefusedWhileRunning)
{
    const PString name("timeout");
    // setParameter returns the previous value, Invalid when there was none. So setting 50 gives
    // Invalid, and setting 70 then gives 50.
    EXPECT_FALSE(service.setParameter(name, PVariant(50)).isValid());
    EXPECT_EQ(service.setParameter(name, PVariant(70)).toInt(), 50);

    ASSERT_TRUE(service.start(60000));
    // While running, the set is refused with an Invalid result and the stored 70 is kept.
    EXPECT_FALSE(service.setParameter(name, PVariant(90)).isValid());
    EXPECT_EQ(service.parameter(name).toInt(), 70);
    ASSERT_TRUE(service.stop());

    // An empty PVariant returns the old 70, and parameter falls back to the given default for a
    // name never set.
    EXPECT_EQ(service.setParameter(name, PVariant()).toInt(), 70);
    EXPECT_EQ(service.parameter(PString("absent"), PVariant(8192)).toInt(), 8192);
}

// The real timer: keys queued on a capture thread reach the handler on the timer thread
// and, unclaimed, are given back once and in order.
TEST_F(ServiceTest, RunningTimerOffersCapturedKeysAndGivesThemBack)
{
    // The scripted answers are empty and the callback is replaced, so every tick leaves the status
    // unset and all keys should be given back. The counter is atomic because the callback runs on
    // the timer thread.
    ScriptedKeyboard keyboard({});
    std::atomic<int> batches{0};
    keyboard.setCallback([&](PEvent* event) {
        if (!charsOf(event->value(PString("keyboard_input"))).empty())
            ++batches;
    });
    ASSERT_TRUE(service.start(5));
    ASSERT_TRUE(service.registerInputHandler(keyboard.handler()));

    const std::string typed = "KESTRUNE0123456789";
    std::thread capture([&] {
        for (char c : typed) {
            PGlobalKeyEventsQueue::addMessage(key(c));
            // The pauses spread the keys over several ticks, so they arrive in more than one
            // batch.
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    capture.join();

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string given;
    // Polls for up to ten seconds, rebuilding given from every recorded batch each time, and stops
    // once at least as many characters as were typed have come back.
    while (std::chrono::steady_clock::now() < deadline) {
        given.clear();
        for (const auto& batch : testbackend::injected())
            given += chars(batch);
        if (given.size() >= typed.size())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(service.stop());
    EXPECT_GT(batches.load(), 0);
    // Exact equality checks that each key came back once and in capture order, across however many
    // batches.
    EXPECT_EQ(given, typed);
}

TEST_F(ServiceTest, HandlersComeAndGoWhileTheTimerRuns)
{
    // Every keyboard answers 1, which holds its keys. Fifty rounds of registering and
    // unregistering run while the timer ticks. Return values are ignored in the loop; the test
    // only expects the service to stop and no handler to remain.
    ASSERT_TRUE(service.start(1));
    std::vector<std::unique_ptr<ScriptedKeyboard>> keyboards;
    for (int i = 0; i < 4; ++i)
        keyboards.emplace_back(new ScriptedKeyboard({}));
    for (auto& k : keyboards)
        k->setCallback([&](PEvent* event) { event->setValue(PString("acceptStatus"), PVariant(1)); });

    for (int round = 0; round < 50; ++round) {
        for (auto& k : keyboards)
            service.registerInputHandler(k->handler());
        PGlobalKeyEventsQueue::addMessage(key('A'));
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        for (auto& k : keyboards)
            service.unregisterInputHandler(k->handler().id);
    }
    ASSERT_TRUE(service.stop());
    EXPECT_EQ(service.inputHandlersCount(), 0);
}

} // namespace
