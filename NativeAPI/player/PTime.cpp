/*
 * Measures milliseconds since start() on the steady clock; stop() clears the running flag, so
 * elapsed() reads 0 until the next start().
 */
#include "PTime.h"

#include <chrono>

class PTimePrivate {
public:
    bool running = false;
    std::chrono::steady_clock::time_point startTime{};
};

PTime::PTime() : d(std::make_shared<PTimePrivate>()) {}

PTime::~PTime()
{
    d->running = false;
}

bool PTime::start()
{
    d->startTime = std::chrono::steady_clock::now();
    d->running = true;
    return true;
}

void PTime::stop()
{
    d->running = false;
}

bool PTime::isRunning() const
{
    return d->running;
}

unsigned long long PTime::elapsed(int) const
{
    if (!d->running)
        return 0;
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - d->startTime).count();
    // A span of zero or less gives 0, and part milliseconds are cut off, so 2,999,999 ns reads as
    // 2.
    return ns > 0 ? static_cast<unsigned long long>(ns) / 1000000ULL : 0;
}
