// The macOS build's keyboard capture over the Quartz stand-in: the event tap's records, what it
// lets through, the copies of the events, the service's start and stop around the tap, and the
// queued keyboard device with the real timer and in-process queue.

#include <ApplicationServices/ApplicationServices.h>

#include "PEvent.h"
#include "PGlobalKeyEventsQueue.h"
#include "PKeyboard.h"
#include "PKeyboardIOQueueService.h"

#include "QuartzStandIn.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace macos_standin;
using Clock = std::chrono::steady_clock;

const std::uint64_t kMarker = 0x4000000;

KeyEvent keyEvent(std::uint32_t type, std::int64_t keyCode, const std::u16string& text, std::uint64_t flags = 0)
{
    KeyEvent e;
    e.type = type;
    e.keyCode = keyCode;
    e.text = text;
    e.flags = flags;
    return e;
}

KeyEvent down(std::int64_t keyCode, char16_t c)
{
    return keyEvent(kCGEventKeyDown, keyCode, std::u16string(1, c));
}

std::vector<PKeyMSG> recordsOf(PEvent* event)
{
    const PByteArray bytes = event->value(PString("keyboard_input")).toByteArray();
    std::vector<PKeyMSG> records(bytes.size() / sizeof(PKeyMSG));
    if (!records.empty())
        std::memcpy(records.data(), bytes.constData(), records.size() * sizeof(PKeyMSG));
    return records;
}

std::string charsOf(const std::vector<PKeyMSG>& records)
{
    std::string s;
    for (const PKeyMSG& r : records)
        s.push_back(r.ch);
    return s;
}

std::string textOf(const std::vector<KeyEvent>& events)
{
    std::string s;
    for (const KeyEvent& e : events)
        s += e.text.empty() ? '?' : static_cast<char>(e.text[0]);
    return s;
}

// Takes what the tap queued; the test then owns the records' event copies.
std::vector<PKeyMSG> takeQueued()
{
    return PGlobalKeyEventsQueue::popMessages();
}

void release(const std::vector<PKeyMSG>& records)
{
    for (const PKeyMSG& r : records)
        CFRelease(r.event);
}

// A keyboard device that records each tick's batch and answers with a fixed status (none: -1).
class Keyboard
{
public:
    explicit Keyboard(int answer = -1) : answer_(answer)
    {
        device.setCallback([this](PEvent* e) { onTick(e); });
    }

    bool waitForTicks(std::size_t n, int ms = 5000)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return batches_.size() >= n; });
    }
    // Waits for a tick that brought keys; answers them.
    std::string waitForKeys(int ms = 5000)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] {
            for (const std::string& b : batches_)
                if (!b.empty())
                    return true;
            return false;
        });
        for (const std::string& b : batches_)
            if (!b.empty())
                return b;
        return std::string();
    }
    std::vector<std::string> batches() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return batches_;
    }
    std::vector<Clock::time_point> tickTimes() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return times_;
    }
    void setBeforeAnswer(std::function<void()> f)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        beforeAnswer_ = std::move(f);
    }

    PKeyboard device;

private:
    void onTick(PEvent* e)
    {
        std::function<void()> before;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            batches_.push_back(charsOf(recordsOf(e)));
            times_.push_back(Clock::now());
            before = beforeAnswer_;
        }
        if (before)
            before();
        if (answer_ >= 0)
            e->setValue(PString("acceptStatus"), PVariant(answer_));
        changed_.notify_all();
    }

    const int answer_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> batches_;
    std::vector<Clock::time_point> times_;
    std::function<void()> beforeAnswer_;
};

class MacKeyboardCapture : public ::testing::Test
{
protected:
    PKeyboardIOQueueService& service = PKeyboardIOQueueService::getInstance();

    void SetUp() override
    {
        resetQuartz();
        ASSERT_FALSE(service.isRunning());
    }
    void TearDown() override
    {
        EXPECT_FALSE(service.isRunning());
        EXPECT_EQ(0, runLoopSources());
        EXPECT_EQ(0, liveTaps());
        EXPECT_EQ(0, liveEvents());
        resetQuartz();
    }

