/*
 * Keeps one lazily made registry that maps object ids to owning shared pointers. The free
 * functions send every registration, lookup and removal through that single instance. An object
 * lives until its id is removed or the registry is cleared, and get_object hands out raw pointers
 * that stay valid only while the entry remains.
 */
#include "ObjectHolder.h"

std::shared_ptr<ObjectHolder> ObjectHolder::m_holder;

std::shared_ptr<ObjectHolder> ObjectHolder::get()
{
    // Made on first use and then kept for the life of the process by the static pointer.
    if (!m_holder)
        m_holder = std::make_shared<ObjectHolder>();
    return m_holder;
}

void ObjectHolder::append(std::shared_ptr<ScriptableClassBase> object)
{
    const uint32_t id = object->id();
    // emplace leaves an existing entry alone: when the id is already taken, the map keeps the
    // first object, and the new one is released instead.
    m_objects.emplace(id, std::move(object));
}

void ObjectHolder::remove(uint32_t id)
{
    auto it = m_objects.find(id);
    if (it == m_objects.end())
        return;
    // Destroyed outside the map: a dying object may reach the registry again.
    std::shared_ptr<ScriptableClassBase> dying = std::move(it->second);
    m_objects.erase(it);
}

bool ObjectHolder::has(uint32_t id) const
{
    return m_objects.count(id) != 0;
}

ScriptableClassBase* ObjectHolder::get_object(uint32_t id) const
{
    auto it = m_objects.find(id);
    return it == m_objects.end() ? nullptr : it->second.get();
}

void ObjectHolder::clear()
{
    std::map<uint32_t, std::shared_ptr<ScriptableClassBase>> dying;
    // The swap empties m_objects before any destructor runs, so objects dying at the end of this
    // scope find an empty registry.
    dying.swap(m_objects);
}

ScriptableClassBase* get_object(uint32_t id)
{
    return ObjectHolder::get()->get_object(id);
}

void register_object(std::shared_ptr<ScriptableClassBase> object)
{
    ObjectHolder::get()->append(std::move(object));
}

void remove_object(uint32_t id)
{
    ObjectHolder::get()->remove(id);
}
