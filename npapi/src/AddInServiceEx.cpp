#include "AddInServiceEx.h"

#include "ArgReaders.h"
#include "lib_exception.h"

namespace {
const char* const kMethods[] = {"init", "loadAddIn", "createInstance", "releaseObject", "setLocale"};
IdentifierTable<5> ids(kMethods);
} // namespace

NPClass sAddInServiceEx_NPClass = makeScriptableClass<AddInServiceEx>();

AddInServiceEx::AddInServiceEx(NPP instance) : ScriptableClass(instance)
{
    methodsProc(kPrepare, nullptr, nullptr, 0, nullptr);
}

NPObject* AddInServiceEx::AllocateScriptablePluginObject(NPP instance, NPClass* aClass)
{
    return allocateScriptable<AddInServiceEx>(instance, aClass);
}

bool AddInServiceEx::methodsProc(int kind, NPIdentifier name, const NPVariant* args, uint32_t argCount,
                                 NPVariant* result)
{
    if (kind == kPrepare) {
        ids.prepare();
        return true;
    }
    const int method = ids.find(name);
    if (method < 0)
        return false;
    if (kind == kHas)
        return true;
    switch (method) {
    case 0:
        init(args, argCount);
        break;
    case 1:
        loadAddIn(args, argCount);
        break;
    case 2:
        createInstance(args, argCount, result);
        break;
    case 3: // the page's objects go with the page
        break;
    case 4:
        setLocale(args, argCount);
        break;
    }
    return true;
}

void AddInServiceEx::init(const NPVariant* args, uint32_t argCount)
{
    ObjectArg callback;
    callback.init(args, 0, argCount);
    if (callback) {
        m_callback = CNPObject(m_instance, callback.get());
        return;
    }
    CWindowObject window(m_instance);
    CNPVariant& found = window.getProperty("jsCallBack");
    m_callback = CNPObject(m_instance, found.toObject());
}

void AddInServiceEx::loadAddIn(const NPVariant* args, uint32_t argCount)
{
    StringArg name;
    name.init(args, 0, argCount);
    if (m_loaded.count(name.get()))
        return;
    StringArg location;
    location.init(args, 1, argCount);
    location.get();
    // No component bundle can be found yet: loading fails without a message.
}

void AddInServiceEx::createInstance(const NPVariant* args, uint32_t argCount, NPVariant*)
{
    StringArg name;
    name.init(args, 0, argCount);
    name.get();
    throw invalid_args(); // no class is loaded
}

void AddInServiceEx::setLocale(const NPVariant* args, uint32_t argCount)
{
    StringArg locale;
    locale.init(args, 0, argCount);
    m_locale = locale.get();
}