    // The service alone, with no keyboard: ticks leave the queue to the test.
    void startService()
    {
        PError error;
        ASSERT_TRUE(service.start(60000, &error)) << error.toString().toStdString();
    }
};

// ---- The tap's records ------------------------------------------------------------------

struct RecordCase
{
    const char* what;
    KeyEvent event;
    std::uint32_t flags;
    std::uint8_t keycode;
    char ch;
};

TEST_F(MacKeyboardCapture, TapTurnsKeyEventsIntoRecordsWithACopyOfTheEvent)
{
    const RecordCase cases[] = {
        {"A down", keyEvent(kCGEventKeyDown, 0, u"a"), 1, 0, 'a'},
        {"A up", keyEvent(kCGEventKeyUp, 0, u"a"), 0, 0, 'a'},
        {"Shift-B down", keyEvent(kCGEventKeyDown, 11, u"B", 0x20000), 3, 'B', 'B'},
        {"up with Caps Lock", keyEvent(kCGEventKeyUp, 11, u"B", 0x10000), 2, 'B', 'B'},
        {"up with Option", keyEvent(kCGEventKeyUp, 11, u"b", 0x80000), 4, 'B', 'b'},
        {"up with Control", keyEvent(kCGEventKeyUp, 11, u"\x02", 0x40000), 8, 'B', '\x02'},
        {"up with Command", keyEvent(kCGEventKeyUp, 11, u"b", 0x100000), 128, 'B', 'b'},
        {"all modifiers", keyEvent(kCGEventKeyDown, 11, u"B", 0x1F0000), 1 | 2 | 4 | 8 | 128, 'B', 'B'},
        {"Return", keyEvent(kCGEventKeyDown, 36, u"\r"), 1, 13, '\r'},
        {"digit 6 is key 22", keyEvent(kCGEventKeyDown, 22, u"6"), 1, '6', '6'},
        {"keypad 0", keyEvent(kCGEventKeyDown, 82, u"0"), 1, 176, '0'},
        {"second F1 key", keyEvent(kCGEventKeyDown, 107, u""), 1, 241, 0},
        {"down arrow", keyEvent(kCGEventKeyDown, 125, u""), 1, 175, 0},
        {"unknown key code", keyEvent(kCGEventKeyDown, 200, u"x"), 1, 0, 'x'},
        {"no text", keyEvent(kCGEventKeyDown, 1, u""), 1, 'S', 0},
        {"two-byte character", keyEvent(kCGEventKeyDown, 14, u"\u00e9"), 1, 'E', '\xC3'},
        {"three-byte character", keyEvent(kCGEventKeyDown, 14, u"\u20ac"), 1, 'E', '\xE2'},
        {"surrogate unit", keyEvent(kCGEventKeyDown, 14, u"\xD83D\xDE00"), 1, 'E', 0},
        {"only the first unit counts", keyEvent(kCGEventKeyDown, 14, u"\u00e9a"), 1, 'E', '\xC3'},
    };
    startService();
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.what);
        deliverKeyEvent(c.event);
        const std::vector<PKeyMSG> records = takeQueued();
        ASSERT_EQ(1u, records.size());
        const PKeyMSG& r = records[0];
        EXPECT_EQ(c.flags, r.flags);
        EXPECT_EQ(c.keycode, r.keycode);
        EXPECT_EQ(c.ch, r.ch);
        EXPECT_EQ(0u, r.window);
        EXPECT_EQ(0u, r.threadId);
        EXPECT_EQ(0, r.scancode);
        EXPECT_EQ(0u, r.timestamp);
        ASSERT_NE(nullptr, r.event);
        EXPECT_EQ(c.event.keyCode, CGEventGetIntegerValueField(r.event, kCGKeyboardEventKeycode));
        EXPECT_EQ(c.event.flags, CGEventGetFlags(r.event));
        // The stand-in's own event is gone; the record's copy is the one left.
        EXPECT_EQ(1, liveEvents());
        release(records);
    }
    EXPECT_TRUE(applicationEvents().empty());
    service.stop();
}

