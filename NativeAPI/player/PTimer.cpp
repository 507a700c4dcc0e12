/*
 * Runs callbacks on threads of their own, either for a PTimer object or as static shots. start()
 * copies the settings into a new thread running PTimerPrivate::run and waits until that thread
 * reports Running. stop(), the destructor and move assignment all go through stopRun(), which
 * marks Stopping, wakes the wait and joins. restart() only leaves a request under the shared mutex
 * for the running loop to pick up. Shots live in one static ShotRegistry, which tracks their
 * threads by id and cancels all of them at once by bumping a generation counter.
 */
#include "PTimer.h"

#include "PDebug.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

enum TimerState { Idle = 0, Starting = 1, Running = 2, Stopping = 3 };

// A callback that throws must not end the host process: the exception stops at the timer thread.
void callSafely(std::function<void()> const& callback)
{
    try {
        callback();
    } catch (std::exception const& e) {
        try {
            PDebug(1) << "PTimer: callback threw: " << e.what();
        } catch (...) {
        }
    } catch (...) {
        try {
            PDebug(1) << "PTimer: callback threw a non-standard exception";
        } catch (...) {
        }
    }
}

} // namespace

class PTimerPrivate {
public:
    std::function<void()> callback;
    int interval = 0;
    int count = -1;
    unsigned int flags = 0;
    int restartFlags = 0;
    bool restartPending = false;
    // Handshake flag: start() blocks on cond until run() sets it, so start() returns only after
    // the thread has set Running.
    bool started = false;
    std::thread thread;
    std::atomic<int> state{Idle};
    std::mutex mutex;
    std::condition_variable cond;
    // Serialises start, stop and destruction, which own the thread handle.
    std::mutex control;

    static void run(std::shared_ptr<PTimerPrivate> d, std::function<void()> callback, int interval,
                    unsigned int flags, int count);
    void stopRun(bool detachSelf);
};

// The record is held by shared_ptr here, so a thread detached by the destructor still has it; the
// callback and settings are copies taken at start().
void PTimerPrivate::run(std::shared_ptr<PTimerPrivate> d, std::function<void()> callback, int interval,
                        unsigned int flags, int count)
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->state = Running;
        d->started = true;
    }
    d->cond.notify_all();

    auto endRun = [&d] {
        int expected = Running;
        d->state.compare_exchange_strong(expected, Stopping);
    };

    if (interval == 0) {
        while (count > 0 && d->state == Running) {
            callSafely(callback);
            --count;
        }
    } else {
        // Only a flags value of exactly 1 gives the first call at once, while restart() tests bit
        // 0. Example: start(100, 1, 3) calls at once (count 3 to 2), then twice more about 100 ms
        // apart, and ends when count reaches 0.
        if (flags == 1) {
            callSafely(callback);
            if (count > 0 && --count == 0)
                endRun();
        }
        auto const period = std::chrono::milliseconds(static_cast<unsigned int>(interval));
        while (d->state == Running) {
            std::unique_lock<std::mutex> lock(d->mutex);
            // The deadline is taken after the previous callback has returned, so the callback's
            // run time adds to the period: a 100 ms interval with a 30 ms callback calls about
            // every 130 ms.
            auto const deadline = std::chrono::steady_clock::now() + period;
            bool due = false;
            // Waits out the interval; an early wake-up without a request waits on.
            for (;;) {
                if (d->restartPending || d->state != Running)
                    break;
                if (std::chrono::steady_clock::now() >= deadline) {
                    due = true;
                    break;
                }
                d->cond.wait_until(lock, deadline);
            }
            // A restart reloads the stored count and runs the optional immediate call without the
            // lock. It then loops, so a fresh full interval is measured.
            if (d->restartPending) {
                count = d->count;
                int const restartFlags = d->restartFlags;
                d->restartFlags = 0;
                d->restartPending = false;
                lock.unlock();
                if (restartFlags & 1) {
                    callSafely(callback);
                    if (count > 0 && --count == 0)
                        endRun();
                }
                continue;
            }
            lock.unlock();
            if (!due)
                break;
            callSafely(callback);
            if (count > 0 && --count == 0)
                break;
        }
    }
    // The thread sets this itself, so a run that used up its count reads as not running while its
    // thread still waits to be joined by the next start() or stopRun().
    d->state = Idle;
}

