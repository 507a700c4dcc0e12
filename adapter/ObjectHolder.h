#pragma once
// The process-wide registry of page-visible objects by id; it owns them.

#include "ScriptableClassBase.h"

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

class ObjectHolder
{
public:
    static std::shared_ptr<ObjectHolder> get();

    void append(std::shared_ptr<ScriptableClassBase> object);
    // An id not present is ignored.
    void remove(uint32_t id);
    bool has(uint32_t id) const;
    ScriptableClassBase* get_object(uint32_t id) const;
    void clear();

private:
    static std::shared_ptr<ObjectHolder> m_holder;
    std::map<uint32_t, std::shared_ptr<ScriptableClassBase>> m_objects;
};

ScriptableClassBase* get_object(uint32_t id);
void register_object(std::shared_ptr<ScriptableClassBase> object);
void remove_object(uint32_t id);

// Objects are registered once they are whole, so a constructor that throws leaves nothing
// half-built in the registry.
template <class T, class... Args>
T* make_object(Args&&... args)
{
    auto object = std::make_shared<T>(std::forward<Args>(args)...);
    T* raw = object.get();
    register_object(std::move(object));
    return raw;
}
