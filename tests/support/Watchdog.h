#pragma once
// Ends the test process when a call has not returned in time: a stop that waits for its own
// thread never would, and the test would hang instead of failing.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "Polling.h"

class Watchdog
{
public:
    explicit Watchdog(const char* what)
        : m_thread([this, what] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (!m_returned.wait_for(lock, std::chrono::seconds(20), [this] { return m_over; })) {
                  std::fprintf(stderr, "%s never returned\n", what);
                  std::abort();
              }
          })
    {}
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_over = true;
        }
        m_returned.notify_all();
        m_thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_returned;
    bool m_over = false;
    std::thread m_thread;
};

// Joins a thread once its work is over (done() holds), calling nudge() every tenth of a second
// until then: a test that failed while a call it started still waits (for a user, say) ends
// what it started. A thread still at work after the limit would never be joined: the test
// process ends, naming what never returned.
template <typename Done, typename Nudge>
void joinWithin(std::thread& thread, Done&& done, Nudge&& nudge, std::chrono::seconds limit, const std::string& what)
{
    if (!thread.joinable())
        return;
    const bool over = eventually(
        [&] {
            if (done())
                return true;
            nudge();
            return false;
        },
        limit, std::chrono::milliseconds(100));
    if (!over) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s never returned (waited %lld s)\n", what.c_str(),
                     static_cast<long long>(limit.count()));
        std::abort();
    }
    thread.join();
}
