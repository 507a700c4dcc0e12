#include "AdapterNative.h"

#include "AddInSite.h"
#include "CNPObject.h"
#include "Utils.h"
#include "lib_exception.h"
#include "pmodule.h"

namespace {

// A kept host object's code is the plug-in's, which a browser may unload once its last instance
// has ended: the plug-in takes a reference to its own module that it never gives back. Once for
// the process, on the main thread, the first time an object is kept.
void keepPlugInLoaded()
{
    static const bool kept = player::keepModuleLoaded(reinterpret_cast<const void*>(&keepPlugInLoaded));
    static_cast<void>(kept);
}

} // namespace

AdapterNative::AdapterNative(NPP instance) : m_instance(instance), m_mainThread(std::this_thread::get_id())
{
    m_link.setFailureLog(&ScriptableClass::printLine);
}

AdapterNative::~AdapterNative()
{
    releaseBundle();
}

CFBundleRef AdapterNative::getExtensionRef()
{
    CFBundleRef plugin = CFBundleGetBundleWithIdentifier(CFSTR("tovik.ExtCompAdapter"));
    if (!plugin)
        return nullptr;
    CFURLRef folder = CFBundleCopyBuiltInPlugInsURL(plugin);
    if (!folder)
        return nullptr;
    CFArrayRef bundles = CFBundleCreateBundlesFromDirectory(kCFAllocatorDefault, folder, nullptr);
    CFRelease(folder);
    if (!bundles)
        return nullptr;
    CFBundleRef found = nullptr;
    for (CFIndex i = 0; i < CFArrayGetCount(bundles) && !found; ++i) {
        const void* bundle = CFArrayGetValueAtIndex(bundles, i);
        if (bundle)
            found = static_cast<CFBundleRef>(const_cast<void*>(CFRetain(bundle)));
    }
    CFRelease(bundles);
    return found;
}

void* AdapterNative::bundleFunction(CFStringRef name) const
{
    return m_bundle ? CFBundleGetFunctionPointerForName(m_bundle, name) : nullptr;
}

void AdapterNative::releaseBundle()
{
    if (m_bundle)
        CFRelease(m_bundle);
    m_bundle = nullptr;
}

AddInSite* AdapterNative::pageSite() const
{
    return std::this_thread::get_id() == m_mainThread ? m_site : nullptr;
}

// The connection object. Calls that wait for the page's answer reach it only from the main
// thread: the browser may not be called from any other.

bool ADDIN_API AdapterNative::Read(WCHAR_T* name, tVariant* value, long* errorCode, WCHAR_T**)
{
    if (errorCode)
        *errorCode = 0;
    return guarded(false, [&] {
        const SiteGate::Pass site(m_siteGate, pageSite());
        return site && site->Read(name, value);
    });
}

bool ADDIN_API AdapterNative::Write(WCHAR_T* name, tVariant* value)
{
    return guarded(false, [&] {
        const SiteGate::Pass site(m_siteGate, pageSite());
        if (!site)
            return false;
        CNPVariant page;
        if (value)
            Utils::VariantToNPVariant(value, page);
        return site->Write(name, page);
    });
}

bool ADDIN_API AdapterNative::SetEventBufferDepth(long depth)
{
    return guarded(false, [&] {
        const SiteGate::Pass site(m_siteGate, m_site);
        if (!site)
            return false;
        AsynchCall::_maxAsynchCallsQueueLen = static_cast<int>(depth);
        return true;
    });
}

long ADDIN_API AdapterNative::GetEventBufferDepth()
{
    return guarded(0L, [&] {
        const SiteGate::Pass site(m_siteGate, m_site);
        return site ? static_cast<long>(AsynchCall::_maxAsynchCallsQueueLen.load()) : 0L;
    });
}

const AppInfo* ADDIN_API AdapterNative::GetPlatformInfo()
{
    return guarded<const AppInfo*>(nullptr, [&]() -> const AppInfo* {
        const SiteGate::Pass site(m_siteGate, m_site);
        if (!site)
            return nullptr;
        // Off the main thread the page cannot be asked: what it said last.
        return pageSite() ? m_platformInfo.refresh(*site) : m_platformInfo.last();
    });
}

