/*
 * Acts as the host for one Native API component. The component's connection-object calls (Read,
 * Write, event buffer depth, message boxes, platform information) pass through the SiteGate to the
 * AddInSite, each inside guarded so that no exception reaches the component. connect loads the
 * library by path and starts the object through m_link. The property, default-value and call
 * methods convert page JSON to tVariants and back around m_link. disconnect closes the library
 * only when m_link.stop succeeds; otherwise it keeps the object and closes the gate.
 */
#include "AdapterNative.h"

#include "AddInSite.h"
#include "MsgWriter.h"
#include "Utils.h"
#include "lib_exception.h"

#include <utility>

AdapterNative::AdapterNative()
{
    // Failures inside the link are written as log lines through MsgWriter.
    m_link.setFailureLog(&MsgWriter::logLine);
}

// The connection object: everything goes to the site.

bool ADDIN_API AdapterNative::Read(WCHAR_T* name, tVariant* value, long* errorCode, WCHAR_T**)
{
    // The error code is always reset to 0 and the error-text argument is never written.
    if (errorCode)
        *errorCode = 0;
    return guarded(false, [&] {
        // The pass holds the gate open for the length of the call; a null site or a closed gate
        // makes it empty, and the answer is false.
        const SiteGate::Pass site(m_siteGate, m_site);
        if (!site)
            return false;
        CNPVariant page;
        const bool answer = site->Read(name, page);
        // value is filled even when the site could not read the name.
        if (value)
            Utils::NPVariantToVariant(page, value);
        return answer;
    });
}

bool ADDIN_API AdapterNative::Write(WCHAR_T* name, tVariant* value)
{
    return guarded(false, [&] {
        const SiteGate::Pass site(m_siteGate, m_site);
        if (!site)
            return false;
        CNPVariant page;
        // A null value writes an empty page value.
        if (value)
            Utils::VariantToNPVariant(value, page);
        return site->Write(name, page);
    });
}

bool ADDIN_API AdapterNative::SetEventBufferDepth(long depth)
{
    return guarded(false, [&] {
        const SiteGate::Pass site(m_siteGate, m_site);
        return site && site->SetEventBufferDepth(depth);
    });
}

long ADDIN_API AdapterNative::GetEventBufferDepth()
{
    return guarded(0L, [&] {
        const SiteGate::Pass site(m_siteGate, m_site);
        return site ? site->GetEventBufferDepth() : 0L;
    });
}

// Platform information and message boxes.

const AppInfo* ADDIN_API AdapterNative::GetPlatformInfo()
{
    return guarded<const AppInfo*>(nullptr, [&]() -> const AppInfo* {
        const SiteGate::Pass site(m_siteGate, m_site);
        return site ? m_platformInfo.refresh(*site) : nullptr;
    });
}

bool ADDIN_API AdapterNative::Confirm(const WCHAR_T* text, tVariant* answer)
{
    return guarded(false, [&] {
        const SiteGate::Pass site(m_siteGate, m_site);
        if (!site)
            return false;
        CNPVariant page;
        // The answer is true whatever confirmCB returns; only the page's answer is converted.
        site->confirmCB(text, page);
        if (answer)
            Utils::NPVariantToVariant(page, answer);
        return true;
    });
}

bool ADDIN_API AdapterNative::Alert(const WCHAR_T* text)
{
    return guarded(false, [&] {
        const SiteGate::Pass site(m_siteGate, m_site);
        if (!site)
            return false;
        site->alertCB(text);
        return true;
    });
}

IAttachedInfoN::AttachedType ADDIN_API AdapterNative::GetAttachedInfo()
{
    // The component's object is always reported as isolated.
    return eAttachedIsolated;
}

// The site's side. Every operation that reaches the component answers, without one, as a
// component without methods or properties would: after "done" the page may still call.

void AdapterNative::initialize(AddInSite* site)
{
    m_site = site;
}

void AdapterNative::connect(const std::u16string& className, const std::u16string& path)
{
    m_link.setClassName(className);
    // An empty path sets the class name but loads nothing, so the component stays absent.
    if (path.empty())
        return;
    // The library is loaded once and reused by a later connect.
    if (!m_lib)
        m_lib = loadLibrary(path);
    auto getClassObject = reinterpret_cast<GetClassObjectFn>(m_lib ? findFunction(m_lib, "GetClassObject") : nullptr);
    // A library that fails to load, or one without GetClassObject, is logged and closed, and m_lib
    // is reset.
    if (!getClassObject) {
        MsgWriter::logLine("Failed GetObject");
        if (m_lib)
            closeLibrary(m_lib);
        m_lib = nullptr;
        return;
    }
    // If creation fails, the library stays loaded for the next connect or for disconnect.
    if (!m_link.create(getClassObject))
        return;
    // The optional SetPlatformCapabilities export may be null here.
    m_link.start(reinterpret_cast<SetPlatformCapabilitiesFn>(findFunction(m_lib, "SetPlatformCapabilities")), true,
                 this, this);
}

void AdapterNative::disconnect()
{
    // With no library loaded, there is no object to stop.
    if (!m_lib)
        return;
    auto destroyObject = reinterpret_cast<DestroyObjectFn>(findFunction(m_lib, "DestroyObject"));
    // An object that was not destroyed keeps its code loaded and this host object too.
    if (m_link.stop(destroyObject))
        closeLibrary(std::exchange(m_lib, nullptr));
    else
        keepForComponent();
}

bool AdapterNative::GetParamDefValue(long method, long param, CNPVariant& value)
{
    // Without a component, the answer is false and value is left untouched.
    if (!m_link.component())
        return false;
    CtVariant def;
    const bool answer = m_link.GetParamDefValue(method, param, def);
    // value is converted even when the component gave no default.
    Utils::VariantToNPVariant(&def, value);
    return answer;
}

void AdapterNative::getPropVal(const std::u16string& name, CNPVariant& value)
{
    CtVariant v;
    m_link.readProperty(name, v);
    Utils::VariantToNPVariant(&v, value);
}

void AdapterNative::setPropVal(const std::u16string& name, const CNPVariant& value)
{
    CtVariant v;
    Utils::NPVariantToVariant(value, &v);
    m_link.writeProperty(name, v);
}

void AdapterNative::call(const std::u16string& name, CNPVariant& params, CNPVariant& result)
{
    const ComponentLink::Call shape = m_link.findCall(name);
    std::vector<CtVariant> args(static_cast<std::size_t>(shape.nParams));

    unsigned given = 0;
    const Json::Value& page = params.value();
    if (page.isArray()) {
        const CJSArray array(page);
        Utils::jsArrayTotVariantArray(array, args);
        given = array.length();
    } else if (!page.empty() && shape.nParams > 0) {
        Utils::NPVariantToVariant(params, &args[0]);
        given = 1;
    }
    // Arguments from index given up to nParams receive the component's defaults.
    m_link.fillDefaults(shape, args, static_cast<long>(given));

    CtVariant returned;
    const bool succeeded = m_link.invoke(shape, args, returned);
    // The result and the argument values are copied even when the call failed, before the
    // exception is thrown.
    if (shape.hasRetVal)
        Utils::VariantToNPVariant(&returned, result);
    if (shape.nParams > 0) {
        CJSArray out;
        Utils::tVariantArrayTojsArray(args, out);
        // As in the COM adapter, the page gets back only as many values as it sent, padded with
        // nulls when it sent more than nParams.
        out.value().resize(given);
        params = out.value();
    }
    if (!succeeded)
        throw lib_exception("Failed calling method");
}
