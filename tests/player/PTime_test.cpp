/*
 * Checks PTime as a meter of elapsed milliseconds whose copies share one state, and checks the
 * sleep functions and thread id of PCurrentThread. msToRun times a sleep function with
 * steady_clock, so a table of cases can compare each unit against lower and upper bounds in
 * milliseconds. The thread-id test is built for either Windows or pthreads.
 */
#include "PCurrentThread.h"
#include "PTime.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The function pointer lets sleep, mSleep and nSleep share one table; the duration is truncated to
// whole milliseconds.
long long msToRun(void (*sleep)(int), int amount)
{
    auto const t0 = Clock::now();
    sleep(amount);
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

} // namespace

TEST(PTime, ElapsedIsZeroUnlessRunning)
{
    PTime meter;
    EXPECT_FALSE(meter.isRunning());
    // A meter that was never started reports 0, and so does a stopped meter, as checked below.
    EXPECT_EQ(meter.elapsed(), 0u);
    EXPECT_TRUE(meter.start());
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_TRUE(meter.isRunning());
    EXPECT_GE(meter.elapsed(), 30u);
    EXPECT_LT(meter.elapsed(0), 5000u); // the argument changes nothing
    meter.stop();
    EXPECT_EQ(meter.elapsed(), 0u);
}

TEST(PTime, CopiesShareOneMeter)
{
    PTime meter;
    // The copy is taken before start, yet it sees the start made through the original, and its
    // stop ends the original's run.
    PTime copy = meter;
    meter.start();
    EXPECT_TRUE(copy.isRunning());
    copy.stop();
    EXPECT_FALSE(meter.isRunning());
}

TEST(PCurrentThread, SleepUnits)
{
    // mSleep counts microseconds: 20000 of them are 20 ms, not 20 s.
    struct Case {
        char const* name;
        void (*sleep)(int);
        int amount;
        long long atLeastMs, belowMs;
    };
    // Negative and zero amounts must return within 50 ms; 20000000 ns and 20000 us are both 20 ms,
    // so those cases must take at least 20 ms.
    Case const cases[] = {
        {"sleep 0", PCurrentThread::sleep, 0, 0, 50},
        {"sleep -5", PCurrentThread::sleep, -5, 0, 50},
        {"sleep 30 ms", PCurrentThread::sleep, 30, 30, 2000},
        {"mSleep 20000 us", PCurrentThread::mSleep, 20000, 20, 2000},
        {"mSleep -1", PCurrentThread::mSleep, -1, 0, 50},
        {"nSleep 20000000 ns", PCurrentThread::nSleep, 20000000, 20, 2000},
        {"nSleep 0", PCurrentThread::nSleep, 0, 0, 50},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        long long const ms = msToRun(c.sleep, c.amount);
        EXPECT_GE(ms, c.atLeastMs);
        EXPECT_LT(ms, c.belowMs);
    }
}

#if defined(_WIN32)
TEST(PCurrentThread, IdIsTheSystemIdOfTheCallingThread)
{
    PThreadId const mine = PCurrentThread::getId();
    EXPECT_EQ(mine, GetCurrentThreadId());
    PThreadId other = mine;
    // The lambda writes other by reference and the thread is joined before the comparison, so
    // other holds the second thread's id.
    std::thread([&] { other = PCurrentThread::getId(); }).join();
    EXPECT_NE(mine, other);
}
#else
TEST(PCurrentThread, IdIsTheNativeHandleOfTheCallingThread)
{
    PThreadId const mine = PCurrentThread::getId();
    EXPECT_TRUE(pthread_equal(mine, pthread_self()));
    PThreadId other = mine;
    std::thread([&] { other = PCurrentThread::getId(); }).join();
    EXPECT_FALSE(pthread_equal(mine, other));
}
#endif
