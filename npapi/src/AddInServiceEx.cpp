#include "AddInServiceEx.h"

#include "AdapterNative.h"
#include "ArgReaders.h"
#include "Utils.h"
#include "lib_exception.h"

#include <npfunctions.h>

#include <new>

namespace {
const char* const kServiceMethods[] = {"init", "loadAddIn", "createInstance", "releaseObject", "setLocale"};
IdentifierTable<5> serviceIds(kServiceMethods);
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
        serviceIds.prepare();
        return true;
    }
    const int method = serviceIds.find(name);
    if (method < 0)
        return false;
    if (kind == kHas)
        return true;
    // A page that kept the service past the instance's end reaches nothing new through it.
    if (m_ended)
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
    // Read for its checks only: the component is found by bundle, never by a page's path.
    StringArg location;
    location.init(args, 1, argCount);
    location.get();
    if (addIn(name.get()))
        m_loaded.insert(name.get());
}

bool AddInServiceEx::addIn(const std::u16string& name)
{
    CFBundleRef bundle = AdapterNative::getExtensionRef();
    if (!bundle)
        return false;
    std::u16string classList;
    auto getClassNames = reinterpret_cast<ComponentLink::GetClassNamesFn>(
        CFBundleGetFunctionPointerForName(bundle, CFSTR("GetClassNames")));
    try {
        if (getClassNames)
            classList = ComponentLink::classNames(getClassNames, &ScriptableClass::printLine);
    } catch (...) {
        CFRelease(bundle);
        throw;
    }
    // Each site holds the bundle for itself.
    CFRelease(bundle);
    if (classList.empty())
        return true;

    std::size_t start = 0;
    for (;;) {
        const std::size_t bar = classList.find(u'|', start);
        AddInObj record;
        record.className = classList.substr(start, bar == std::u16string::npos ? bar : bar - start);
        record.site = createAddInSite();
        record.site->initialize(record.className, true, record.type, record.path);
        record.version = record.site->info();

        const std::u16string fullName = name.empty() ? record.className : name + u"." + record.className;
        m_callback.invoke("registerClassName", {CNPVariant(fullName)});
        // The page's code may have ended the instance meanwhile.
        if (m_ended)
            record.site->endInstance();
        // A name listed again leaves the first record, and its site, in place; the new site
        // goes with the record.
        m_addIns.emplace(fullName, std::move(record));

        if (bar == std::u16string::npos || m_ended)
            break;
        start = bar + 1;
    }
    return true;
}

ObjectPtr<AddInSite> AddInServiceEx::createAddInSite()
{
    NPObject* object = NPN_CreateObject(m_instance, &sAddInSite_NPClass);
    if (!object)
        throw std::bad_alloc();
    auto* site = static_cast<AddInSite*>(ScriptableObjectBase::fromNPObject(object));
    ObjectPtr<AddInSite> held(m_instance, site);
    NPN_ReleaseObject(object); // the holder took its own
    site->setSiteEx(m_callback);
    site->setLocale(m_locale);
    site->setLangCode(m_locale.substr(0, m_locale.find(u'_')));
    return held;
}

void AddInServiceEx::createInstance(const NPVariant* args, uint32_t argCount, NPVariant* result)
{
    StringArg name;
    name.init(args, 0, argCount);
    const auto found = m_addIns.find(name.get());
    if (found == m_addIns.end())
        throw invalid_args();
    AddInObj& record = found->second;
    CNPObject answer;
    if (record.version >= 1000 && record.version <= 1999) {
        answer = record.site;
    } else if (record.site.object()) {
        // Only the first call gets the site made while loading.
        answer = record.site;
        record.handedOut.push_back(record.site);
        record.site.clear();
    } else {
        ObjectPtr<AddInSite> site = createAddInSite();
        site->initialize(record.className, false, record.type, record.path);
        // The component's calls during its start may have reached page code that ended the instance.
        if (m_ended)
            site->endInstance();
        record.handedOut.push_back(site);
        answer = site;
    }
    Utils::initVariant(answer, *result);
}

void AddInServiceEx::endInstance()
{
    if (m_ended)
        return;
    m_ended = true;
    // The callback object, or the answer it gave last, may be the service itself or one of its
    // sites; the sites' records stay until the service goes.
    m_callback.clear();
    for (auto& entry : m_addIns) {
        AddInObj& record = entry.second;
        if (record.site.object())
            record.site->endInstance();
        for (const CNPObject& site : record.handedOut)
            static_cast<AddInSite*>(ScriptableObjectBase::fromNPObject(site.object()))->endInstance();
    }
}

void AddInServiceEx::setLocale(const NPVariant* args, uint32_t argCount)
{
    StringArg locale;
    locale.init(args, 0, argCount);
    m_locale = locale.get();
}
