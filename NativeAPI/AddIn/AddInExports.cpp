#include "AddInExports.h"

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
        return reinterpret_cast<long>(*object);
    if (!className || PString(className) != PString(g_classNames))
        return 0;
    try {
        KestruneNative* component = static_cast<KestruneNative*>(PVKObjectManager::create<KestruneNative>());
        component->setExtentionName(PString(className));
        *object = component;
        return reinterpret_cast<long>(component);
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
