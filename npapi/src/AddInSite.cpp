#include "AddInSite.h"

#include "AdapterNative.h"
#include "ArgReaders.h"
#include "NPGlobals.h"
#include "Utils.h"
#include "lib_exception.h"

#include <json/json.h>

namespace {
const char* const kSiteMethods[] = {"getPropertyValue", "setPropertyValue", "callExt", "done", "getInfo"};
IdentifierTable<5> siteIds(kSiteMethods);

// The plug-in loads one component, the first bundle of its built-in plug-ins folder: every site
// drives an object of that one library.
const char16_t kComponent[] = u"tovik.ExtCompAdapter built-in bundle";

std::string utf8(const WCHAR_T* text)
{
    std::string out;
    Utils::wideToUTF8(text, out);
    return out;
}

void runLeftSteps(void*)
{
    ComponentCalls::runLeft();
}

// Asks the browser's loop by a call queued for a live instance, the site's own while it lives. One
// that ends before the browser runs the call runs the steps at its end (see Plugin).
bool askMainLoop(NPP instance)
{
    const NPP live = AsynchCall::liveInstance(instance);
    if (!live)
        return false;
    NPN_PluginThreadAsyncCall(live, &runLeftSteps, nullptr);
    return true;
}

// The answer as the page gave it, into the component's variant.
void toComponent(const CNPVariant& answer, tVariant* value)
{
    if (value)
        Utils::NPVariantToVariant(answer, value);
}

} // namespace

NPClass sAddInSite_NPClass = [] {
    NPClass record = makeScriptableClass<AddInSite>();
    record.deallocate = &AddInSite::Deallocate;
    return record;
}();

AddInSite::AddInSite(NPP instance) : ScriptableClass(instance), m_calls(ComponentCalls::of(kComponent))
{
    methodsProc(kPrepare, nullptr, nullptr, 0, nullptr);
}

AddInSite::~AddInSite()
{
    // The component's threads stop here, while the site they call still stands. Nothing may
    // leave a destructor the browser runs.
    if (!m_adapter)
        return;
    try {
        m_adapter->destroy();
    } catch (const std::exception& e) {
        printLine(e.what());
    } catch (...) {
        printLine("Unknown error");
    }
}

NPObject* AddInSite::AllocateScriptablePluginObject(NPP instance, NPClass* aClass)
{
    return allocateScriptable<AddInSite>(instance, aClass);
}

void AddInSite::Deallocate(NPObject* object)
{
    AddInSite* site = static_cast<AddInSite*>(fromNPObject(object));
    try {
        site->m_calls->afterCalls([site] { delete site; });
    } catch (...) {
        // No memory to wait with: kept for good rather than freed under code still running it.
    }
}

bool AddInSite::methodsProc(int kind, NPIdentifier name, const NPVariant* args, uint32_t argCount,
                            NPVariant* result)
{
    if (kind == kPrepare) {
        siteIds.prepare();
        return true;
    }
    const int method = siteIds.find(name);
    if (method < 0)
        return false;
    if (kind == kHas)
        return true;
    // A call that began before an end was asked goes on as it began, whatever the page's code
    // asks meanwhile.
    const bool ended = m_ended;
    switch (method) {
    case 0: {
        const ComponentCalls::Scope inCall(m_calls);
        getPropertyValue(args, argCount, result, ended);
        break;
    }
    case 1: {
        const ComponentCalls::Scope inCall(m_calls);
        setPropertyValue(args, argCount, ended);
        break;
    }
    case 2: {
        const ComponentCalls::Scope inCall(m_calls);
        callExt(args, argCount, result, ended);
        break;
    }
    case 3:
        endComponent();
        break;
    case 4: {
        const std::string text = describe();
        CNPVariant(text.data(), static_cast<uint32_t>(text.size())).copy(*result);
        break;
    }
    }
    return true;
}

void AddInSite::initialize(const std::u16string& className, bool first, int32_t type, const std::u16string& path)
{
    if (type != 2)
        throw invalid_args();
    m_adapter = new AdapterNative(m_instance);
    m_adapter->initialize(CNPObject(m_instance, this));
    if (m_locale.empty())
        m_locale = SiteTables::environmentLocale();
    m_adapter->setLocale(m_locale);
    m_adapter->setLangCode(m_langCode);
    const ComponentCalls::Scope inCall(m_calls);
    m_tables.connect<IAdapterContext, CNPVariant>(*m_adapter, className, path, first, m_info, m_extName);
}

void AddInSite::endComponent()
{
    // A second end asked meanwhile has nothing more to do.
    if (m_ended)
        return;
    m_ended = true;
    // Held until the end has run: the browser may let go of the site before.
    const ObjectPtr<AddInSite> self(m_instance, this);
    m_calls->afterCalls([self] { self->adapter().disconnect(); });
}