TEST_F(MacKeyboardCapture, TapLetsThroughWhatIsNotACapturedKey)
{
    struct PassCase
    {
        const char* what;
        KeyEvent event;
        bool withoutUserInfo;
    };
    const PassCase cases[] = {
        {"no user info", down(0, u'a'), true},
        {"flags changed", keyEvent(kCGEventFlagsChanged, 56, u"", 0x20000), false},
        {"tap disabled by timeout", keyEvent(kCGEventTapDisabledByTimeout, 0, u""), false},
        {"key down posted by the component", keyEvent(kCGEventKeyDown, 0, u"a", kMarker), false},
        {"key up posted by the component", keyEvent(kCGEventKeyUp, 0, u"a", kMarker | 0x20000), false},
    };
    startService();
    for (const PassCase& c : cases) {
        SCOPED_TRACE(c.what);
        resetQuartz();
        if (c.withoutUserInfo)
            deliverKeyEventWithoutUserInfo(c.event);
        else
            deliverKeyEvent(c.event);
        const std::vector<KeyEvent> reached = applicationEvents();
        ASSERT_EQ(1u, reached.size());
        EXPECT_EQ(c.event.type, reached[0].type);
        EXPECT_EQ(c.event.flags, reached[0].flags);
        EXPECT_EQ(c.event.keyCode, reached[0].keyCode);
        EXPECT_TRUE(takeQueued().empty());
        EXPECT_EQ(0, liveEvents());
    }
    service.stop();
}

TEST_F(MacKeyboardCapture, KeysBeyondAFullQueueAreDroppedAndTheirCopiesReleased)
{
    startService();
    for (int i = 0; i < 1030; ++i)
        deliverKeyEvent(down(0, u'a'));
    EXPECT_TRUE(applicationEvents().empty());
    EXPECT_EQ(1024, liveEvents());
    const std::vector<PKeyMSG> records = takeQueued();
    EXPECT_EQ(1024u, records.size());
    release(records);
    service.stop();
}

TEST_F(MacKeyboardCapture, LastStopRemovesTapSourceAndQueuedKeys)
{
    startService();
    EXPECT_EQ(1, runLoopSources());
    startService();
    deliverKeyEvent(down(0, u'a'));
    deliverKeyEvent(down(11, u'b'));
    EXPECT_TRUE(service.stop());
    EXPECT_TRUE(service.isRunning());
    EXPECT_EQ(1, runLoopSources());
    EXPECT_EQ(2, liveEvents());
    EXPECT_TRUE(service.stop());
    EXPECT_FALSE(service.isRunning());
    EXPECT_FALSE(PGlobalKeyEventsQueue::isInitialized());
    EXPECT_EQ(0, runLoopSources());
    EXPECT_EQ(0, liveRunLoopSources());
    // After the last stop keys go to the application again.
    deliverKeyEvent(down(0, u'a'));
    EXPECT_EQ(1u, applicationEvents().size());
}

TEST_F(MacKeyboardCapture, KeysOnAnotherThreadsRunLoopAreNotCaptured)
{
    startService();
    std::thread other([] {
        EXPECT_EQ(0, runLoopSources());
        deliverKeyEvent(down(0, u'a'));
    });
    other.join();
    EXPECT_EQ("a", textOf(applicationEvents()));
    EXPECT_TRUE(takeQueued().empty());
    service.stop();
}

// ---- The queued keyboard device ---------------------------------------------------------

