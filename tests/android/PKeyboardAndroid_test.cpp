// The Android keyboard queue service: key-record texts in both directions, and the service with
// the application's keyboard peer (tests/android/java/com/brasq/piodevice/PKeyboard.java).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BridgeFixture.h"
#include "PEvent.h"
#include "PKeyboard.h"
#include "PKeyboardIOQueueService.h"
#include "PKeyboardIOQueueService_p_android.h"

namespace {

const char* const kPeer = "com.brasq.piodevice.PKeyboard";

// Every field of a record, for readable comparisons.
std::string describe(const PKeyMSG& k)
{
    std::ostringstream out;
    // The char is printed through signed char, so a byte such as '\xD0' shows as a negative number
    // on every platform instead of a raw byte that would garble the failure text.
    out << "window " << k.window << " thread " << k.threadId << " flags " << k.flags << " keycode " << int(k.keycode)
        << " repeat " << int(k.repeatCount) << " scancode " << int(k.scancode) << " time " << k.timestamp << " ch "
        << int(static_cast<signed char>(k.ch)) << " android " << k.android.keyCode << " " << k.android.field5 << " "
        << k.android.field6 << " " << k.android.field7 << " " << k.android.field8 << " " << k.android.field9 << " "
        << k.android.field11 << " " << k.android.field12;
    return out.str();
}

// Comparing vectors of these strings instead of the records makes gtest print every field of each
// key that differs.
std::vector<std::string> describe(const std::vector<PKeyMSG>& keys)
{
    std::vector<std::string> result;
    for (const PKeyMSG& k : keys)
        result.push_back(describe(k));
    return result;
}

// A record with the fields most cases set; the rest 0.
PKeyMSG key(std::int32_t androidKeyCode, std::uint8_t keycode, std::uint32_t flags, char ch)
{
    // Value-initialised, so scancode, repeatCount, timestamp and every android field but keyCode
    // start at 0, as the parser is expected to leave them when a text omits their parts.
    PKeyMSG k{};
    k.android.keyCode = androidKeyCode;
    k.keycode = keycode;
    k.flags = flags;
    k.ch = ch;
    return k;
}

// An extra record for a key's further character byte.
PKeyMSG extra(std::uint32_t flags, char ch)
{
    // keyCode and keycode stay 0 while repeatCount is 1; these are what tell an extra byte record
    // apart from its key in the expectations.
    PKeyMSG k{};
    k.flags = flags;
    k.repeatCount = 1;
    k.ch = ch;
    return k;
}

// The record the twelve-part text "29:1:YQ==:30:5:6:7:8:9:1:5:7" must yield: after the data, the
// parts go to scancode, field5 to field9, repeatCount, field11 and field12 in that order.
PKeyMSG everyField()
{
    PKeyMSG k = key(29, 65, 1, 'a');
    k.scancode = 30;
    k.android.field5 = 5;
    k.android.field6 = 6;
    k.android.field7 = 7;
    k.android.field8 = 8;
    k.android.field9 = 9;
    k.repeatCount = 1;
    k.android.field11 = 5;
    // The twelfth part fills both timestamp and field12.
    k.timestamp = k.android.field12 = 7;
    return k;
}

std::vector<PKeyMSG> parse(const std::string& text)
{
    // Source 0 and a default handler, so skip reasons are not collected here.
    return rawInputToStandart(PString(text), 0, PDebugMessageHandler());
}

} // namespace

