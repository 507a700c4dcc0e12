/*
 * Checks PTimer runs, moves and shots. A run is made by start(interval, flags, count) or restart,
 * with stop and the stored settings. A shot is made by the static shot(callback, interval, count,
 * flags), whose argument order differs from start, and cancelShots ends all shots. CallLog records
 * each call's time under a mutex and lets a test wait for a number of calls. Gate holds a callback
 * until the test opens it, and waitIdle polls isRunning until a run ends. Objects that a callback
 * captures are declared before the timer, or kept alive until cancelShots returns, so the callback
 * never reaches a destroyed object.
 */
#include "PTimer.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

// Timing asserts only give lower bounds where the behaviour is "not before", and generous
// upper bounds elsewhere: the tests also run under ThreadSanitizer on a shared machine.

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

long long msSince(Clock::time_point t0, Clock::time_point t)
{
    // The result is truncated to whole milliseconds, which is why the lower bounds below allow
    // some slack, such as 90 for a 100 ms interval.
    return std::chrono::duration_cast<std::chrono::milliseconds>(t - t0).count();
}

// Records the time of every call; tests wait for a number of calls with a deadline.
class CallLog {
public:
    // The lambda captures this, so the CallLog must outlive every timer or shot that holds the
    // callback.
    std::function<void()> callback()
    {
        return [this] {
            std::lock_guard<std::mutex> lock(mutex);
            times.push_back(Clock::now());
            // notify_all under the lock wakes any waitFor, which then checks the count again.
            cond.notify_all();
        };
    }

    bool waitFor(size_t n, std::chrono::milliseconds limit = 5000ms)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate form returns true as soon as n calls are recorded, and false only if the
        // limit passes first.
        return cond.wait_for(lock, limit, [&] { return times.size() >= n; });
    }

    size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return times.size();
    }

    std::vector<Clock::time_point> snapshot()
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Returns a copy, so a test can index the times while callbacks still append.
        return times;
    }

private:
    std::mutex mutex;
    std::condition_variable cond;
    std::vector<Clock::time_point> times;
};

// Polls every 5 ms; answers false if the timer is still running once the limit has passed.
bool waitIdle(PTimer const& timer, std::chrono::milliseconds limit = 5000ms)
{
    auto const end = Clock::now() + limit;
    while (timer.isRunning()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A one-shot gate a callback can block on.
class Gate {
public:
    void open()
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The flag stays set, so any wait that starts after open returns at once.
        opened = true;
        cond.notify_all();
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        cond.wait(lock, [&] { return opened; });
    }
    // False when the gate stayed shut for the whole time.
    bool waitFor(std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cond.wait_for(lock, limit, [&] { return opened; });
    }

private:
    std::mutex mutex;
    std::condition_variable cond;
    bool opened = false;
};

} // namespace

TEST(PTimerRun, CallsCountTimesIntervalApartThenGoesIdle)
{
    CallLog log;
    // With count 3 and flags 0, the first call comes one interval after start, 100 ms, and the
    // next two follow 100 ms apart.
    PTimer timer(log.callback());
    auto const t0 = Clock::now();
    ASSERT_TRUE(timer.start(100, 0, 3));
    EXPECT_TRUE(timer.isRunning());
    ASSERT_TRUE(waitIdle(timer));
    auto times = log.snapshot();
    ASSERT_EQ(times.size(), 3u);
    EXPECT_GE(msSince(t0, times[0]), 90);
    EXPECT_GE(msSince(times[0], times[1]), 90);
    EXPECT_GE(msSince(times[1], times[2]), 90);
    // The generous upper bound only proves the run ended.
    EXPECT_LT(msSince(t0, times[2]), 10000);
}

// "At once" is checked against a long interval: the call must come well before it.
TEST(PTimerRun, FlagOneCallsAtOnce)
{
    CallLog log;
    PTimer timer(log.callback());
    // With a 5000 ms interval, a call within 2500 ms can only be the immediate one that flag 1
    // asks for.
    ASSERT_TRUE(timer.start(5000, 1, 3));
    EXPECT_TRUE(log.waitFor(1, 2500ms));
    timer.stop();
    // Stopping right after the first call must prevent the other two.
    EXPECT_EQ(log.count(), 1u);
    EXPECT_EQ(timer.flags(), 1u);
}