TEST_F(MacKeyboardCapture, OpenFailsCleanlyWhenTheServiceCannotStart)
{
    struct FailCase
    {
        const char* what;
        bool refused;
        int timeout;
        int code;
        const char* text;
    };
    const FailCase cases[] = {
        {"tap refused", true, 75, 200,
         "Fail to connect. On mac keyboard events can be filtered only if app runs on root privilegies."},
        {"timeout 0", false, 0, 1, "Failed to start timer"},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.what);
        setEventTapRefused(c.refused);
        Keyboard k;
        k.device.setParameter(PString("timeout"), PVariant(c.timeout));
        EXPECT_FALSE(k.device.open(0x2001));
        EXPECT_FALSE(k.device.isOpen());
        EXPECT_EQ(c.code, k.device.getLastError().code());
        EXPECT_EQ(c.text, k.device.getLastError().message().toStdString());
        EXPECT_EQ(0, runLoopSources());
        EXPECT_EQ(0, liveTaps());
        EXPECT_FALSE(PGlobalKeyEventsQueue::isInitialized());
        EXPECT_FALSE(service.isRunning());
        EXPECT_EQ(0, service.inputHandlersCount());
        resetQuartz();
    }
}

TEST_F(MacKeyboardCapture, TwoKeyboardsShareOneCaptureUntilTheLastCloses)
{
    auto first = std::make_unique<Keyboard>();
    Keyboard second;
    second.device.setParameter(PString("timeout"), PVariant(500));
    second.device.setParameter(PString("HID"), PVariant("Scanner"));

    ASSERT_TRUE(first->device.open(0x2001));
    EXPECT_EQ(0x2001, service.parameter(PString("flags")).toInt());
    EXPECT_EQ("", service.parameter(PString("timeout")).toPString().toStdString());
    ASSERT_TRUE(first->waitForTicks(4));
    const std::vector<Clock::time_point> times = first->tickTimes();
    // Ticks come every 75 ms by default; a timer never runs early.
    EXPECT_GE(times[3] - times[0], std::chrono::milliseconds(3 * 75 - 5));

    ASSERT_TRUE(second.device.open(0x1));
    EXPECT_TRUE(second.device.isOpen());
    EXPECT_EQ(0x1, second.device.openFlags());
    EXPECT_EQ(0x2001, service.parameter(PString("flags")).toInt());
    EXPECT_EQ("", service.parameter(PString("HID")).toPString().toStdString());
    EXPECT_EQ(1, runLoopSources());
    EXPECT_EQ(2, service.inputHandlersCount());

    deliverKeyEvent(down(0, u'a'));
    EXPECT_EQ("a", first->waitForKeys());
    EXPECT_EQ("a", second.waitForKeys());

    ASSERT_TRUE(first->device.close());
    first.reset();
    EXPECT_TRUE(service.isRunning());
    EXPECT_EQ(1, runLoopSources());
    const std::size_t ticks = second.batches().size();
    EXPECT_TRUE(second.waitForTicks(ticks + 2));

    ASSERT_TRUE(second.device.close());
    EXPECT_FALSE(service.isRunning());
    EXPECT_EQ(0, runLoopSources());
    EXPECT_EQ(0, liveTaps());
    EXPECT_EQ(0, service.inputHandlersCount());
    // Nobody answered for the key: it went back to the application once, marked.
    const std::vector<PostedEvent> posted = postedEvents();
    ASSERT_EQ(1u, posted.size());
    EXPECT_EQ(kMarker, posted[0].event.flags);
    EXPECT_TRUE(posted[0].toThisProcess);
}

TEST_F(MacKeyboardCapture, KeysNobodyTakesArePostedOnceMarkedAndThenPassTheTap)
{
    Keyboard k;
    ASSERT_TRUE(k.device.open(0x2001));
    deliverKeyEvent(keyEvent(kCGEventKeyDown, 11, u"B", 0x20000));
    deliverKeyEvent(down(0, u'a'));
    EXPECT_EQ("Ba", k.waitForKeys());
    ASSERT_TRUE(k.waitForTicks(k.batches().size() + 1));
    const std::vector<PostedEvent> posted = postedEvents();
    ASSERT_EQ(2u, posted.size());
    EXPECT_EQ(kMarker | 0x20000, posted[0].event.flags);
    EXPECT_EQ(u"B", posted[0].event.text);
    EXPECT_EQ(kMarker, posted[1].event.flags);
    EXPECT_EQ(0, liveEvents());

    // The system delivers a posted key again: the tap passes it to the application.
    deliverKeyEvent(posted[0].event);
    EXPECT_EQ("B", textOf(applicationEvents()));
    ASSERT_TRUE(k.device.close());
}

