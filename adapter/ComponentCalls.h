#pragma once

// Which thread is inside a call into a component, and what waits for those calls to return.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// The calls into one component (its loaded library) in progress, on each thread. The page's code
// runs inside them: getters of the values a site reads, and the page's answers to the callbacks
// the component makes during a method or its Done, whichever site of the component that code
// then reaches. Ending an object or freeing a site there could free code still on the stack, or
// wait for a site's pass that the same thread holds further up; so what would do that waits
// until the outermost call into the component on that thread has returned. Every site of one
// component shares one.
class ComponentCalls : public std::enable_shared_from_this<ComponentCalls>
{
public:
    // The one of the component named so, for as long as a site holds it.
    static std::shared_ptr<ComponentCalls> of(const std::u16string& component);

    // One call into the component on this thread, for as long as it lives.
    class Scope
    {
    public:
        explicit Scope(std::shared_ptr<ComponentCalls> calls);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        // Held: a step run at the end may free the last site that held it.
        const std::shared_ptr<ComponentCalls> m_calls;
    };

    ComponentCalls(const ComponentCalls&) = delete;
    ComponentCalls& operator=(const ComponentCalls&) = delete;

    // This thread is inside a call into the component.
    bool inside() const;
    // Outside any call on this thread the step runs now and what it throws goes on; inside one
    // it runs once the outermost has returned (or left by an exception), after the steps asked
    // before it, and what it throws is dropped: the page has had its answer. A step that runs
    // now counts as a call itself: the component's Done calls back into the page too, and an
    // end asked there must not free the object and code still running it. Another thread's
    // calls do not hold it: that thread holds no pass of this one.
    void afterCalls(std::function<void()> step);

private:
    // A thread's calls: how deep, and the steps waiting for the outermost to return. Only
    // while it is inside: the record goes with its outermost call.
    struct Thread
    {
        int depth = 0;
        std::deque<std::function<void()>> waiting;
    };

    ComponentCalls() = default;
    void enter();
    void leave();

    mutable std::mutex m_mutex;
    std::map<std::thread::id, Thread> m_threads;
};
