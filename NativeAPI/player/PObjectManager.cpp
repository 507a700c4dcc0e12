/*
 * Keeps a process-wide map from each live PObject's address to the object, with one mutex guarding
 * every lookup and change. PObject's constructor and destructor call registerObject and
 * unregisterObject; getObject and isValid only read.
 */
#include "PObjectManager.h"

#include "PObject.h"

#include <cstdint>
#include <map>
#include <mutex>

namespace {

class PObjectManagerPrivateGlobal {
public:
    std::mutex mutex;
    std::map<std::uintptr_t, PObject*> objects;
};

// Made on first use, so that a PObject built during another file's static initialisation
// finds it, and destroyed only after every such object.
PObjectManagerPrivateGlobal& registry()
{
    static PObjectManagerPrivateGlobal g_pobjmanager_d;
    return g_pobjmanager_d;
}

std::uintptr_t addressOf(PObject const* object)
{
    return reinterpret_cast<std::uintptr_t>(object);
}

} // namespace

void PObjectManager::registerObject(PObject* object)
{
    // A null pointer is ignored. Registering the same address again just overwrites its entry.
    if (!object)
        return;
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.objects[addressOf(object)] = object;
}

void PObjectManager::unregisterObject(PObject* object)
{
    if (!object)
        return;
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.objects.erase(addressOf(object));
}

PObject* PObjectManager::getObject(std::uintptr_t const& guid)
{
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.objects.find(guid);
    // The pointer comes back without ownership, and the lock is released on return, so the answer
    // holds only for the moment of the lookup.
    return it == r.objects.end() ? nullptr : it->second;
}

bool PObjectManager::isValid(PObject* object)
{
    if (!object)
        return false;
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.objects.count(addressOf(object)) != 0;
}
