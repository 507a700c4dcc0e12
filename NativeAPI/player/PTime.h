#pragma once

#include <memory>

class PTimePrivate;

// Elapsed milliseconds on the monotonic clock. Copies share one record.
class PTime {
public:
    PTime();
    ~PTime();

    bool start();
    void stop();
    bool isRunning() const;
    // The argument has no effect; some callers pass one.
    unsigned long long elapsed(int unused = 0) const;

private:
    std::shared_ptr<PTimePrivate> d;
};
