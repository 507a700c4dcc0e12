/*
 * Stores owned copies of the events, and the errors, that callbacks hand over on another thread,
 * all under one mutex. Each addition wakes one shared condition variable, so a test can block
 * until a count is reached or the time runs out. Every reader takes the lock and returns copies,
 * so results stay valid after later additions.
 */
#pragma once

// Collects what a device or processor hands to its callbacks on its own thread, so that a
// test can wait for it.

#include "PError.h"
#include "PEvent.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class EventCollector
{
public:
    void onEvent(PEvent* event)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The collector keeps its own copy, owned by the unique_ptr, so it does not hold on to the
        // caller's event.
        events_.emplace_back(event->copy());
        // notify_all, because waiters on events and waiters on errors share this one condition
        // variable and each checks its own count.
        changed_.notify_all();
    }
    void onError(const PError& error)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        errors_.push_back(error);
        changed_.notify_all();
    }

    bool waitForEvents(std::size_t count, int ms = 2000)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate is checked before any wait, so a count already reached returns true at
        // once (a count of 0 always does); false only on timeout.
        return changed_.wait_for(lock, std::chrono::milliseconds(ms),
                                 [&] { return events_.size() >= count; });
    }
    bool waitForErrors(std::size_t count, int ms = 2000)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(ms),
                                 [&] { return errors_.size() >= count; });
    }

    std::size_t eventCount() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_.size();
    }
    std::size_t errorCount() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return errors_.size();
    }
    std::vector<PError> errors() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return errors_;
    }

    // The bytes of member `name` of every event so far.
    std::vector<std::string> bytes(const char* name = "input") const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> out;
        for (const auto& e : events_) {
            const PByteArray b = e->value(name).toByteArray();
            out.emplace_back(reinterpret_cast<const char*>(b.constData()), b.size());
        }
        return out;
    }
    // All "input" bytes so far, joined.
    std::string joined() const
    {
        std::string all;
        // bytes() takes the lock itself; joined must not take it first, or it would lock the
        // non-recursive mutex twice.
        for (const std::string& b : bytes())
            all += b;
        return all;
    }
    int type(std::size_t i) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // at() throws std::out_of_range when i is not below eventCount().
        return events_.at(i)->type();
    }
    PVariant value(std::size_t i, const char* name) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_.at(i)->value(name);
    }

private:
    // Mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::unique_ptr<PEvent>> events_;
    std::vector<PError> errors_;
};