void AddInSite::endInstance()
{
    // First, so that what the component asks while it ends reaches no page.
    m_callback.clear();
    if (!m_adapter)
        return;
    // The browser is ending the instance: nothing may leave.
    try {
        endComponent();
    } catch (const std::exception& e) {
        printLine(e.what());
    } catch (...) {
        printLine("Unknown error");
    }
}

std::string AddInSite::describe() const
{
    Json::Value root(Json::objectValue);
    root[kNameAddIn] = m_tables.toJson();
    Json::StreamWriterBuilder builder;
    builder["commentStyle"] = "None";
    return Json::writeString(builder, root);
}

IAdapterContext& AddInSite::adapter() const
{
    // Sites are made only through the service, which initialises them first.
    if (!m_adapter)
        throw lib_exception("Method not found");
    return *m_adapter;
}

// Page methods.

void AddInSite::getPropertyValue(const NPVariant* args, uint32_t argCount, NPVariant* result, bool ended)
{
    StringArg name;
    name.init(args, 0, argCount);
    if (ended)
        throw lib_exception("Property not found");
    CNPVariant value;
    adapter().getPropVal(name.get(), value);
    value.copy(*result);
}

void AddInSite::setPropertyValue(const NPVariant* args, uint32_t argCount, bool ended)
{
    StringArg name;
    name.init(args, 0, argCount);
    const std::u16string& property = name.get();
    if (argCount < 2) {
        const CNPVariant value = m_callback.getProperty("setPropertyValueParam");
        if (ended)
            throw lib_exception("Property not found");
        adapter().setPropVal(property, value);
        return;
    }
    if (ended)
        throw lib_exception("Property not found");
    adapter().setPropVal(property, args[1]);
}

void AddInSite::callExt(const NPVariant* args, uint32_t argCount, NPVariant* result, bool ended)
{
    StringArg name;
    name.init(args, 0, argCount);
    const std::u16string& method = name.get();
    CNPVariant params;
    CNPObject output;
    if (argCount >= 2) {
        params = args[1];
        ObjectArg out;
        out.init(args, 2, argCount);
        output = CNPObject(m_instance, out.get());
    } else {
        params = m_callback.getProperty("callExtInputParams");
        output = CNPObject(m_instance, m_callback.getProperty("callExtOutputParams").toObject());
    }
    if (!output.object())
        throw invalid_args();
    if (ended)
        throw lib_exception("Method not found");
    CNPVariant value;
    adapter().call(method, params, output.object(), value);
    value.copy(*result);
}

// What the component asks of the platform.

template <class Call>
auto AddInSite::fromComponent(Call&& call) -> decltype(call())
{
    const ComponentCalls::Callback inCallback(m_calls, [instance = m_instance] { return askMainLoop(instance); });
    return call();
}

bool AddInSite::AddError(unsigned short code, const WCHAR_T* source, const WCHAR_T* description, long status)
{
    fromComponent([&] {
        m_callback.invoke("addError", {CNPVariant(static_cast<int>(code)), CNPVariant(source),
                                       CNPVariant(description), CNPVariant(static_cast<int>(status))});
    });
    return true;
}

bool AddInSite::Read(const WCHAR_T* name, tVariant* value)
{
    fromComponent([&] { toComponent(m_callback.invoke("readValue", {CNPVariant(name)}), value); });
    return true;
}

bool AddInSite::Write(const WCHAR_T* name, const CNPVariant& value)
{
    fromComponent([&] { m_callback.invoke("writeValue", {CNPVariant(name), value}); });
    return true;
}

bool AddInSite::RegisterProfileAs(const WCHAR_T* name)
{
    fromComponent([&] { m_callback.invoke("registerProfileAs", {CNPVariant(name)}); });
    return true;
}

void AddInSite::ExternalEvent(const WCHAR_T* source, const WCHAR_T* message, const WCHAR_T* data)
{
    m_callback.asynchInvoke("externalEvent", {utf8(source), utf8(message), utf8(data)});
}

void AddInSite::SetStatusLine(const WCHAR_T* text)
{
    m_callback.asynchInvoke("setStatusLine", {utf8(text)});
}

void AddInSite::ResetStatusLine()
{
    m_callback.asynchInvoke("resetStatusLine");
}

bool AddInSite::confirmCB(const WCHAR_T* text, tVariant* answer)
{
    fromComponent([&] { toComponent(m_callback.invoke("queryBox", {CNPVariant(text)}), answer); });
    return true;
}

bool AddInSite::alertCB(const WCHAR_T* text)
{
    fromComponent([&] { m_callback.invoke("messageBox", {CNPVariant(text)}); });
    return true;
}

void AddInSite::getUserAgentCB(std::u16string& out)
{
    fromComponent([&] { out = m_callback.invoke("getUserAgent").toUnicodeString(); });
}

void AddInSite::getVersionCB(std::u16string& out)
{
    fromComponent([&] { out = m_callback.invoke("getVersion").toUnicodeString(); });
}
