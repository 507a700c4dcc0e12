#pragma once

#include <functional>
#include <memory>

class PTimerPrivate;

// Calls a callback on a thread of its own every interval milliseconds, count times
// (a negative count: until stopped). Flags 1 asks for one call at once when a run starts.
// The callback never runs under the timer's own lock, so restart() may be called from
// any thread, the callback included; stop(), start() and the destructor wait for the
// timer thread and must not be called from the callback.
class PTimer {
public:
    PTimer();
    explicit PTimer(std::function<void()> const& callback);
    PTimer(std::function<void()> const& callback, int const& interval);
    PTimer(PTimer&& other) noexcept;
    PTimer& operator=(PTimer&& other) noexcept;
    PTimer(PTimer const&) = delete;
    PTimer& operator=(PTimer const&) = delete;
    ~PTimer();

    // Setters are ignored while the timer runs.
    void setCallback(std::function<void()> const& callback);
    void setInterval(int const& interval);
    void setCount(int const& count);
    void setFlags(unsigned int flags);

    int interval() const;
    int count() const;
    unsigned int flags() const;
    bool isRunning() const;

    // Values of 0 or less keep the stored interval and count, flags 0 keeps the stored flags.
    // Answers false for a running timer, a missing callback, a count of 0, an endless
    // run without interval, or when no thread can be started.
    bool start(int const& interval, int flags, int const& count);
    // Re-arms a running timer: the pending wait ends, bit 0 of flags calls once at once,
    // and a full interval begins again. A timer that is not running is started.
    bool restart(int flags);
    void stop();

    // A one-off run on a thread of its own, by the same counting rules as start().
    // Throws std::system_error when no thread can be started.
    static void shot(std::function<void()> const& callback, int const& interval, int const& count, int flags);
    // Cancels every pending shot and waits for those still calling their callback.
    // Called when the last component object goes away, so no shot outlives the library.
    static void cancelShots();

private:
    std::shared_ptr<PTimerPrivate> d;
};