TEST(AndroidKeyRecords, TextsBecomeRecordsInOrder)
{
    // Parts 300 and 258 do not fit the 8-bit scancode and repeatCount: only 300 - 256 = 44 and 258
    // - 256 = 2 survive.
    PKeyMSG truncated = key(29, 65, 1, 0);
    truncated.scancode = 44;    // 300, low 8 bits
    truncated.repeatCount = 2;  // 258, low 8 bits
    // The largest 64-bit value and a time above 32 bits must pass through unchanged.
    PKeyMSG huge = key(66, 13, 1, 0);
    huge.android.field11 = 18446744073709551615ull;
    huge.timestamp = huge.android.field12 = 9000000000ull;
    // Parts are Android code, flags and data. A record with data but code 0 stays, "0:1" and a
    // lone "66" are dropped, a listed code without data stays with ch 0, and each further data
    // byte becomes an extra record.
    const struct {
        const char* text;
        std::vector<PKeyMSG> expected;
    } cases[] = {
        {"29:1:YQ==;", {key(29, 65, 1, 'a')}},
        {"0:1:YWI=", {key(0, 0, 1, 'a'), extra(1, 'b')}},
        {"0:1", {}},
        {"66", {}},
        {"66:1", {key(66, 13, 1, 0)}},
        {"", {}},
        {";;", {}},
        {"29:1:YQ==:30:5:6:7:8:9:1:5:7", {everyField()}},
        {"29:1::300:0:0:0:0:0:258", {truncated}},
        {"66:1::0:0:0:0:0:0:0:18446744073709551615:9000000000", {huge}},
        {"29:1:YQ==;30:0:Yg==;66:1:DQ==;", {key(29, 65, 1, 'a'), key(30, 66, 0, 'b'), key(66, 13, 1, '\r')}},
        // A key of a character outside ASCII: every UTF-8 byte of it, the first in the key itself.
        {"0:1:0Kk=", {key(0, 0, 1, '\xD0'), extra(1, '\xA9')}},
        // The ends of the table's ranges, and a code it does not list.
        {"7:1;16:1;54:1;131:1;163:1", {key(7, 48, 1, 0), key(16, 57, 1, 0), key(54, 90, 1, 0), key(131, 241, 1, 0), key(163, 41, 1, 0)}},
        {"19:1:YQ==", {key(19, 0, 1, 'a')}},
        {"19:1", {}},
    };
    // The text goes into the failure message, so a failing case names itself.
    for (const auto& c : cases)
        EXPECT_EQ(describe(c.expected), describe(parse(c.text))) << c.text;
}

TEST(AndroidKeyRecords, SkippedRecordsAreExplainedInTheDebugLines)
{
    std::vector<std::string> lines;
    // The handler receives every debug line of the parse, in order.
    const PDebugMessageHandler handler = [&lines](const DebugMessageContext&, const std::string& text) {
        lines.push_back(text);
    };
    // Only "0:1:YQ==" survives: "66" has one part, "0:1" has neither a listed code nor data, and
    // the last record keeps its data despite the zero code.
    EXPECT_EQ(1u, rawInputToStandart(PString("66;0:1;0:1:YQ=="), 0, handler).size());
    // The whole input is echoed first; "0:1" then logs two lines, "zero keycode" and why it is
    // dropped, while the kept record logs only "zero keycode".
    const std::vector<std::string> expected{"66;0:1;0:1:YQ==", "bad parts count", "zero keycode",
                                            "no keycode or data found", "zero keycode"};
    EXPECT_EQ(expected, lines);
}

