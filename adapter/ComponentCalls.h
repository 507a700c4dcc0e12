#pragma once

// Which thread is inside a call into a component, or inside a call the component makes, and what
// waits for those calls to return.

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

// The calls into one component (its loaded library) in progress, on each thread. The page's code
// runs inside them: getters of the values a site reads, and the page's answers to the callbacks
// the component makes during a method or its Done, whichever site of the component that code
// then reaches. Ending an object or freeing a site there could free code still on the stack, or
// wait for a site's pass that the same thread holds further up; so what would do that waits
// until the outermost call into the component on that thread has returned. Every site of one
// component shares one.
//
// A component also calls its site on the page's thread outside any call of the page's (from a
// window or timer of its own), and the page's answer runs inside that call. When such a call of
// the component's returns, the component's own code is still on the stack (its timer procedure
// goes on): what waits for it then runs once the thread's loop turns again, which the site's
// adapter is asked to arrange as the call returns. What waits runs in the order asked: while some
// steps wait for the loop, those asked later inside a call on that thread, a call of the page's
// too, wait behind them.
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

    // Asks the thread's own loop to call runLeft() on this thread once what runs on it now has
    // returned to the loop; false when the loop cannot be asked.
    using AskLoop = std::function<bool()>;

    // One call the component makes that reaches its site on this thread, for as long as it lives.
    // Inside a call into the component it counts as part of that call; as the outermost, what
    // waits for it is left for the thread's loop, which askLoop asks.
    class Callback
    {
    public:
        Callback(std::shared_ptr<ComponentCalls> calls, AskLoop askLoop);
        ~Callback();
        Callback(const Callback&) = delete;
        Callback& operator=(const Callback&) = delete;

    private:
        const std::shared_ptr<ComponentCalls> m_calls;
    };

    ComponentCalls(const ComponentCalls&) = delete;
    ComponentCalls& operator=(const ComponentCalls&) = delete;

    // This thread is inside a call into the component, or one the component makes.
    bool inside() const;
    // Outside any call on this thread the step runs now, even while steps wait for the thread's
    // loop, and what it throws goes on; inside one it runs once the outermost has returned (or
    // left by an exception), after the steps asked before it, and what it throws is dropped: the
    // page has had its answer. Where the outermost is the component's own call, or where steps
    // left by such a call still wait for the thread's loop, the step runs only from that loop
    // (see runLeft), behind them. A step that runs now counts as a call itself: the component's
    // Done calls back into the page too, and an end asked there must not free the object and
    // code still running it. Another thread's calls do not hold it: that thread holds no pass of
    // this one.
    void afterCalls(std::function<void()> step);

    // Called by the thread's loop: the steps left on this thread by the component's own calls, of
    // every component, and those asked behind them, run in order, as the steps of one call (inside
    // the call the thread is in, at its end). Steps whose loop could not be asked run at the end
    // of the thread's next outermost call into their component instead, or with the next
    // runLeft; those of a thread that never turns its loop again never run, nor do the steps its
    // calls ask later, and what they hold (a site, its host, the object, its library) stays for
    // the process.
    static void runLeft() noexcept;

private:
    // A thread as this class tells it: unlike its id, never the same for two threads of the
    // process, so that steps left by a thread that ended never run on another.
    using ThreadNumber = std::uint64_t;
    static ThreadNumber thisThread();

    // A thread's calls: how deep, the steps waiting for the outermost to return, and, when the
    // outermost is the component's own call, how to ask the thread's loop. Only while it is
    // inside: the record goes with its outermost call.
    struct Thread
    {
        int depth = 0;
        AskLoop askLoop;
        std::list<std::function<void()>> waiting;
    };
    // The steps a thread's loop is to run, and whether it was asked to and has not run yet. Lists:
    // steps move between them without memory, as a call leaves.
    struct Left
    {
        std::list<std::function<void()>> steps;
        bool asked = false;
    };

    ComponentCalls() = default;
    void enter(AskLoop askLoop);
    void leave();
    // Locked: the steps go to the end of those left for the loop, which keep this meanwhile.
    void leaveForLoop(Left& left, std::list<std::function<void()>>& steps);
    void runLeftHere();
    // Locked: the reference that kept this while steps waited for a loop, once none waits; the
    // caller lets go of it unlocked.
    std::shared_ptr<ComponentCalls> unpinIfNoneLeft();

    mutable std::mutex m_mutex;
    std::map<ThreadNumber, Thread> m_threads;
    std::map<ThreadNumber, Left> m_left;
    // This, while steps wait for a thread's loop: the sites that held it may have gone on to
    // another component. Those of a thread that never turns its loop again keep it for good.
    std::shared_ptr<ComponentCalls> m_pinned;
};