TEST_F(MacKeyboardCapture, ConsumedKeysAreNeitherPostedNorKept)
{
    Keyboard k(3);
    ASSERT_TRUE(k.device.open(0x2001));
    deliverKeyEvent(down(18, u'1'));
    EXPECT_EQ("1", k.waitForKeys());
    ASSERT_TRUE(k.waitForTicks(k.batches().size() + 1));
    EXPECT_TRUE(postedEvents().empty());
    EXPECT_TRUE(applicationEvents().empty());
    EXPECT_EQ(0, liveEvents());
    ASSERT_TRUE(k.device.close());
}

// A scan cut short by the last close: its keys are dropped with their copies, not posted to
// the application by the first tick of a later open.
TEST_F(MacKeyboardCapture, KeysHeldBackAtTheLastCloseAreNeverPostedLater)
{
    {
        Keyboard scanning(1);
        ASSERT_TRUE(scanning.device.open(0x2001));
        deliverKeyEvent(down(0, u'a'));
        EXPECT_EQ("a", scanning.waitForKeys());
        ASSERT_TRUE(scanning.device.close());
    }
    EXPECT_EQ(0, liveEvents());

    Keyboard next;
    ASSERT_TRUE(next.device.open(0x2001));
    ASSERT_TRUE(next.waitForTicks(3));
    ASSERT_TRUE(next.device.close());
    EXPECT_TRUE(postedEvents().empty());
    EXPECT_TRUE(applicationEvents().empty());
}

TEST_F(MacKeyboardCapture, RestartFlagBringsEachKeyAtOnce)
{
    Keyboard k;
    k.device.setParameter(PString("timeout"), PVariant(60000));
    ASSERT_TRUE(k.device.open(0x1000001));
    deliverKeyEvent(down(0, u'a'));
    EXPECT_EQ("a", k.waitForKeys(5000));
    ASSERT_TRUE(k.device.close());
    // The key given back in the tick the restart brought.
    EXPECT_EQ(1u, postedEvents().size());
}

TEST_F(MacKeyboardCapture, ReopeningAnOpenKeyboardClosesItAndReleasesTheCapture)
{
    Keyboard k;
    ASSERT_TRUE(k.device.open(0x2001));
    EXPECT_FALSE(k.device.open(0x2001));
    EXPECT_EQ(2, k.device.getLastError().code());
    EXPECT_EQ("Failed to register keyboard device", k.device.getLastError().message().toStdString());
    EXPECT_FALSE(k.device.isOpen());
    EXPECT_FALSE(service.isRunning());
    EXPECT_EQ(0, service.inputHandlersCount());
}

TEST_F(MacKeyboardCapture, ListsNoKeyboardsAndDestroyingAnOpenOneReleasesTheCapture)
{
    EXPECT_TRUE(PKeyboard::availibleDevices().empty());
    auto k = std::make_unique<Keyboard>();
    ASSERT_TRUE(k->device.open(0x2001));
    k.reset();
    EXPECT_FALSE(service.isRunning());
    EXPECT_EQ(0, service.inputHandlersCount());
}

// A keyboard closed while a tick is calling it is not called any more once close answers.
TEST_F(MacKeyboardCapture, CloseWaitsForATickStillCallingTheKeyboard)
{
    Keyboard stays;
    ASSERT_TRUE(stays.device.open(0x2001));
    auto leaves = std::make_unique<Keyboard>();
    std::atomic<bool> inside{false};
    std::atomic<bool> finished{false};
    leaves->setBeforeAnswer([&] {
        if (inside.exchange(true))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        finished = true;
    });
    ASSERT_TRUE(leaves->device.open(0x2001));
    while (!inside)
        std::this_thread::yield();
    ASSERT_TRUE(leaves->device.close());
    EXPECT_TRUE(finished);
    leaves.reset();
    ASSERT_TRUE(stays.waitForTicks(stays.batches().size() + 2));
    ASSERT_TRUE(stays.device.close());
}

} // namespace
