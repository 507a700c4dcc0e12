/*
 * Keeps a process-wide registry of live component objects keyed by address, guarded by one mutex
 * that is held for the whole of each create, destroy or setDevicesCloser call. create loads the
 * translation table only when the registry is empty, builds the object through the factory and
 * registers it before handing ownership to the caller. destroy deletes a registered object and,
 * once none is left, runs the device closer, clears the table, disconnects from Java on Android
 * and cancels timer shots. Each of those is a separate step, so one failure does not skip the
 * others.
 */
#include "PVKObjectManager.h"

#include "ComponentBase.h"
#include "PTimer.h"
#include "PTranslation.h"

#if defined(KESTRUNE_ANDROID)
#include "pjnihelper.h"
#endif

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>

namespace {

struct PVKObjectManagerPrivate
{
    std::mutex mutex;
    std::map<std::uint64_t, IComponentBase*> objects;
    PVKObjectManager::DevicesCloser closeDevices = nullptr;
};

// A function-local static, so it is built on the first call, and C++11 makes that initialisation
// thread-safe.
PVKObjectManagerPrivate& manager()
{
    static PVKObjectManagerPrivate d;
    return d;
}

// The address serves as the key; two live objects never share an address, so keys cannot collide.
std::uint64_t key(IComponentBase* object)
{
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(object));
}

// Runs one clean-up step; the first failure is kept for the caller and the
// remaining steps still run.
template <class F>
void step(std::exception_ptr& failure, F&& f)
{
    try {
        f();
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
}

} // namespace

IComponentBase* PVKObjectManager::create(Factory factory)
{
    PVKObjectManagerPrivate& d = manager();
    std::lock_guard<std::mutex> lock(d.mutex);
    if (d.objects.empty()) {
        PTranslation* table = getTranslation();
        if (table->isEmpty())
            table->load(getUTF8XmlLocalization());
    }
    // The unique_ptr owns the object until it is registered, so if emplace throws, the object is
    // deleted and the registry is unchanged.
    std::unique_ptr<IComponentBase> object(factory());
    d.objects.emplace(key(object.get()), object.get());
    return object.release();
}

void PVKObjectManager::destroy(IComponentBase* object)
{
    PVKObjectManagerPrivate& d = manager();
    std::lock_guard<std::mutex> lock(d.mutex);
    const auto it = d.objects.find(key(object));
    if (it != d.objects.end()) {
        IComponentBase* registered = it->second;
        d.objects.erase(it);
        delete registered;
    }
    if (!d.objects.empty())
        return;

    std::exception_ptr failure;
    if (d.closeDevices)
        step(failure, d.closeDevices);
    step(failure, [] {
        PTranslation* table = getTranslation();
        if (!table->isEmpty())
            table->clear();
    });
#if defined(KESTRUNE_ANDROID)
    step(failure, [] { PJNIHelper::disconnect(); });
#endif
    // No timer shot may call into the library once it can be unloaded.
    step(failure, [] { PTimer::cancelShots(); });
    // This rethrows only after every step has run; the lock_guard still releases the mutex on the
    // way out.
    if (failure)
        std::rethrow_exception(failure);
}

void PVKObjectManager::setDevicesCloser(DevicesCloser closer)
{
    PVKObjectManagerPrivate& d = manager();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.closeDevices = closer;
}
