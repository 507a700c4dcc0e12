#pragma once
// Ends the test process when a call has not returned in time: a stop that waits for its own
// thread never would, and the test would hang instead of failing.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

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
