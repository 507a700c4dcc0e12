// The plug-in reaches the browser only through these forwarders over the browser's table.

#include "NPGlobals.h"

// Null until NP_Initialize stores the browser's table; each forwarder below dereferences it
// unchecked, so none may run before that.
NPNetscapeFuncs* g_NpnFuncs = nullptr;

extern "C" {

// The plug-in side is reported as 1.1 whatever the headers say; the browser's version is split
// from its table, so a version of 0x001B gives 0 and 27.
void NPN_Version(int* plugin_major, int* plugin_minor, int* netscape_major, int* netscape_minor)
{
    *plugin_major = 1;
    *plugin_minor = 1;
    *netscape_major = g_NpnFuncs->version >> 8;
    *netscape_minor = g_NpnFuncs->version & 0xFF;
}

NPError NPN_GetURLNotify(NPP instance, const char* url, const char* target, void* notifyData)
{
    // The browser answers a notify request through NPP_URLNotify, which here does nothing with it.
    return g_NpnFuncs->geturlnotify(instance, url, target, notifyData);
}

NPError NPN_GetURL(NPP instance, const char* url, const char* target)
{
    return g_NpnFuncs->geturl(instance, url, target);
}

NPError NPN_PostURLNotify(NPP instance, const char* url, const char* target, uint32_t len, const char* buf,
                          NPBool file, void* notifyData)
{
    return g_NpnFuncs->posturlnotify(instance, url, target, len, buf, file, notifyData);
}

NPError NPN_PostURL(NPP instance, const char* url, const char* target, uint32_t len, const char* buf, NPBool file)
{
    return g_NpnFuncs->posturl(instance, url, target, len, buf, file);
}

NPError NPN_RequestRead(NPStream* stream, NPByteRange* rangeList)
{
    return g_NpnFuncs->requestread(stream, rangeList);
}

NPError NPN_NewStream(NPP instance, NPMIMEType type, const char* target, NPStream** stream)
{
    return g_NpnFuncs->newstream(instance, type, target, stream);
}

int32_t NPN_Write(NPP instance, NPStream* stream, int32_t len, void* buffer)
{
    return g_NpnFuncs->write(instance, stream, len, buffer);
}

NPError NPN_DestroyStream(NPP instance, NPStream* stream, NPReason reason)
{
    return g_NpnFuncs->destroystream(instance, stream, reason);
}

void NPN_Status(NPP instance, const char* message)
{
    g_NpnFuncs->status(instance, message);
}

const char* NPN_UserAgent(NPP instance)
{
    return g_NpnFuncs->uagent(instance);
}

void* NPN_MemAlloc(uint32_t size)
{
    // Memory whose release is left to the browser, such as a string inside a variant it will free
    // with NPN_ReleaseVariantValue, must come from here and not from new or malloc.
    return g_NpnFuncs->memalloc(size);
}

void NPN_MemFree(void* ptr)
{
    g_NpnFuncs->memfree(ptr);
}

uint32_t NPN_MemFlush(uint32_t size)
{
    return g_NpnFuncs->memflush(size);
}

void NPN_ReloadPlugins(NPBool reloadPages)
{
    g_NpnFuncs->reloadplugins(reloadPages);
}

NPError NPN_GetValue(NPP instance, NPNVariable variable, void* value)
{
    return g_NpnFuncs->getvalue(instance, variable, value);
}

NPError NPN_SetValue(NPP instance, NPPVariable variable, void* value)
{
    return g_NpnFuncs->setvalue(instance, variable, value);
}

void NPN_InvalidateRect(NPP instance, NPRect* invalidRect)
{
    g_NpnFuncs->invalidaterect(instance, invalidRect);
}

void NPN_InvalidateRegion(NPP instance, NPRegion invalidRegion)
{
    g_NpnFuncs->invalidateregion(instance, invalidRegion);
}

void NPN_ForceRedraw(NPP instance)
{
    g_NpnFuncs->forceredraw(instance);
}

void NPN_PushPopupsEnabledState(NPP instance, NPBool enabled)
{
    // Each push needs a later pop on the same instance; the two calls form a stack of states.
    g_NpnFuncs->pushpopupsenabledstate(instance, enabled);
}

void NPN_PopPopupsEnabledState(NPP instance)
{
    g_NpnFuncs->poppopupsenabledstate(instance);
}

void NPN_PluginThreadAsyncCall(NPP instance, void (*func)(void*), void* userData)
{
    // The function runs later on the browser's plug-in thread, the one the other NPN_ calls belong
    // to, with userData passed through unchanged.
    g_NpnFuncs->pluginthreadasynccall(instance, func, userData);
}

NPError NPN_GetValueForURL(NPP instance, NPNURLVariable variable, const char* url, char** value, uint32_t* len)
{
    // On success the value's buffer comes from the browser and is given back with NPN_MemFree.
    return g_NpnFuncs->getvalueforurl(instance, variable, url, value, len);
}

NPError NPN_SetValueForURL(NPP instance, NPNURLVariable variable, const char* url, const char* value, uint32_t len)
{
    return g_NpnFuncs->setvalueforurl(instance, variable, url, value, len);
}

NPError NPN_GetAuthenticationInfo(NPP instance, const char* protocol, const char* host, int32_t port,
                                  const char* scheme, const char* realm, char** username, uint32_t* ulen,
                                  char** password, uint32_t* plen)
{
    return g_NpnFuncs->getauthenticationinfo(instance, protocol, host, port, scheme, realm, username, ulen,
                                             password, plen);
}

NPObject* NPN_CreateObject(NPP npp, NPClass* aClass)
{
    return g_NpnFuncs->createobject(npp, aClass);
}

NPObject* NPN_RetainObject(NPObject* obj)
{
    // Adds a reference and returns the same object; initVariant(NPObject*) uses it so that a
    // variant owns one reference.
    return g_NpnFuncs->retainobject(obj);
}

void NPN_ReleaseObject(NPObject* obj)
{
    // Drops one reference; the browser frees the object when the count reaches zero, so each
    // retain needs one release.
    g_NpnFuncs->releaseobject(obj);
}

bool NPN_Invoke(NPP npp, NPObject* obj, NPIdentifier methodName, const NPVariant* args, uint32_t argCount,
                NPVariant* result)
{
    // On success the result belongs to the caller and is given back with NPN_ReleaseVariantValue.
    return g_NpnFuncs->invoke(npp, obj, methodName, args, argCount, result);
}

bool NPN_InvokeDefault(NPP npp, NPObject* obj, const NPVariant* args, uint32_t argCount, NPVariant* result)
{
    return g_NpnFuncs->invokeDefault(npp, obj, args, argCount, result);
}

bool NPN_Evaluate(NPP npp, NPObject* obj, NPString* script, NPVariant* result)
{
    return g_NpnFuncs->evaluate(npp, obj, script, result);
}

bool NPN_GetProperty(NPP npp, NPObject* obj, NPIdentifier propertyName, NPVariant* result)
{
    return g_NpnFuncs->getproperty(npp, obj, propertyName, result);
}

bool NPN_SetProperty(NPP npp, NPObject* obj, NPIdentifier propertyName, const NPVariant* value)
{
    return g_NpnFuncs->setproperty(npp, obj, propertyName, value);
}

bool NPN_RemoveProperty(NPP npp, NPObject* obj, NPIdentifier propertyName)
{
    return g_NpnFuncs->removeproperty(npp, obj, propertyName);
}

bool NPN_HasProperty(NPP npp, NPObject* obj, NPIdentifier propertyName)
{
    return g_NpnFuncs->hasproperty(npp, obj, propertyName);
}

bool NPN_HasMethod(NPP npp, NPObject* obj, NPIdentifier methodName)
{
    return g_NpnFuncs->hasmethod(npp, obj, methodName);
}

bool NPN_Enumerate(NPP npp, NPObject* obj, NPIdentifier** identifier, uint32_t* count)
{
    // The identifier array is allocated by the browser and freed by the caller with NPN_MemFree.
    return g_NpnFuncs->enumerate(npp, obj, identifier, count);
}

bool NPN_Construct(NPP npp, NPObject* obj, const NPVariant* args, uint32_t argCount, NPVariant* result)
{
    return g_NpnFuncs->construct(npp, obj, args, argCount, result);
}

void NPN_SetException(NPObject* obj, const NPUTF8* message)
{
    // Raises a script exception for the call in progress on the object, with the message as its
    // text.
    g_NpnFuncs->setexception(obj, message);
}

NPIdentifier NPN_GetStringIdentifier(const NPUTF8* name)
{
    // The same name always yields the same identifier, so identifiers can be compared directly and
    // need not be freed.
    return g_NpnFuncs->getstringidentifier(name);
}

void NPN_GetStringIdentifiers(const NPUTF8** names, int32_t nameCount, NPIdentifier* identifiers)
{
    g_NpnFuncs->getstringidentifiers(names, nameCount, identifiers);
}

NPIdentifier NPN_GetIntIdentifier(int32_t intid)
{
    return g_NpnFuncs->getintidentifier(intid);
}

bool NPN_IdentifierIsString(NPIdentifier identifier)
{
    return g_NpnFuncs->identifierisstring(identifier);
}

NPUTF8* NPN_UTF8FromIdentifier(NPIdentifier identifier)
{
    // The returned text is the caller's to free with NPN_MemFree.
    return g_NpnFuncs->utf8fromidentifier(identifier);
}

int32_t NPN_IntFromIdentifier(NPIdentifier identifier)
{
    return g_NpnFuncs->intfromidentifier(identifier);
}

void NPN_ReleaseVariantValue(NPVariant* variant)
{
    // Frees a string with the browser's allocator or releases an object, then leaves the variant
    // void; numbers need no release.
    g_NpnFuncs->releasevariantvalue(variant);
}

} // extern "C"