TEST(PTimerRun, FlagOneCallCountsAsOneOfTheRun)
{
    CallLog log;
    PTimer timer(log.callback());
    // With flag 1 and count 3, the calls come at 0, 100 and 200 ms: the immediate call is the
    // first of the three, and a full interval follows it.
    ASSERT_TRUE(timer.start(100, 1, 3));
    ASSERT_TRUE(waitIdle(timer));
    auto times = log.snapshot();
    ASSERT_EQ(times.size(), 3u);
    EXPECT_GE(msSince(times[0], times[1]), 95);
}

TEST(PTimerRun, ZeroIntervalCallsCountTimesInARow)
{
    CallLog log;
    PTimer timer(log.callback());
    // The stored interval is the default, so an interval of 0 means five calls back to back.
    EXPECT_TRUE(timer.start(0, 0, 5)); // the run may already be over, but it did start
    ASSERT_TRUE(waitIdle(timer));
    EXPECT_EQ(log.count(), 5u);
}

TEST(PTimerRun, CountArgumentOfZeroKeepsTheEndlessDefault)
{
    CallLog log;
    PTimer timer(log.callback());
    ASSERT_TRUE(timer.start(50, 0, 0));
    // The count argument 0 leaves the stored default of -1, an endless run, which only stop ends.
    EXPECT_EQ(timer.count(), -1);
    ASSERT_TRUE(log.waitFor(4));
    EXPECT_TRUE(timer.isRunning());
    timer.stop();
    EXPECT_FALSE(timer.isRunning());
}

TEST(PTimerRun, NonPositiveArgumentsReuseTheStoredValues)
{
    CallLog log;
    PTimer timer(log.callback(), 5000);
    timer.setCount(2);
    timer.setFlags(1);
    // Interval -1, flags 0 and count -1 all take the stored 5000 ms, flag 1 and count 2.
    ASSERT_TRUE(timer.start(-1, 0, -1));
    EXPECT_TRUE(log.waitFor(1, 2500ms)); // flags 1 kept: the first call came at once
    timer.stop();
    EXPECT_EQ(timer.interval(), 5000);
    EXPECT_EQ(timer.count(), 2);
    EXPECT_EQ(timer.flags(), 1u);

    CallLog counted;
    PTimer twice(counted.callback(), 20);
    twice.setCount(2);
    // All three zeros fall back to the stored 20 ms and count 2, so exactly two calls follow.
    ASSERT_TRUE(twice.start(0, 0, 0));
    ASSERT_TRUE(waitIdle(twice));
    EXPECT_EQ(counted.count(), 2u);
}

TEST(PTimerRun, RefusesRunsThatCannotBeMade)
{
    struct Case {
        char const* name;
        bool callback;
        bool zeroCount; // setCount(0) before start
        int storedInterval;
        int interval, flags, count;
    };
    // Each case must be refused: an endless run with no interval, a run with no callback, a stored
    // count of zero, and a negative stored interval when the argument asks for it.
    Case const cases[] = {
        {"endless run without interval", true, false, 0, 0, 0, -1},
        {"no callback", false, false, 0, 100, 0, 3},
        {"stored count of zero", true, true, 0, 100, 0, 0},
        {"negative stored interval", true, false, -5, -1, 0, 3},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        CallLog log;
        PTimer timer;
        if (c.callback)
            timer.setCallback(log.callback());
        if (c.zeroCount)
            timer.setCount(0);
        // Every case sets the stored interval, so "no callback" and "stored count of zero" run
        // with a stored 0 but pass an interval of 100 ms.
        timer.setInterval(c.storedInterval);
        EXPECT_FALSE(timer.start(c.interval, c.flags, c.count));
        EXPECT_FALSE(timer.isRunning());
    }
}

TEST(PTimerRun, RefusesToStartTwiceAndIgnoresSettersWhileRunning)
{
    CallLog log;
    PTimer timer(log.callback());
    ASSERT_TRUE(timer.start(10000, 0, -1));
    // A second start on a running timer is refused, and the run keeps its first settings, as the
    // getters show.
    EXPECT_FALSE(timer.start(50, 0, 1));
    timer.setInterval(7);
    timer.setCount(7);
    timer.setFlags(7);
    EXPECT_EQ(timer.interval(), 10000);
    EXPECT_EQ(timer.count(), -1);
    EXPECT_EQ(timer.flags(), 0u);
    timer.stop();
    // Once stopped, the setters take effect again.
    timer.setInterval(7);
    EXPECT_EQ(timer.interval(), 7);
}

