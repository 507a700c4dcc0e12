// The entry points the browser resolves by name, and the plug-in functions of its table.

#include "ComponentCalls.h"
#include "NPGlobals.h"
#include "Plugin.h"

#include <new>

extern "C" {

// The browser calls this to get the plug-in's table; the version packs the major number into the
// high byte and the minor number into the low one.
NPError NP_GetEntryPoints(NPPluginFuncs* pluginFuncs)
{
    pluginFuncs->version = (NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR;
    pluginFuncs->newp = NPP_New;
    pluginFuncs->destroy = NPP_Destroy;
    pluginFuncs->setwindow = NPP_SetWindow;
    pluginFuncs->newstream = NPP_NewStream;
    pluginFuncs->destroystream = NPP_DestroyStream;
    pluginFuncs->asfile = NPP_StreamAsFile;
    pluginFuncs->writeready = NPP_WriteReady;
    pluginFuncs->write = NPP_Write;
    pluginFuncs->print = NPP_Print;
    pluginFuncs->event = NPP_HandleEvent;
    pluginFuncs->urlnotify = NPP_URLNotify;
    pluginFuncs->getvalue = NPP_GetValue;
    pluginFuncs->setvalue = NPP_SetValue;
    return NPERR_NO_ERROR;
}

// The browser's table is kept for the NPN_ forwarders, which all call through it. A browser whose
// major version is newer than the plug-in's is refused; a newer minor version is accepted.
NPError NP_Initialize(NPNetscapeFuncs* browserFuncs)
{
    if (!browserFuncs)
        return NPERR_INVALID_FUNCTABLE_ERROR;
    if (browserFuncs->version >> 8 > NP_VERSION_MAJOR)
        return NPERR_INCOMPATIBLE_VERSION_ERROR;
    g_NpnFuncs = browserFuncs;
    return NPERR_NO_ERROR;
}

NPError NP_Shutdown(void)
{
    // The last chance for ends a component's own call left for the loop with no instance to ask.
    ComponentCalls::runLeft();
    return NPERR_NO_ERROR;
}

const char* NP_GetMIMEDescription(void)
{
    // An empty description: no MIME types are named here.
    return "";
}

NPError NP_GetValue(void* instance, NPPVariable variable, void* value)
{
    return NPP_GetValue(static_cast<NPP>(instance), variable, value);
}

NPError NPP_Initialize(void)
{
    return NPERR_NO_ERROR;
}

void NPP_Shutdown(void) {}

NPError NPP_New(NPMIMEType, NPP instance, uint16_t, int16_t, char*[], char*[], NPSavedData*)
{
    // Each instance gets its own Plugin, owned through pdata until NPP_Destroy deletes it.
    instance->pdata = new Plugin(instance);
    return NPERR_NO_ERROR;
}

NPError NPP_Destroy(NPP instance, NPSavedData**)
{
    delete static_cast<Plugin*>(instance->pdata);
    // pdata is cleared, so the calls below, which check it, find no Plugin after destruction.
    instance->pdata = nullptr;
    return NPERR_NO_ERROR;
}

NPError NPP_SetWindow(NPP instance, NPWindow* window)
{
    if (auto* plugin = static_cast<Plugin*>(instance->pdata))
        plugin->SetWindow(window);
    return NPERR_NO_ERROR;
}

NPError NPP_NewStream(NPP, NPMIMEType, NPStream*, NPBool, uint16_t*)
{
    return NPERR_NO_ERROR;
}

NPError NPP_DestroyStream(NPP, NPStream*, NPReason)
{
    return NPERR_NO_ERROR;
}

void NPP_StreamAsFile(NPP, NPStream*, const char*) {}

int32_t NPP_WriteReady(NPP, NPStream*)
{
    // Stream data is accepted in any amount and dropped: a large ready count here, and NPP_Write
    // reports every byte as taken.
    return 0x0FFFFFFF;
}

int32_t NPP_Write(NPP, NPStream*, int32_t, int32_t len, void*)
{
    return len;
}

void NPP_Print(NPP, NPPrint*) {}

int16_t NPP_HandleEvent(NPP, void*)
{
    // 0 tells the browser the event was not handled.
    return 0;
}

void NPP_URLNotify(NPP, const char*, NPReason, void*) {}

NPError NPP_GetValue(NPP instance, NPPVariable variable, void* value)
{
    // A missing instance or Plugin fails every query, the name and description included.
    auto* plugin = instance ? static_cast<Plugin*>(instance->pdata) : nullptr;
    if (!plugin)
        return NPERR_GENERIC_ERROR;
    switch (variable) {
    case NPPVpluginNameString:
        *static_cast<const char**>(value) = "NPAPIDravelle";
        return NPERR_NO_ERROR;
    case NPPVpluginDescriptionString:
        *static_cast<const char**>(value) = "Kestrune scanner add-in for web pages";
        return NPERR_NO_ERROR;
    case NPPVpluginNeedsXEmbed:
        *static_cast<NPBool*>(value) = true;
        return NPERR_NO_ERROR;
    // Exceptions must not leave through the C interface, so an allocation failure and any other
    // throw become error codes.
    case NPPVpluginScriptableNPObject:
        try {
            *static_cast<NPObject**>(value) = plugin->GetScriptableObject();
            return NPERR_NO_ERROR;
        } catch (const std::bad_alloc&) {
            return NPERR_OUT_OF_MEMORY_ERROR;
        } catch (...) {
            return NPERR_GENERIC_ERROR;
        }
    default:
        return NPERR_GENERIC_ERROR;
    }
}

NPError NPP_SetValue(NPP, NPNVariable, void*)
{
    return NPERR_NO_ERROR;
}

} // extern "C"