void PTimerPrivate::stopRun(bool detachSelf)
{
    std::lock_guard<std::mutex> ctl(control);
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (state != Idle)
            state = Stopping;
    }
    cond.notify_all();
    if (thread.joinable()) {
        // Joining from the timer thread would wait on itself; the loop sees Stopping once the
        // callback returns. With detachSelf the handle is dropped because the PTimer is going
        // away; otherwise it stays joinable and the next start() joins it.
        if (thread.get_id() == std::this_thread::get_id()) {
            // Called from the callback: the run ends when the callback returns.
            if (detachSelf)
                thread.detach();
            return;
        }
        thread.join();
    }
    state = Idle;
}

PTimer::PTimer() : d(std::make_shared<PTimerPrivate>()) {}

PTimer::PTimer(std::function<void()> const& callback) : PTimer()
{
    d->callback = callback;
}

PTimer::PTimer(std::function<void()> const& callback, int const& interval) : PTimer()
{
    d->callback = callback;
    d->interval = interval;
}

// The source is left with a null d, which is why every member checks d; a moved-from timer reports
// interval 0, count -1 and flags 0.
PTimer::PTimer(PTimer&& other) noexcept : d(std::move(other.d)) {}

PTimer& PTimer::operator=(PTimer&& other) noexcept
{
    if (this != &other) {
        if (d)
            d->stopRun(true);
        d = std::move(other.d);
    }
    return *this;
}

PTimer::~PTimer()
{
    if (d)
        d->stopRun(true);
}

void PTimer::setCallback(std::function<void()> const& callback)
{
    if (d && d->state == Idle)
        d->callback = callback;
}

void PTimer::setInterval(int const& interval)
{
    if (d && d->state == Idle)
        d->interval = interval;
}

void PTimer::setCount(int const& count)
{
    if (d && d->state == Idle)
        d->count = count;
}

void PTimer::setFlags(unsigned int flags)
{
    if (d && d->state == Idle)
        d->flags = flags;
}

int PTimer::interval() const
{
    return d ? d->interval : 0;
}

int PTimer::count() const
{
    return d ? d->count : -1;
}

unsigned int PTimer::flags() const
{
    return d ? d->flags : 0;
}

bool PTimer::isRunning() const
{
    return d && d->state != Idle;
}

bool PTimer::start(int const& interval, int flags, int const& count)
{
    if (!d)
        return false;
    std::lock_guard<std::mutex> ctl(d->control);
    if (d->state != Idle || !d->callback)
        return false;
    // State is Idle but a thread that ran out its count is still joinable; assigning a new
    // std::thread over a joinable one would call std::terminate.
    if (d->thread.joinable())
        d->thread.join(); // an earlier run that ended by itself
    if (interval > 0)
        d->interval = interval;
    // Example: with a stored count of -1 and a stored interval of 0, start(0, 0, 0) keeps both and
    // is refused as an endless run without a pause.
    if (count > 0)
        d->count = count;
    // A negative interval has no meaning; without an interval an endless run would never pause.
    if (d->interval < 0 || (d->interval == 0 && d->count < 0) || d->count == 0)
        return false;
    if (flags != 0)
        d->flags = static_cast<unsigned int>(flags);
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->restartPending = false;
        d->restartFlags = 0;
        d->started = false;
    }
    // Set before the thread exists, so restart() and isRunning() already treat the timer as
    // active; a restart() arriving now is left for the new run to pick up.
    d->state = Starting;
    try {
        d->thread = std::thread(&PTimerPrivate::run, d, d->callback, d->interval, d->flags, d->count);
    } catch (...) {
        d->state = Idle;
        return false;
    }
    std::unique_lock<std::mutex> lock(d->mutex);
    d->cond.wait(lock, [this] { return d->started; });
    return true;
}

bool PTimer::restart(int flags)
{
    if (!d)
        return false;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (d->state != Idle) {
            d->restartPending = true;
            d->restartFlags = flags;
            d->cond.notify_all();
            return true;
        }
    }
    // Passing the stored interval and count keeps them, so an idle timer whose stored settings
    // start() refuses makes restart() answer false as well.
    return start(d->interval, flags, d->count);
}