// glibc alone lets a test make every new thread fail.
#if defined(__GLIBC__)
TEST(PTimerRun, StartAnswersFalseWhenNoThreadCanBeStarted)
{
    // Make every new thread ask for an impossible stack, so that thread creation fails.
    pthread_attr_t saved, huge;
    // The default attributes are saved first so that they can be restored before any later check
    // needs a thread.
    ASSERT_EQ(pthread_getattr_default_np(&saved), 0);
    ASSERT_EQ(pthread_attr_init(&huge), 0);
    // A stack of 2^46 bytes cannot be allocated, so every pthread creation after this fails.
    ASSERT_EQ(pthread_attr_setstacksize(&huge, size_t(1) << 46), 0);
    ASSERT_EQ(pthread_setattr_default_np(&huge), 0);

    CallLog log;
    PTimer timer(log.callback());
    bool started = true;
    // start must report the failure by answering false, not by throwing.
    EXPECT_NO_THROW(started = timer.start(100, 0, 1));
    bool shotThrew = false;
    try {
        // shot, unlike start, is expected to let the std::system_error out of the failed thread
        // creation.
        PTimer::shot(log.callback(), 10, 1, 0);
    } catch (std::system_error const&) {
        shotThrew = true;
    }

    // Restores normal thread creation before the results are checked, so the later start can make
    // its thread.
    ASSERT_EQ(pthread_setattr_default_np(&saved), 0);
    pthread_attr_destroy(&huge);
    pthread_attr_destroy(&saved);

    EXPECT_FALSE(started);
    EXPECT_FALSE(timer.isRunning());
    EXPECT_TRUE(shotThrew);
    // The timer is usable again once threads can be made.
    EXPECT_TRUE(timer.start(10, 0, 1));
    ASSERT_TRUE(log.waitFor(1));
}
#endif

TEST(PTimerRun, StopWhileWaitingReturnsWithoutAnotherCall)
{
    CallLog log;
    PTimer timer(log.callback());
    // With a 10 s interval, no call is due, so stop must interrupt the wait instead of sleeping it
    // out.
    ASSERT_TRUE(timer.start(10000, 0, -1));
    auto const t0 = Clock::now();
    timer.stop();
    EXPECT_LT(msSince(t0, Clock::now()), 2000);
    EXPECT_FALSE(timer.isRunning());
    EXPECT_EQ(log.count(), 0u);
}

TEST(PTimerRun, StopWaitsForACallInProgress)
{
    Gate entered;
    std::atomic<bool> finished{false};
    PTimer timer([&] {
        entered.open();
        std::this_thread::sleep_for(200ms);
        finished = true;
    });
    // Flag 1 makes the first call come at once; the test waits until the callback has started
    // before stopping.
    ASSERT_TRUE(timer.start(10000, 1, -1));
    entered.wait();
    // stop must block until the running call returns, so finished is already true afterwards.
    timer.stop();
    EXPECT_TRUE(finished);
}

TEST(PTimerRun, ThrowingCallbackDoesNotEndTheRun)
{
    std::atomic<int> calls{0};
    PTimer timer([&] {
        int const n = ++calls;
        // The first two calls throw a std::exception and a non-exception type; the run must still
        // reach all four calls.
        if (n == 1)
            throw std::runtime_error("tick failed");
        if (n == 2)
            throw 42;
    });
    ASSERT_TRUE(timer.start(20, 0, 4));
    ASSERT_TRUE(waitIdle(timer));
    EXPECT_EQ(calls, 4);
}

TEST(PTimerRestart, ZeroPostponesTheNextCallByAFullInterval)
{
    CallLog log;
    PTimer timer(log.callback());
    ASSERT_TRUE(timer.start(2000, 0, -1));
    std::this_thread::sleep_for(500ms);
    auto const restartedAt = Clock::now();
    // restart(0) keeps the run but counts a full 2000 ms from the restart, not from the start 500
    // ms earlier.
    ASSERT_TRUE(timer.restart(0));
    ASSERT_TRUE(log.waitFor(1, 10000ms));
    EXPECT_GE(msSince(restartedAt, log.snapshot()[0]), 1990);
    timer.stop();
}