TEST(AndroidKeyRecords, ReinjectionTextCarriesKeysWithBothCodes)
{
    // '\xC8' and scancode -3 check that negative bytes are written as signed decimals, -56 and -3.
    PKeyMSG negative = key(29, 65, 1, '\xC8');
    negative.scancode = -3;
    PKeyMSG wide = key(30, 66, 0, 'b');
    // field11 is written as two 32-bit halves, low then high: 0x100000002 gives "2:1", and
    // everyField's 5 gives "5:0".
    wide.android.field11 = 0x100000002ull;
    // Reinjection parts are Android code, flags, ch as a decimal, scancode, field5 to field9,
    // repeatCount and the two halves of field11; field12 and timestamp are not written.
    const struct {
        std::vector<PKeyMSG> keys;
        const char* expected;
    } cases[] = {
        {{everyField()}, "29:1:97:30:5:6:7:8:9:1:5:0;"},
        {{}, ""},
        // Extra character records, unlisted keys and keys without an Android code stay out.
        {{key(0, 0, 1, 'a'), extra(1, 'b'), key(19, 0, 1, 'a'), key(0, 65, 1, 'a'), key(66, 13, 1, 0)},
         "66:1:0:0:0:0:0:0:0:0:0:0;"},
        {{negative, wide}, "29:1:-56:-3:0:0:0:0:0:0:0:0;30:0:98:0:0:0:0:0:0:0:2:1;"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, reinjectionText(c.keys).toStdString());
}

TEST(AndroidKeyRecords, ReinjectionReadsBackAsTheSameKey)
{
    // Parse puts 7 into field12, which reinjection does not carry, so the text ends in "5:0",
    // field11's halves, not in 7.
    const std::vector<PKeyMSG> keys = parse("29:1:YQ==:30:5:6:7:8:9:1:5:7;");
    EXPECT_EQ("29:1:97:30:5:6:7:8:9:1:5:0;", reinjectionText(keys).toStdString());
}

namespace {

// The service is the library's one object: each test starts from a stopped service without
// parameters and leaves it so.
void resetService()
{
    // The same object the fixture member and the keyboards use, so anything left here would reach
    // the next test.
    PKeyboardIOQueueService& service = PKeyboardIOQueueService::getInstance();
    // Starts are counted and one stop may leave the service running; stopping until isRunning is
    // false undoes any number of starts.
    while (service.isRunning())
        service.stop();
    // An empty PVariant unsets each parameter, so the next start opens with kDefaultOpen.
    for (const char* name : {"flags", "timeout", "ignore_state", "key_events_mask", "gs1symbolkey", "HID"})
        service.setParameter(PString(name), PVariant());
    // Both caches are emptied so keys held from an earlier test cannot be counted by the next one.
    service.popMessagesFromCache(PKeyboardIOQueueService::PushedCache);
    service.popMessagesFromCache(PKeyboardIOQueueService::WithheldCache);
}

// The handle the latest peer was made with, from its record "new activity <handle>".
std::string handleIn(const std::string& calls)
{
    const std::string made = "new activity ";
    // rfind picks the latest "new activity" when one batch of calls holds several peers.
    const std::size_t at = calls.rfind(made);
    if (at == std::string::npos)
        return std::string();
    const std::size_t start = at + made.size();
    // With no newline after the handle, find gives npos, and npos - start still takes the rest of
    // the text.
    return calls.substr(start, calls.find('\n', start) - start);
}

// The open call when no parameter is set and start is given 75.
const char* const kDefaultOpen = "open timeout=75;ignore_state=0;gs1symbolkey=0000008a;key_events_mask=2;";

void send(const char* records)
{
    // Unlike sendWithHandle below, this passes no handle; the peer forwards the records to the
    // service itself.
    jvm::callStaticVoid(kPeer, "send", "(Ljava/lang/String;)V", jvm::string(records));
}

} // namespace

class AndroidKeyboardService : public ConnectedBridge
{
protected:
    void SetUp() override
    {
        ConnectedBridge::SetUp();
        resetService();
        // The peer accepts open unless a test says otherwise; takeCalls drops calls left by the
        // reset or the bridge set-up so each test sees only its own.
        jvm::callStaticVoid(kPeer, "setOpenAnswer", "(Z)V", jint(JNI_TRUE));
        jvm::takeCalls(kPeer);
    }

    void TearDown() override
    {
        resetService();
        ConnectedBridge::TearDown();
    }

    // The peer's calls until one holds the text, for at most two seconds.
    std::string callsUntil(const std::string& text)
    {
        // The calls may come from another thread, so one take can miss them.
        std::string calls;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        // Polls every 5 ms for at most two seconds and returns what it has even if the text never
        // came, so the caller's comparison shows what did arrive.
        while (calls.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            const std::string more = jvm::takeCalls(kPeer);
            if (!more.empty())
                calls += (calls.empty() ? "" : "\n") + more;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return calls;
    }

    PKeyboardIOQueueService& service = PKeyboardIOQueueService::getInstance();
};

TEST_F(AndroidKeyboardService, FirstStartBuildsAndOpensThePeerLastStopClosesIt)
{
    PError error;
    // Only the first of the two starts builds and opens a peer: the calls hold one "new activity"
    // and one open.
    ASSERT_TRUE(service.start(75, &error)) << describe(error);
    ASSERT_TRUE(service.start(75, &error));
    std::string calls = jvm::takeCalls(kPeer);
    const std::string first = handleIn(calls);
    EXPECT_EQ("new activity " + first + "\n" + kDefaultOpen, calls);
    // The handle must not be 0, the value ForwardedKeys uses for no peer.
    EXPECT_NE("0", first);
    // The first stop only lowers the count: no close goes out and the service keeps running.
    EXPECT_TRUE(service.stop());
    EXPECT_EQ("", jvm::takeCalls(kPeer));
    EXPECT_TRUE(service.isRunning());
    EXPECT_TRUE(service.stop());
    EXPECT_EQ("close", jvm::takeCalls(kPeer));
    EXPECT_FALSE(service.isRunning());
    // The next start builds a peer of its own, with a handle of its own.
    ASSERT_TRUE(service.start(75, &error));
    calls = jvm::takeCalls(kPeer);
    EXPECT_EQ("new activity " + handleIn(calls) + "\n" + kDefaultOpen, calls);
    EXPECT_NE(first, handleIn(calls));
}

TEST_F(AndroidKeyboardService, OpenStringFollowsTheServiceParameters)
{
    // The timeout parameter wins over start's 75, a bool ignore_state is written as 1 or 0, and
    // empty strings count as unset.
    const struct {
        std::vector<std::pair<const char*, PVariant>> parameters;
        const char* expected;
    } cases[] = {
        {{}, kDefaultOpen},
        // A keyboard hands on its unset parameters as empty ones.
        {{{"timeout", PVariant(PString())}, {"ignore_state", PVariant(PString())}, {"key_events_mask", PVariant(PString())}},
         kDefaultOpen},
        {{{"timeout", PVariant(30)}, {"ignore_state", PVariant(true)}, {"key_events_mask", PVariant(255)}},
         "open timeout=30;ignore_state=1;gs1symbolkey=0000008a;key_events_mask=255;"},
        {{{"gs1symbolkey", PVariant("0000001d")}, {"ignore_state", PVariant(false)}},
         "open timeout=75;ignore_state=0;gs1symbolkey=0000001d;key_events_mask=2;"},
    };
    for (const auto& c : cases) {
        // Reset per case, since parameters from one case would otherwise carry into the next.
        resetService();
        for (const auto& p : c.parameters)
            service.setParameter(PString(p.first), p.second);
        ASSERT_TRUE(service.start(75));
        const std::string calls = jvm::takeCalls(kPeer);
        // Skips the "new activity" line, whose handle changes from run to run.
        EXPECT_EQ(c.expected, calls.substr(calls.find('\n') + 1));
        service.stop();
        // Drained so this case's close is not read by the next case.
        jvm::takeCalls(kPeer);
    }
}

TEST_F(AndroidKeyboardService, StopWithoutStartLeavesTheCountAtZero)
{
    // A stop on a stopped service returns true and does not push the count below zero, so one
    // later start runs it and one stop closes it.
    EXPECT_TRUE(service.stop());
    ASSERT_TRUE(service.start(75));
    EXPECT_TRUE(service.isRunning());
    service.stop();
    EXPECT_FALSE(service.isRunning());
    const std::string calls = jvm::takeCalls(kPeer);
    EXPECT_EQ("new activity " + handleIn(calls) + "\n" + kDefaultOpen + "\nclose", calls);
}

TEST_F(AndroidKeyboardService, RefusingPeerLeavesNothingRunning)
{
    // The refusal is set before start, so the open call gets false.
    jvm::callStaticVoid(kPeer, "setOpenAnswer", "(Z)V", jint(JNI_FALSE));
    PError error;
    EXPECT_FALSE(service.start(75, &error));
    EXPECT_EQ("2 Failed to open keyboard", describe(error));
    EXPECT_FALSE(service.isRunning());
    std::string calls = jvm::takeCalls(kPeer);
    // The refused start sends no close call.
    EXPECT_EQ("new activity " + handleIn(calls) + "\n" + kDefaultOpen, calls);
    // The refused peer is gone: the next start builds another.
    jvm::callStaticVoid(kPeer, "setOpenAnswer", "(Z)V", jint(JNI_TRUE));
    EXPECT_TRUE(service.start(75, &error));
    calls = jvm::takeCalls(kPeer);
    EXPECT_EQ("new activity " + handleIn(calls) + "\n" + kDefaultOpen, calls);
}

TEST_F(AndroidKeyboardService, InjectHandsTheKeysToThePeerOnlyWhileRunning)
{
    // Two keys: the full 29 key and a code-0 key that keeps its data.
    const std::vector<PKeyMSG> keys = parse("29:1:YQ==:30:5:6:7:8:9:1:5:7;0:1:Yg==");
    // Before start inject hands nothing on and returns 0.
    EXPECT_EQ(0u, service.inject(keys, 0, nullptr));
    ASSERT_TRUE(service.start(75));
    jvm::takeCalls(kPeer);
    EXPECT_EQ(0u, service.inject({}, 0, nullptr));
    EXPECT_EQ("", jvm::takeCalls(kPeer));
    // Returns 2, the number of keys given, although the text carries only the 29 key: the code-0
    // key is left out of reinjection.
    EXPECT_EQ(2u, service.inject(keys, 7, nullptr));
    EXPECT_EQ("reinjectStored 29:1:97:30:5:6:7:8:9:1:5:0;", jvm::takeCalls(kPeer));
    service.stop();
    jvm::takeCalls(kPeer);
    EXPECT_EQ(0u, service.inject(keys, 0, nullptr));
    EXPECT_EQ("", jvm::takeCalls(kPeer));
}

TEST_F(AndroidKeyboardService, ForwardedKeysWaitInThePushedCacheForTheOpenPeersHandleOnly)
{
    // Each case opens a fresh run, then the peer forwards two keys under the chosen handle.
    enum Sender { OpenPeer, NoPeer, UnknownPeer, PeerOfTheRunBefore, PeerStopped };
    const struct {
        Sender sender;
        const char* name;
        std::size_t expected;
    } cases[] = {
        {OpenPeer, "the open peer", 2},
        {NoPeer, "handle 0", 0},
        {UnknownPeer, "a handle never given", 0},
        // The service stopped and started again: a late delivery of the first peer.
        {PeerOfTheRunBefore, "the peer of the run before", 0},
        {PeerStopped, "the peer of a stopped service", 0},
    };
    for (const auto& c : cases) {
        resetService();
        ASSERT_TRUE(service.start(75));
        const long long open = std::stoll(handleIn(jvm::takeCalls(kPeer)));
        long long handle = open;
        if (c.sender == NoPeer)
            handle = 0;
        if (c.sender == UnknownPeer)
            handle = open + 1000;
        if (c.sender == PeerOfTheRunBefore || c.sender == PeerStopped)
            service.stop();
        if (c.sender == PeerOfTheRunBefore) {
            ASSERT_TRUE(service.start(75));
            jvm::takeCalls(kPeer);
        }
        // No keyboard is registered, so no tick takes the keys.
        jvm::callStaticVoid(kPeer, "sendWithHandle", "(JLjava/lang/String;)V", jlong(handle),
                            jvm::string("29:1:YQ==;30:1:Yg==;"));
        // Only the open peer's handle puts its two keys into the pushed cache.
        EXPECT_EQ(c.expected, service.popMessagesFromCache(PKeyboardIOQueueService::PushedCache).size()) << c.name;
    }
}

TEST_F(AndroidKeyboardService, UnclaimedKeysGoBackFromTheTimerThreadWhichLeavesNoJavaThread)
{
    // Counted first to show that the timer thread does not stay attached to the JVM after close.
    const int threadsBefore = jvm::javaThreadCount();
    std::vector<std::size_t> batches;
    std::mutex mutex;
    PKeyboard keyboard;
    // A 10 ms timeout makes ticks come fast; the open call carries it as timeout=10.
    keyboard.setParameter(PString("timeout"), PVariant(10));
    keyboard.setCallback([&](PEvent* event) {
        // keyboard_input holds raw PKeyMSG records, so its size over sizeof(PKeyMSG) is the key
        // count; ticks without keys are skipped.
        const std::size_t n = event->value(PString("keyboard_input")).toByteArray().size() / sizeof(PKeyMSG);
        if (n == 0)
            return;
        // The callback runs on the timer thread while the test thread reads batches.
        std::lock_guard<std::mutex> lock(mutex);
        batches.push_back(n);
    });
    ASSERT_TRUE(keyboard.open(1)) << describe(keyboard.getLastError());
    const std::string opened = jvm::takeCalls(kPeer);
    EXPECT_EQ("new activity " + handleIn(opened) + "\nopen timeout=10;ignore_state=0;gs1symbolkey=0000008a;key_events_mask=2;",
              opened);
    send("29:1:YQ==;30:1:Yg==;");
    // The callback leaves the keys, and one reinjectStored carries both back, ch as 97 and 98 and
    // every later part 0 since the sent records had only three parts.
    const std::string calls = callsUntil("reinjectStored");
    EXPECT_EQ("reinjectStored 29:1:97:0:0:0:0:0:0:0:0:0;30:1:98:0:0:0:0:0:0:0:0:0;", calls);
    keyboard.close();
    EXPECT_EQ("close", jvm::takeCalls(kPeer));
    {
        std::lock_guard<std::mutex> lock(mutex);
        // One batch of two: the keys reach the callback once, not again on later ticks.
        EXPECT_EQ(std::vector<std::size_t>{2}, batches);
    }
    EXPECT_EQ(threadsBefore, jvm::javaThreadCount());
}

// Keys the peer forwards before or during the last stop belong to the keyboard that closed:
// the next keyboard gets none of them, neither as its scan nor back through the peer.
TEST_F(AndroidKeyboardService, KeysAStoppedServiceHeldNeverReachTheNextKeyboard)
{
    // The stop runs either after the delivery returned or inside it, from the debug handler.
    for (const bool duringStop : {false, true}) {
        SCOPED_TRACE(duringStop ? "forwarded while the last stop runs" : "forwarded before the last stop");
        resetService();
        ASSERT_TRUE(service.start(75));
        if (duringStop) {
            // The entry has seen the service running and parsed the keys when the stop comes.
            bool stopped = false;
            service.setDebugMessageHandler([&](const DebugMessageContext&, const std::string& text) {
                // stopped keeps the handler from stopping again when the stop logs lines of its
                // own.
                if (!stopped && text.find("Standart keyevents") != std::string::npos) {
                    stopped = true;
                    service.stop();
                }
            });
        }
        send("29:1:YQ==;");
        if (!duringStop)
            service.stop();
        ASSERT_FALSE(service.isRunning());
        // Cleared before the next keyboard logs, since the handler captures locals of this loop
        // pass.
        service.setDebugMessageHandler(PDebugMessageHandler());
        jvm::takeCalls(kPeer);

        std::mutex mutex;
        int ticks = 0;
        std::size_t keys = 0;
        PKeyboard keyboard;
        keyboard.setParameter(PString("timeout"), PVariant(10));
        keyboard.setCallback([&](PEvent* event) {
            std::lock_guard<std::mutex> lock(mutex);
            ++ticks;
            keys += event->value(PString("keyboard_input")).toByteArray().size() / sizeof(PKeyMSG);
        });
        ASSERT_TRUE(keyboard.open(1)) << describe(keyboard.getLastError());
        // Waits for three ticks, or five seconds; ticks is read under the mutex because the
        // callback writes it on another thread.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (ticks >= 3 || std::chrono::steady_clock::now() > deadline)
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        keyboard.close();
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_GE(ticks, 3);
        // No tick brought a key, and the new peer got no reinjectStored.
        EXPECT_EQ(0u, keys);
        EXPECT_EQ(std::string::npos, jvm::takeCalls(kPeer).find("reinjectStored"));
    }
}

// A delivery that saw the service running, and the peer open, when the last stop and the next
// start both run belongs to the run that ended: its keys never land in the next one.
TEST_F(AndroidKeyboardService, ADeliveryOverlappingTheLastStopAndTheNextStartStaysOutOfTheNextRun)
{
    // With ownThread the handler stops and starts on the delivering thread; otherwise the peer
    // delivers on its own thread and the handler blocks it until the test thread has stopped and
    // started.
    for (const bool ownThread : {false, true}) {
        SCOPED_TRACE(ownThread ? "stop and start on the delivering thread" : "stop and start on another thread");
        resetService();
        ASSERT_TRUE(service.start(75));
        // The first run's handle, passed so the delivery names the peer open when it begins.
        const jlong first = std::stoll(handleIn(jvm::takeCalls(kPeer)));

        std::mutex mutex;
        std::condition_variable changed;
        bool held = false;
        bool released = false;
        // The entry has checked the handle and parsed the keys when the stop comes.
        service.setDebugMessageHandler([&](const DebugMessageContext&, const std::string& text) {
            if (text.find("Standart keyevents") == std::string::npos)
                return;
            if (ownThread) {
                service.stop();
                service.start(75);
                return;
            }
            std::unique_lock<std::mutex> lock(mutex);
            held = true;
            changed.notify_all();
            // Waits at most ten seconds, so a stuck run fails instead of hanging.
            changed.wait_for(lock, std::chrono::seconds(10), [&] { return released; });
        });
        if (ownThread) {
            jvm::callStaticVoid(kPeer, "sendWithHandle", "(JLjava/lang/String;)V", first, jvm::string("29:1:YQ==;"));
        } else {
            jvm::callStaticVoid(kPeer, "sendInBackground", "(JLjava/lang/String;)V", first, jvm::string("29:1:YQ==;"));
            {
                std::unique_lock<std::mutex> lock(mutex);
                // Ensures the delivery has checked the handle and parsed the keys before the stop.
                EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return held; }));
            }
            service.stop();
            EXPECT_TRUE(service.start(75));
            {
                std::lock_guard<std::mutex> lock(mutex);
                released = true;
            }
            changed.notify_all();
            // Waits for the peer's background thread, so its delivery is complete before the cache
            // is checked.
            jvm::callStaticVoid(kPeer, "joinSender", "()V");
        }
        service.setDebugMessageHandler(PDebugMessageHandler());
        ASSERT_TRUE(service.isRunning());
        // The restart built a peer with a new handle.
        EXPECT_NE(std::to_string(first), handleIn(jvm::takeCalls(kPeer)));
        // No keyboard is registered, so no tick takes the keys.
        EXPECT_EQ(0u, service.popMessagesFromCache(PKeyboardIOQueueService::PushedCache).size());
    }
}

class AndroidKeyboardWithoutBridge : public testing::Test
{
protected:
    void SetUp() override
    {
        resetService();
        // No ConnectedBridge here, so JNI is not connected.
        jvm::takeCalls(kPeer);
    }
    void TearDown() override { resetService(); }
};

TEST_F(AndroidKeyboardWithoutBridge, KeyboardCannotOpenAndNoPeerIsBuilt)
{
    PError error;
    EXPECT_FALSE(PKeyboardIOQueueService::getInstance().start(75, &error));
    // start fails before building a peer, so no call reaches the peer.
    EXPECT_EQ("2 JNI not connected", describe(error));
    PKeyboard keyboard;
    EXPECT_FALSE(keyboard.open(1));
    EXPECT_FALSE(keyboard.isOpen());
    EXPECT_EQ("2 JNI not connected", describe(keyboard.getLastError()));
    EXPECT_FALSE(PKeyboardIOQueueService::getInstance().isRunning());
    // The failed open leaves no input handler registered.
    EXPECT_EQ(0, PKeyboardIOQueueService::getInstance().inputHandlersCount());
    EXPECT_EQ("", jvm::takeCalls(kPeer));
    EXPECT_TRUE(PKeyboard::availibleDevices().empty());
}
