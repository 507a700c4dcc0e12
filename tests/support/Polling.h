#pragma once
// The tests' one wait for what another thread or process brings about (a window, a line of a
// log, a server's answer): the condition is asked again every few milliseconds.

#include <chrono>
#include <thread>

// Whether the condition came to hold within the limit.
template <typename Condition>
bool eventually(Condition&& condition, std::chrono::milliseconds limit = std::chrono::seconds(60),
                std::chrono::milliseconds every = std::chrono::milliseconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(every);
    }
    return true;
}
