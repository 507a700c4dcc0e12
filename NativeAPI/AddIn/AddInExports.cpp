#include "AddInExports.h"

#include <cstdint>
#include <string>

#include "AddInNative.h"
#include "DeviceManager.h"
#include "PString.h"
#include "PVKObjectManager.h"

#if defined(KESTRUNE_ANDROID)
#include "pjnihelper.h"
#endif

namespace {

// Built once at load and kept for the life of the process: the platform keeps the pointer.
const std::u16string g_classNames = PString(L"InputDevice").toInternalString();

// The last DestroyObject closes every device that is still open.
const bool g_devicesCloserSet = (PVKObjectManager::setDevicesCloser(&DeviceManager::close), true);

// The object's address where a long holds a pointer; elsewhere (64-bit Windows) any non-zero
// value, since the platform only tells success from failure by it.
long objectAnswer(IComponentBase* object)
{
    if (!object)
        return 0;
    if constexpr (sizeof(long) >= sizeof(object))
        return static_cast<long>(reinterpret_cast<std::intptr_t>(object));
    else
        return 1;
}

} // namespace

const WCHAR_T* GetClassNames()
{
#if defined(KESTRUNE_ANDROID)
    trace("PLayer", "GetClassNames");
#endif
    return g_classNames.c_str();
}

long GetClassObject(const WCHAR_T* className, IComponentBase** object)
{
    if (!object)
        return 0;
    if (*object)
        return objectAnswer(*object);
    if (!className || PString(className) != PString(g_classNames))
        return 0;
    try {
        KestruneNative* component = static_cast<KestruneNative*>(PVKObjectManager::create<KestruneNative>());
        component->setExtentionName(PString(className));
        *object = component;
        return objectAnswer(component);
    } catch (...) {
        // Nothing may unwind into the platform; no object is the platform's failure answer.
        return 0;
    }
}

long DestroyObject(IComponentBase** object)
{
    if (!object || !*object)
        return -1;
    try {
        PVKObjectManager::destroy(*object);
    } catch (...) {
    }
    *object = nullptr;
    return 0;
}

AppCapabilities SetPlatformCapabilities(const AppCapabilities)
{
    return eAppCapabilities3;
}

int GetAttachType()
{
    return 1;
}