bool ADDIN_API AdapterNative::Confirm(const WCHAR_T* text, tVariant* answer)
{
    return guarded(false, [&] {
        const SiteGate::Pass site(m_siteGate, pageSite());
        return site && site->confirmCB(text, answer);
    });
}

bool ADDIN_API AdapterNative::Alert(const WCHAR_T* text)
{
    return guarded(false, [&] {
        const SiteGate::Pass site(m_siteGate, pageSite());
        return site && site->alertCB(text);
    });
}

IAttachedInfoN::AttachedType ADDIN_API AdapterNative::GetAttachedInfo()
{
    return eAttachedNotIsolated;
}

// The site's side.

void AdapterNative::initialize(const CNPObject& site)
{
    m_site = static_cast<AddInSite*>(ScriptableObjectBase::fromNPObject(site.object()));
}

bool AdapterNative::connect(const std::u16string& className, const std::u16string&)
{
    m_link.setClassName(className);
    if (!m_bundle)
        m_bundle = getExtensionRef();
    auto getClassObject = reinterpret_cast<GetClassObjectFn>(bundleFunction(CFSTR("GetClassObject")));
    if (!getClassObject) {
        releaseBundle();
        return false;
    }
    if (!m_link.create(getClassObject))
        return false;
    m_link.start(reinterpret_cast<SetPlatformCapabilitiesFn>(bundleFunction(CFSTR("SetPlatformCapabilities"))),
                 false, this, this);
    return true;
}

void AdapterNative::disconnect()
{
    if (!m_bundle)
        return;
    auto destroyObject = reinterpret_cast<DestroyObjectFn>(bundleFunction(CFSTR("DestroyObject")));
    // An object that was not destroyed keeps its code loaded, and this host object, and so the
    // plug-in's code, too.
    if (m_link.stop(destroyObject))
        releaseBundle();
    else if (keepForComponent())
        keepPlugInLoaded();
}

bool AdapterNative::GetParamDefValue(long method, long param, CNPVariant& value)
{
    // The component's answer, not a constant: the page's description tells from it which
    // parameters have a default.
    CtVariant def;
    const bool answer = m_link.GetParamDefValue(method, param, def);
    Utils::VariantToNPVariant(&def, value);
    return answer;
}

void AdapterNative::getPropVal(const std::u16string& name, CNPVariant& value)
{
    CtVariant v;
    m_link.readProperty(name, v);
    Utils::VariantToNPVariant(&v, value);
}

void AdapterNative::setPropVal(const std::u16string& name, const NPVariant& value)
{
    CtVariant v;
    Utils::NPVariantToVariant(value, &v);
    m_link.writeProperty(name, v);
}

bool AdapterNative::call(const std::u16string& name, const NPVariant& params, NPObject* output, CNPVariant& result)
{
    const ComponentLink::Call shape = m_link.findCall(name);
    std::vector<CtVariant> args(static_cast<std::size_t>(shape.nParams));

    long given = 0;
    if (params.type == NPVariantType_Object) {
        // Held while it is read: a page script may drop it meanwhile.
        const CNPObject held(m_instance, params.value.objectValue);
        const CJSArray array(m_instance, held.object());
        Utils::jsArrayTotVariantArray(array, args);
        given = array.length();
    } else if (params.type != NPVariantType_Void && params.type != NPVariantType_Null && shape.nParams > 0) {
        Utils::NPVariantToVariant(params, &args[0]);
        given = 1;
    }
    m_link.fillDefaults(shape, args, given);

    // Taken before the method runs: the page's code may end the instance meanwhile, and the
    // out-values of an ended instance are dropped.
    CJSArray out(m_instance, output);
    CtVariant returned;
    const bool succeeded = m_link.invoke(shape, args, returned);
    if (shape.hasRetVal)
        Utils::VariantToNPVariant(&returned, result);
    if (shape.nParams > 0 && output)
        Utils::tVariantArrayTojsArray(args, out);
    if (!succeeded)
        throw lib_exception("Error calling method");
    return true;
}