TEST(PTimerRestart, OneCallsAtOnceThenWaitsAFullInterval)
{
    CallLog log;
    PTimer timer(log.callback());
    ASSERT_TRUE(timer.start(3000, 0, -1));
    // restart(1) calls at once, well before the 3000 ms interval, and the next call then comes a
    // full interval later.
    ASSERT_TRUE(timer.restart(1));
    EXPECT_TRUE(log.waitFor(1, 1500ms));
    ASSERT_TRUE(log.waitFor(2, 10000ms));
    timer.stop();
    auto times = log.snapshot();
    EXPECT_GE(msSince(times[0], times[1]), 2990);
}

TEST(PTimerRestart, RestartedRunReloadsTheCount)
{
    struct Case {
        int count;
        size_t calls;
    };
    for (auto c : {Case{3, 3}, Case{1, 1}}) {
        SCOPED_TRACE(c.count);
        CallLog log;
        PTimer timer(log.callback());
        ASSERT_TRUE(timer.start(1500, 0, c.count));
        // The restart comes before the first tick, so the run gives count calls, and the immediate
        // call is one of them.
        ASSERT_TRUE(timer.restart(1)); // before the first tick is due
        ASSERT_TRUE(waitIdle(timer));
        EXPECT_EQ(log.count(), c.calls);
    }
}

TEST(PTimerRestart, StartsATimerThatIsNotRunning)
{
    CallLog log;
    PTimer timer(log.callback(), 5000);
    timer.setCount(2);
    // On a timer that is not running, restart starts a run with the stored 5000 ms and count 2,
    // and sets the flags to 1.
    ASSERT_TRUE(timer.restart(1));
    EXPECT_TRUE(timer.isRunning());
    EXPECT_EQ(timer.flags(), 1u);
    EXPECT_TRUE(log.waitFor(1, 2500ms));
    timer.stop();
}

TEST(PTimerRestart, IsNotBlockedByACallInProgress)
{
    Gate entered, release;
    std::atomic<int> calls{0};
    PTimer timer([&] {
        if (++calls == 1) {
            entered.open();
            release.wait();
        }
    });
    ASSERT_TRUE(timer.start(10000, 0, -1));
    // The immediate call blocks on release, so the second restart below runs while a call is in
    // progress.
    ASSERT_TRUE(timer.restart(1)); // the call at once blocks on the gate
    entered.wait();
    // restart(0) is run on another thread and must return within 2 s while the callback is still
    // held.
    auto other = std::async(std::launch::async, [&] { return timer.restart(0); });
    bool const returned = other.wait_for(2s) == std::future_status::ready;
    // The gate is opened before the checks so that the callback can finish even when a check
    // fails.
    release.open();
    EXPECT_TRUE(returned);
    EXPECT_TRUE(other.get());
    timer.stop();
}

TEST(PTimerRestart, CallbackMayRestartItsOwnTimer)
{
    PTimer* self = nullptr;
    std::atomic<int> calls{0};
    PTimer timer([&] {
        // The first two calls each restart the timer with an immediate call, giving three calls
        // long before the 10 s interval.
        if (++calls < 3)
            self->restart(1);
    });
    self = &timer;
    ASSERT_TRUE(timer.start(10000, 1, -1));
    auto const end = Clock::now() + 5s;
    while (calls < 3 && Clock::now() < end)
        std::this_thread::sleep_for(5ms);
    timer.stop();
    EXPECT_EQ(calls, 3);
}

TEST(PTimerMove, MovedFromTimerCanBeDestroyedAndTargetRuns)
{
    CallLog log;
    auto source = std::make_unique<PTimer>(log.callback());
    // The source is destroyed right after the move, and the target must still run with the moved
    // callback.
    PTimer target(std::move(*source));
    source.reset();
    ASSERT_TRUE(target.start(20, 0, 2));
    ASSERT_TRUE(waitIdle(target));
    EXPECT_EQ(log.count(), 2u);
}

TEST(PTimerMove, MovingOntoARunningTimerStopsIt)
{
    CallLog running, other;
    PTimer target(running.callback());
    ASSERT_TRUE(target.start(10000, 0, -1));
    // Move-assigning stops the running timer first, so the old callback is never called.
    target = PTimer(other.callback());
    EXPECT_FALSE(target.isRunning());
    EXPECT_EQ(running.count(), 0u);
    ASSERT_TRUE(target.start(20, 0, 1));
    ASSERT_TRUE(other.waitFor(1));
}