void PTimer::stop()
{
    if (d)
        d->stopRun(false);
}

// Pending shots: each has a thread of its own, kept here so that cancelShots() can wake
// and join them. A thread that ends by itself is joined by the next shot() or cancelShots().
namespace {

class ShotRegistry {
public:
    ~ShotRegistry() { cancelAll(); }

    // Bumping generation invalidates every shot launched so far. Threads are moved out under the
    // lock but joined after it, because each finishing run needs the same lock to record itself.
    void cancelAll()
    {
        std::vector<std::thread> running;
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++generation;
            for (auto& entry : threads) {
                if (entry.second.get_id() == std::this_thread::get_id())
                    entry.second.detach(); // cancelled from its own callback
                else
                    running.push_back(std::move(entry.second));
            }
            threads.clear();
            finished.clear();
        }
        cond.notify_all();
        for (auto& t : running)
            t.join();
    }

    void launch(std::function<void()> const& callback, int interval, int count, int flags)
    {
        std::vector<std::thread> done;
        std::exception_ptr failure;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Reaps threads whose runs have ended; they are joined outside the lock, after the new
            // shot is registered.
            for (auto id : finished) {
                auto it = threads.find(id);
                if (it != threads.end()) {
                    done.push_back(std::move(it->second));
                    threads.erase(it);
                }
            }
            finished.clear();
            try {
                unsigned long long const id = nextId++;
                // The slot is allocated before the thread exists, so an allocation failure cannot
                // leave a joinable std::thread to be destroyed, which would end the process; a
                // failed thread start erases the slot again.
                auto slot = threads.emplace(id, std::thread()).first;
                try {
                    slot->second =
                        std::thread(&ShotRegistry::run, this, id, generation, callback, interval, count, flags);
                } catch (...) {
                    threads.erase(slot);
                    throw;
                }
            } catch (...) {
                failure = std::current_exception();
            }
        }
        for (auto& t : done)
            t.join();
        if (failure)
            std::rethrow_exception(failure);
    }

private:
    void run(unsigned long long id, unsigned long long gen, std::function<void()> callback, int interval, int count,
             int flags);

    std::mutex mutex;
    std::condition_variable cond;
    unsigned long long generation = 0;
    unsigned long long nextId = 0;
    std::map<unsigned long long, std::thread> threads;
    std::vector<unsigned long long> finished;
};

void ShotRegistry::run(unsigned long long id, unsigned long long gen, std::function<void()> callback, int interval,
                       int count, int flags)
{
    // Checks the shot's generation under the lock before each call, but the call itself runs
    // unlocked, so a callback may launch or cancel shots.
    auto callIfLive = [&]() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (generation != gen)
                return false;
        }
        callSafely(callback);
        return true;
    };
    auto waitInterval = [&]() {
        std::unique_lock<std::mutex> lock(mutex);
        return !cond.wait_for(lock, std::chrono::milliseconds(interval), [&] { return generation != gen; });
    };

    if (interval <= 0 && count > 0) {
        while (count-- > 0 && callIfLive()) {
        }
    } else {
        bool more = true;
        // Example: shot(cb, 50, 3, 1) calls at once, waits 50 ms, calls, waits again, calls, and
        // ends as count reaches 0.
        if (flags == 1) {
            more = callIfLive();
            if (more && count > 0 && --count == 0)
                more = false;
        }
        while (more) {
            if (interval > 0 && !waitInterval())
                break;
            if (!callIfLive())
                break;
            if (count > 0 && --count == 0)
                break;
        }
    }
    std::lock_guard<std::mutex> lock(mutex);
    finished.push_back(id);
}

ShotRegistry& shotRegistry()
{
    // A function-local static, so it is built on first use and its destructor cancels and joins
    // every remaining shot at process exit.
    static ShotRegistry registry;
    return registry;
}

} // namespace

void PTimer::shot(std::function<void()> const& callback, int const& interval, int const& count, int flags)
{
    if (!callback || count == 0 || (interval <= 0 && count < 0))
        return;
    shotRegistry().launch(callback, interval, count, flags);
}

void PTimer::cancelShots()
{
    shotRegistry().cancelAll();
}
