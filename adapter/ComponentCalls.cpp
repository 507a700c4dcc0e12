#include "ComponentCalls.h"

#include <atomic>
#include <iterator>
#include <utility>
#include <vector>

namespace {

// Every component some site holds, by name.
std::mutex& componentsMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<std::u16string, std::weak_ptr<ComponentCalls>>& components()
{
    static std::map<std::u16string, std::weak_ptr<ComponentCalls>> known;
    return known;
}

} // namespace

std::shared_ptr<ComponentCalls> ComponentCalls::of(const std::u16string& component)
{
    std::lock_guard<std::mutex> lock(componentsMutex());
    auto& known = components();
    // A component all of whose sites went takes no room.
    for (auto it = known.begin(); it != known.end();)
        it = it->second.expired() ? known.erase(it) : std::next(it);
    std::weak_ptr<ComponentCalls>& entry = known[component];
    std::shared_ptr<ComponentCalls> calls = entry.lock();
    if (!calls) {
        calls.reset(new ComponentCalls);
        entry = calls;
    }
    return calls;
}

ComponentCalls::ThreadNumber ComponentCalls::thisThread()
{
    static std::atomic<ThreadNumber> last{0};
    thread_local ThreadNumber number = 0;
    if (!number)
        number = ++last;
    return number;
}

ComponentCalls::Scope::Scope(std::shared_ptr<ComponentCalls> calls) : m_calls(std::move(calls))
{
    m_calls->enter(nullptr);
}

ComponentCalls::Scope::~Scope()
{
    m_calls->leave();
}

ComponentCalls::Callback::Callback(std::shared_ptr<ComponentCalls> calls, AskLoop askLoop) : m_calls(std::move(calls))
{
    m_calls->enter(std::move(askLoop));
}

ComponentCalls::Callback::~Callback()
{
    m_calls->leave();
}

bool ComponentCalls::inside() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_threads.count(thisThread()) != 0;
}

void ComponentCalls::enter(AskLoop askLoop)
{
    const ThreadNumber me = thisThread();
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool outermost = m_threads.count(me) == 0;
    // Made first, so that the call's end needs no memory to leave its steps there, and a record
    // of the thread is never left behind without its call.
    if (outermost && askLoop)
        m_left[me];
    Thread& thread = m_threads[me];
    if (outermost)
        thread.askLoop = std::move(askLoop);
    ++thread.depth;
}

void ComponentCalls::leave()
{
    const ThreadNumber me = thisThread();
    // Let go of once unlocked: it may be the last reference.
    std::shared_ptr<ComponentCalls> unpinned;
    std::unique_lock<std::mutex> lock(m_mutex);
    // Only this thread adds or removes its own record: it stays where it is meanwhile.
    const auto mine = m_threads.find(me);
    Thread& thread = mine->second;
    if (thread.depth == 1 && thread.askLoop) {
        // The component's own call: its code goes on once this returns, so what waits is left for
        // the loop. The record made as the call began stays while the thread is inside.
        Left& left = m_left[me];
        leaveForLoop(left, thread.waiting);
        if (!left.steps.empty() && !left.asked) {
            left.asked = true;
            const AskLoop askLoop = std::move(thread.askLoop);
            lock.unlock();
            bool asked = false;
            try {
                asked = askLoop();
            } catch (...) {
            }
            lock.lock();
            // Not asked: they run at the next outermost call's end instead, or the next runLeft.
            if (!asked)
                m_left[me].asked = false;
        }
    } else if (thread.depth == 1) {
        const auto left = m_left.find(me);
        if (left != m_left.end() && left->second.asked) {
            // Steps wait for the loop, which runs only once the component's code has left the
            // thread: what this call asked waits behind them, since ends run in the order asked.
            leaveForLoop(left->second, thread.waiting);
        } else if (left != m_left.end()) {
            // The steps whose loop could not be asked run now, before those this call asked.
            thread.waiting.splice(thread.waiting.begin(), left->second.steps);
            m_left.erase(left);
            unpinned = unpinIfNoneLeft();
        }
        // Still counted inside while the waiting steps run: what the page's code asks during one
        // of them (a Done calling back) waits in turn, behind the others.
        while (!thread.waiting.empty()) {
            std::function<void()> step = std::move(thread.waiting.front());
            thread.waiting.pop_front();
            lock.unlock();
            try {
                step();
            } catch (...) {
            }
            // What the step held (a site) may go with it, and ask for a step of its own.
            step = nullptr;
            lock.lock();
        }
    }
    if (--thread.depth == 0) {
        m_threads.erase(mine);
        const auto left = m_left.find(me);
        if (left != m_left.end() && left->second.steps.empty())
            m_left.erase(left);
    }
}

void ComponentCalls::leaveForLoop(Left& left, std::list<std::function<void()>>& steps)
{
    left.steps.splice(left.steps.end(), steps);
    // The site that held this may have let go of it meanwhile (initialised with another
    // component): the steps keep it until they run.
    if (!left.steps.empty() && !m_pinned)
        m_pinned = shared_from_this();
}

void ComponentCalls::afterCalls(std::function<void()> step)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto mine = m_threads.find(thisThread());
        if (mine != m_threads.end()) {
            mine->second.waiting.push_back(std::move(step));
            return;
        }
    }
    const Scope asCall(shared_from_this());
    step();
}

void ComponentCalls::runLeft() noexcept
{
    // From a loop, which nothing may leave: without memory to gather them, they wait for the next.
    try {
        std::vector<std::shared_ptr<ComponentCalls>> live;
        {
            std::lock_guard<std::mutex> lock(componentsMutex());
            for (const auto& entry : components())
                if (std::shared_ptr<ComponentCalls> calls = entry.second.lock())
                    live.push_back(std::move(calls));
        }
        for (const std::shared_ptr<ComponentCalls>& calls : live)
            calls->runLeftHere();
    } catch (...) {
    }
}

void ComponentCalls::runLeftHere()
{
    const ThreadNumber me = thisThread();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto left = m_left.find(me);
        if (left == m_left.end())
            return;
        // This is the loop they waited for: what a call asks from now on no longer waits for it,
        // and should the steps not be handed on below, the next call's end runs them.
        left->second.asked = false;
        if (left->second.steps.empty())
            return;
    }
    // Let go of after the steps have run.
    std::shared_ptr<ComponentCalls> unpinned;
    // They run as one call's steps, at its end: one of their own, or the call the thread is in (a
    // loop turning inside a call, such as a message box the page's answer shows). Ahead of what
    // that call has asked, and of what they ask themselves, all of which came after them.
    const Scope asCall(shared_from_this());
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto left = m_left.find(me);
    if (left == m_left.end())
        return;
    std::list<std::function<void()>>& waiting = m_threads.find(me)->second.waiting;
    waiting.splice(waiting.begin(), left->second.steps);
    unpinned = unpinIfNoneLeft();
}

std::shared_ptr<ComponentCalls> ComponentCalls::unpinIfNoneLeft()
{
    for (const auto& left : m_left)
        if (!left.second.steps.empty())
            return nullptr;
    return std::move(m_pinned);
}
