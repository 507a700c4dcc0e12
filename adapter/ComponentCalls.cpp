#include "ComponentCalls.h"

#include <iterator>
#include <utility>

std::shared_ptr<ComponentCalls> ComponentCalls::of(const std::u16string& component)
{
    static std::mutex mutex;
    static std::map<std::u16string, std::weak_ptr<ComponentCalls>> components;
    std::lock_guard<std::mutex> lock(mutex);
    // A component all of whose sites went takes no room.
    for (auto it = components.begin(); it != components.end();)
        it = it->second.expired() ? components.erase(it) : std::next(it);
    std::weak_ptr<ComponentCalls>& known = components[component];
    std::shared_ptr<ComponentCalls> calls = known.lock();
    if (!calls) {
        calls.reset(new ComponentCalls);
        known = calls;
    }
    return calls;
}

ComponentCalls::Scope::Scope(std::shared_ptr<ComponentCalls> calls) : m_calls(std::move(calls))
{
    m_calls->enter();
}

ComponentCalls::Scope::~Scope()
{
    m_calls->leave();
}

bool ComponentCalls::inside() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_threads.count(std::this_thread::get_id()) != 0;
}

void ComponentCalls::enter()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_threads[std::this_thread::get_id()].depth;
}

void ComponentCalls::leave()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Only this thread adds or removes its own record: it stays where it is meanwhile.
    const auto mine = m_threads.find(std::this_thread::get_id());
    Thread& thread = mine->second;
    // Still counted inside while the waiting steps run: what the page's code asks during one of
    // them (a Done calling back) waits in turn, behind the others.
    if (thread.depth == 1) {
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
    if (--thread.depth == 0)
        m_threads.erase(mine);
}

void ComponentCalls::afterCalls(std::function<void()> step)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto mine = m_threads.find(std::this_thread::get_id());
        if (mine != m_threads.end()) {
            mine->second.waiting.push_back(std::move(step));
            return;
        }
    }
    const Scope asCall(shared_from_this());
    step();
}