TEST(PTimerShot, CountsCallsAsStartDoes)
{
    struct Case {
        int interval, count, flags;
        size_t calls;
    };
    // Cases are interval/count/flags, the order shot takes; with flags 1, the immediate call is
    // one of the count, as with start.
    for (auto c : {Case{0, 4, 0, 4}, Case{30, 3, 0, 3}, Case{30, 3, 1, 3}, Case{30, 1, 1, 1}}) {
        SCOPED_TRACE(testing::Message() << c.interval << "/" << c.count << "/" << c.flags);
        CallLog log;
        PTimer::shot(log.callback(), c.interval, c.count, c.flags);
        ASSERT_TRUE(log.waitFor(c.calls));
        // After the expected calls arrive, 100 ms more must bring no extra call.
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(log.count(), c.calls);
        PTimer::cancelShots(); // the log must outlive the shot's thread
    }
}

TEST(PTimerShot, FlagOneCallsAtOnceOtherwiseAfterOneInterval)
{
    CallLog now, later;
    auto const t0 = Clock::now();
    // Both shots are made at once with a 3000 ms interval: only flag 1 may call before it.
    PTimer::shot(now.callback(), 3000, 1, 1);
    PTimer::shot(later.callback(), 3000, 1, 0);
    EXPECT_TRUE(now.waitFor(1, 1500ms));
    ASSERT_TRUE(later.waitFor(1, 10000ms));
    EXPECT_GE(msSince(t0, later.snapshot()[0]), 2990);
    PTimer::cancelShots();
}

TEST(PTimerShot, IgnoresShotsThatCannotBeMade)
{
    CallLog log;
    // An empty callback, a count of 0, and an endless count with no interval must each be dropped
    // without a call.
    PTimer::shot(std::function<void()>(), 10, 1, 0);
    PTimer::shot(log.callback(), 10, 0, 0);
    PTimer::shot(log.callback(), 0, -1, 0);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(log.count(), 0u);
}

TEST(PTimerShot, CancelDropsPendingShotsAndReleasesTheirCaptures)
{
    std::atomic<int> calls{0};
    auto token = std::make_shared<int>(0);
    // Each shot holds one copy of token, so the count is 3 with the test's own copy; after
    // cancelShots only the test's copy may remain.
    PTimer::shot([&calls, token] { ++calls; }, 10000, 1, 0);
    PTimer::shot([&calls, token] { ++calls; }, 20, -1, 0); // endless
    EXPECT_EQ(token.use_count(), 3);
    auto const t0 = Clock::now();
    // cancelShots must return well before the pending 10 s shot is due.
    PTimer::cancelShots();
    EXPECT_LT(msSince(t0, Clock::now()), 2000);
    int const after = calls;
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(calls, after);
    EXPECT_EQ(token.use_count(), 1);
}

TEST(PTimerShot, CancelWaitsForACallInProgress)
{
    Gate entered;
    std::atomic<bool> finished{false};
    PTimer::shot(
        [&] {
            entered.open();
            std::this_thread::sleep_for(200ms);
            finished = true;
        },
        0, 1, 0);
    entered.wait();
    // cancelShots must wait for the call in progress, so finished is true when it returns.
    PTimer::cancelShots();
    EXPECT_TRUE(finished);
}

TEST(PTimerShot, ThrowingCallbackIsContainedAndLaterShotsStillRun)
{
    std::atomic<int> calls{0};
    PTimer::shot(
        [&] {
            ++calls;
            // The exception thrown in each call must be contained in the shot, and both calls of
            // the shot must still run.
            throw std::logic_error("boom");
        },
        0, 2, 0);
    auto const end = Clock::now() + 5s;
    while (calls < 2 && Clock::now() < end)
        std::this_thread::sleep_for(5ms);
    PTimer::cancelShots();
    EXPECT_EQ(calls, 2);

    CallLog log;
    // A new shot after the cancel must still run.
    PTimer::shot(log.callback(), 10, 1, 0);
    EXPECT_TRUE(log.waitFor(1));
    PTimer::cancelShots();
}

TEST(PTimerShot, CancelFromInsideAShotDoesNotDeadlock)
{
    Gate done;
    std::atomic<int> calls{0};
    PTimer::shot(
        [&] {
            ++calls;
            // Cancelling from inside a shot's own callback must return, and must end the shot
            // after this first of its three calls.
            PTimer::cancelShots();
            done.open();
        },
        0, 3, 0);
    ASSERT_TRUE(done.waitFor(5000ms)) << "the cancel inside the shot did not return";
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(calls, 1) << "the cancel stops the shot's later calls";
    PTimer::cancelShots();
}
