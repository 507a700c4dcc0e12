#include "CAddInSite.h"

#include "Bstr.h"
#include "CAddInWebModule.h"
#include "CallQueue.h"

#include <json/json.h>

#include <algorithm>
#include <list>
#include <memory>
#include <new>
#include <string>

namespace {

// Script objects answer it; the import libraries here do not define it.
const IID kIDispatchEx = {0xA6EF9860, 0xC720, 0x11D0, {0x93, 0x37, 0x00, 0xA0, 0xC9, 0x0D, 0xCA, 0xA9}};

VARIANT textArg(LPCWSTR text)
{
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_BSTR;
    V_BSTR(&v) = SysAllocString(text);
    return v;
}

VARIANT numberArg(VARTYPE type, LONG value)
{
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = type;
    if (type == VT_UI2)
        V_UI2(&v) = static_cast<USHORT>(value);
    else
        V_I4(&v) = value;
    return v;
}

void clearArgs(std::vector<VARIANT>& args)
{
    for (VARIANT& v : args)
        VariantClear(&v);
    args.clear();
}

// The calls into the component a site of this kind connects: the component beside the adapter,
// or a COM add-in by its class, however the page spells the ProgID; null for a kind no host
// serves. A ProgID that names no class connects nothing: its text will do.
std::shared_ptr<ComponentCalls> componentCalls(short type, BSTR clsid)
{
    if (type == 2) {
        const std::wstring path = CAddInWebModule::componentPath();
        return ComponentCalls::of(u"native:" + std::u16string(path.begin(), path.end()));
    }
    if (type != 1)
        return nullptr;
    CLSID id;
    wchar_t text[40] = {};
    if (clsid && SUCCEEDED(CLSIDFromProgID(clsid, &id)) && StringFromGUID2(id, text, 40))
        return ComponentCalls::of(u"com:" + std::u16string(text, text + wcslen(text)));
    return ComponentCalls::of(u"com name:" + com::fromBstr(clsid));
}

// A counted reference of its own, released with its last copy.
template <class Interface>
std::shared_ptr<Interface> counted(Interface* object)
{
    object->AddRef();
    return std::shared_ptr<Interface>(object, [](Interface* o) { o->Release(); });
}

// The class of the host that serves the kind: the adapter's own AdapterCOM or AdapterNative.
// E_NOTIMPL for a kind no host serves, or a host not registered.
HRESULT hostClassOf(short type, CLSID* id)
{
    const wchar_t* hostClass = type == 1 ? L".AdapterCOM" : type == 2 ? L".AdapterNative" : nullptr;
    if (!hostClass || FAILED(CLSIDFromProgID((std::wstring(CAddInWebModule::name()) + hostClass).c_str(), id)))
        return E_NOTIMPL;
    return S_OK;
}

// The description is ASCII (the writer escapes the rest): the ANSI code page leaves it as it is.
BSTR siteBstrFromAnsi(const std::string& text)
{
    const int length = static_cast<int>(text.size());
    const int units = length ? MultiByteToWideChar(CP_THREAD_ACP, 0, text.data(), length, nullptr, 0) : 0;
    BSTR out = SysAllocStringLen(nullptr, static_cast<UINT>(units));
    if (out && units)
        MultiByteToWideChar(CP_THREAD_ACP, 0, text.data(), length, out, units);
    return out;
}

} // namespace

CAddInSite::CAddInSite() : m_thread(currentQueueThread()) {}

// The host only points at its site: the page's last reference ends the component here, on the
// site's thread. The page has let go, so what the component says while it ends goes nowhere.
CAddInSite::~CAddInSite()
{
    if (m_listener) {
        m_listener->Release();
        m_listener = nullptr;
    }
    if (m_host)
        m_host->disconnect();
    releaseHost();
    // The component's threads have ended: nothing pushes for this site any more.
    dropCallRecords(static_cast<ISiteEx*>(this));
    if (m_timer)
        releaseThreadTimer(m_thread);
    SysFreeString(m_extName);
}

const com::InterfaceEntry* CAddInSite::interfaces()
{
    static const com::InterfaceEntry table[] = {
        com::entry<CAddInSite, IAddInSiteEx>(IID_IAddInSite),
        com::entry<CAddInSite, IAddInSiteEx>(IID_IDispatch),
        com::entry<CAddInSite, IInnerListener>(IID_IInnerListener),
        com::entry<CAddInSite, ISiteEx>(IID_ISiteEx),
        {nullptr, nullptr},
    };
    return table;
}

bool CAddInSite::onOwnThread() const
{
    return currentQueueThread() == m_thread;
}

void CAddInSite::releaseHost()
{
    if (m_context) {
        m_context->Release();
        m_context = nullptr;
    }
    if (m_host) {
        m_host->Release();
        m_host = nullptr;
    }
}

// Page methods.

STDMETHODIMP CAddInSite::initialize(BSTR clsid, LONG getInfo, short type, BSTR filename)
{
    // A thread without an add-in service gets its timer from its sites.
    if (!m_timer && onOwnThread())
        m_timer = acquireThreadTimer();
    return com::guard([&]() -> HRESULT {
        // A site initialised again lets its earlier component go first. The page's code reached
        // by that end may initialise the site meanwhile: what it connected goes too.
        while (m_host)
            letHostGo();
        const std::shared_ptr<ComponentCalls> calls = componentCalls(type, clsid);
        CLSID id;
        if (!calls || FAILED(hostClassOf(type, &id)))
            return E_NOTIMPL;
        IAdapterDefBase* made = nullptr;
        IComContext* madeContext = nullptr;
        HRESULT hr = CoCreateInstance(id, nullptr, CLSCTX_INPROC_SERVER, IID_IAdapterDefBase,
                                      reinterpret_cast<void**>(&made));
        if (SUCCEEDED(hr))
            hr = made->QueryInterface(IID_IComContext, reinterpret_cast<void**>(&madeContext));
        // The site's own references from here on.
        m_host = made;
        m_context = madeContext;
        if (FAILED(hr)) {
            releaseHost();
            return hr;
        }
        m_calls = calls;
        m_ended = false;
        // Connected now, even inside a call: the component and the page's code it reaches may end
        // or initialise the site again, which waits until this is over or lets this host go. This
        // connection keeps its own references meanwhile and answers its own outcome.
        const ComponentCalls::Scope inCall(calls);
        const std::shared_ptr<IAdapterDefBase> host = counted(made);
        const std::shared_ptr<IComContext> context = counted(madeContext);
        hr = host->initialize(static_cast<IInnerListener*>(this));
        if (SUCCEEDED(hr)) {
            if (!m_locale.empty())
                host->setLocale(m_locale.c_str());
            host->setLangCode(m_langCode.c_str());
            hr = host->connect(clsid, type == 1 ? nullptr : filename);
        }
        LONG loaded = 0;
        if (SUCCEEDED(hr))
            hr = host->isComponentLoaded(&loaded);
        if (FAILED(hr) || !loaded) {
            // The host lets the site go when it disconnects.
            host->disconnect();
            if (m_host == made)
                releaseHost();
            return hr;
        }

        LONG version = m_version;
        if (getInfo)
            host->getInfo(&version);
        com::Bstr extName;
        hr = host->registerExtensionAs(extName.out());
        SiteTables tables = readTables(*context);
        // Described by the host the site still has: one that replaced it describes itself.
        if (m_host == made) {
            m_version = version;
            std::swap(m_extName, *extName.out());
            m_tables = std::move(tables);
        }
        return hr;
    });
}

void CAddInSite::letHostGo()
{
    // The end holds the host and the site: the component reaches its site while it ends.
    const std::shared_ptr<IAdapterDefBase> host = counted(m_host);
    const std::shared_ptr<IComContext> context = m_context ? counted(m_context) : nullptr;
    const std::shared_ptr<ComponentCalls> calls = m_calls;
    if (calls)
        m_endingCalls.push_back(calls);
    releaseHost();
    afterCalls([self = held(), host, context, calls] {
        host->disconnect();
        auto& ending = self->m_endingCalls;
        const auto mine = std::find(ending.begin(), ending.end(), calls);
        if (mine != ending.end())
            ending.erase(mine);
    });
}

SiteTables CAddInSite::readTables(IComContext& context)
{
    SiteTables tables;
    LONG nMethods = 0, nProps = 0;
    if (SUCCEEDED(context.GetNMethods(&nMethods)))
        tables.nMethods = nMethods;
    if (SUCCEEDED(context.GetNProps(&nProps)))
        tables.nProps = nProps;
    if (static_cast<uint32_t>(tables.nMethods) + static_cast<uint32_t>(tables.nProps) > 1999u)
        return tables;
    // Names for alias 0 and 1: an empty one leaves the member out, a failing call only adds none.
    auto readNames = [](std::vector<std::u16string>& names, auto&& ask) {
        for (LONG alias = 0; alias < 2; ++alias) {
            BSTR name = nullptr;
            if (FAILED(ask(alias, &name)))
                continue;
            const bool empty = SysStringLen(name) == 0;
            names.push_back(com::fromBstr(name));
            SysFreeString(name);
            if (empty)
                return false;
        }
        return true;
    };
    for (LONG i = 0; i < tables.nMethods; ++i) {
        SiteTables::MethodInfo method;
        if (!readNames(method.names, [&](LONG alias, BSTR* name) { return context.GetMethodName(i, alias, name); }))
            continue;
        LONG hasRetVal = 0, nParams = 0;
        if (FAILED(context.HasRetVal(i, &hasRetVal)) || FAILED(context.GetNParams(i, &nParams)))
            continue;
        method.hasRetVal = hasRetVal == 1;
        method.nParams = nParams;
        for (LONG j = 0; j < nParams; ++j) {
            LONG hasDefault = 0;
            if (SUCCEEDED(context.GetParamDefValue(i, j, &hasDefault)))
                method.params.push_back({j, hasDefault == 1});
        }
        tables.methodsInfo.push_back(std::move(method));
    }
    tables.nMethodsActual = static_cast<int32_t>(tables.methodsInfo.size());
    for (LONG i = 0; i < tables.nProps; ++i) {
        SiteTables::PropInfo prop;
        if (!readNames(prop.names, [&](LONG alias, BSTR* name) { return context.GetPropName(i, alias, name); }))
            continue;
        LONG readable = 0, writable = 0;
        if (FAILED(context.IsPropReadable(i, &readable)) || FAILED(context.IsPropWritable(i, &writable)))
            continue;
        prop.readable = readable == 1;
        prop.writable = writable == 1;
        tables.propsInfo.push_back(std::move(prop));
    }
    tables.nPropsActual = static_cast<int32_t>(tables.propsInfo.size());
    tables.autoFill = true;
    return tables;
}

STDMETHODIMP CAddInSite::getName(BSTR* name)
{
    if (!name)
        return E_POINTER;
    *name = SysAllocStringLen(m_extName, SysStringLen(m_extName));
    return *name ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CAddInSite::getObject(IUnknown** ppOut)
{
    if (ppOut)
        *ppOut = nullptr;
    return S_OK;
}

// Without a connected host (before initialize, after a failed one, once an end was asked) there is
// no component to ask.
STDMETHODIMP CAddInSite::getPropertyValue(BSTR name, VARIANT* value)
{
    if (!m_context || m_ended)
        return E_FAIL;
    const ComponentCalls::Scope inCall(m_calls);
    return m_context->getPropVal(name, value);
}

STDMETHODIMP CAddInSite::setPropertyValue(BSTR name, VARIANT* value)
{
    if (!m_context || m_ended)
        return E_FAIL;
    const ComponentCalls::Scope inCall(m_calls);
    return m_context->setPropVal(name, value);
}

STDMETHODIMP CAddInSite::call(BSTR name, VARIANT* params, VARIANT* pretVal)
{
    if (!m_context || m_ended)
        return E_FAIL;
    return com::guard([&]() -> HRESULT {
        // The page's code that reads the arguments may end the site or connect another component:
        // the call goes on with the component it began on, whose end waits for it.
        const std::shared_ptr<IComContext> context = counted(m_context);
        const ComponentCalls::Scope inCall(m_calls);
        VARIANT argument;
        VariantInit(&argument);
        IDispatchEx* page = nullptr;
        LONG length = 0;
        if (params && V_VT(params) == VT_DISPATCH && V_DISPATCH(params)) {
            length = pageArrayLength(*params);
            V_DISPATCH(params)->QueryInterface(kIDispatchEx, reinterpret_cast<void**>(&page));
            std::vector<VARIANT> values;
            for (LONG i = 0; page && i < length; ++i) {
                VARIANT v;
                VariantInit(&v);
                if (readPageProperty(page, std::to_wstring(i).c_str(), v))
                    values.push_back(v);
            }
            SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(values.size()));
            if (!array) {
                clearArgs(values);
                if (page)
                    page->Release();
                return E_OUTOFMEMORY;
            }
            // The array takes the values over as they are.
            VARIANT* data = nullptr;
            SafeArrayAccessData(array, reinterpret_cast<void**>(&data));
            for (std::size_t i = 0; i < values.size(); ++i)
                data[i] = values[i];
            SafeArrayUnaccessData(array);
            V_VT(&argument) = VT_ARRAY | VT_VARIANT;
            V_ARRAY(&argument) = array;
        }

        HRESULT hr = context->call(name, &argument, pretVal);
        if (SUCCEEDED(hr) && length != 0 && page) {
            // The host may have replaced the array with the out values.
            if (V_VT(&argument) != (VT_ARRAY | VT_VARIANT) || !V_ARRAY(&argument)) {
                hr = E_INVALIDARG;
            } else {
                for (LONG i = 0; i < length; ++i) {
                    VARIANT element;
                    VariantInit(&element);
                    const HRESULT got = SafeArrayGetElement(V_ARRAY(&argument), &i, &element);
                    if (FAILED(got)) {
                        hr = got == DISP_E_BADINDEX ? E_INVALIDARG : got;
                        break;
                    }
                    writePageProperty(page, std::to_wstring(i).c_str(), element);
                }
            }
        }
        VariantClear(&argument);
        if (page)
            page->Release();
        return hr;
    });
}

STDMETHODIMP CAddInSite::done()
{
    return com::guard([&] {
        m_ended = true;
        // This host's end, whatever host the site has by the time it runs.
        if (m_host)
            afterCalls([self = held(), host = counted(m_host)] { host->disconnect(); });
        return S_OK;
    });
}

void CAddInSite::afterCalls(std::function<void()> step)
{
    if (m_calls)
        m_calls->afterCalls(std::move(step));
    else
        step();
}

template <class Call>
HRESULT CAddInSite::fromComponent(Call&& call)
{
    return com::guard([&]() -> HRESULT {
        // Off the site's thread the page is never called; what the site keeps is the page
        // thread's.
        if (!m_calls || !onOwnThread())
            return call();
        const ComponentCalls::Callback inCallback(m_calls, &askThreadLoopForLeftSteps);
        // The call may come from the object of a component the site has let go of: it counts on
        // each of those too.
        std::list<ComponentCalls::Callback> byEnding;
        for (const std::shared_ptr<ComponentCalls>& calls : m_endingCalls)
            if (calls != m_calls)
                byEnding.emplace_back(calls, &askThreadLoopForLeftSteps);
        return call();
    });
}

std::shared_ptr<CAddInSite> CAddInSite::held()
{
    static_cast<IAddInSiteEx*>(this)->AddRef();
    return std::shared_ptr<CAddInSite>(this, [](CAddInSite* site) { static_cast<IAddInSiteEx*>(site)->Release(); });
}

void CAddInSite::freeWhenOut(void (*freeNow)(CAddInSite*))
{
    // Waiting, it may be counted and let go of again (a drain of its call records): freed once.
    if (m_freeing.exchange(true))
        return;
    try {
        afterCalls([this, freeNow] { freeNow(this); });
    } catch (...) {
        // No memory to wait with: kept for good rather than freed under code still running it.
    }
}

STDMETHODIMP CAddInSite::getVersion(LONG* vers)
{
    if (!vers)
        return E_POINTER;
    *vers = m_version;
    return S_OK;
}

STDMETHODIMP CAddInSite::getInfo(BSTR* info)
{
    if (!info)
        return E_POINTER;
    *info = nullptr;
    return com::guard([&] {
        Json::Value description(Json::objectValue);
        description[kNameAddIn] = m_tables.toJson();
        Json::StreamWriterBuilder builder;
        builder["commentStyle"] = "None";
        *info = siteBstrFromAnsi(Json::writeString(builder, description));
        return *info ? S_OK : E_OUTOFMEMORY;
    });
}

STDMETHODIMP CAddInSite::callback(VARIANT* res)
{
    return com::guard([&] {
        std::vector<VARIANT> none;
        VARIANT answer;
        VariantInit(&answer);
        const HRESULT hr = invokeListener(L"getWindow", none, &answer);
        if (res) {
            VariantClear(res);
            *res = answer;
        } else {
            VariantClear(&answer);
        }
        return hr;
    });
}

// The page listener.

// The page's objects live on the site's thread alone: from any other thread the page is not
// called, as the immediate operations that need its answer fail there.
HRESULT CAddInSite::invokeListener(const wchar_t* method, std::vector<VARIANT>& args, VARIANT* answer)
{
    if (!onOwnThread()) {
        clearArgs(args);
        return E_FAIL;
    }
    if (!m_listener) {
        clearArgs(args);
        return E_NOINTERFACE;
    }
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR name = const_cast<LPOLESTR>(method);
    HRESULT hr = m_listener->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_SYSTEM_DEFAULT, &id);
    if (SUCCEEDED(hr)) {
        // DISPPARAMS holds the arguments last first.
        std::vector<VARIANT> reversed(args.rbegin(), args.rend());
        DISPPARAMS params = {reversed.empty() ? nullptr : reversed.data(), nullptr,
                             static_cast<UINT>(reversed.size()), 0};
        VARIANT result;
        VariantInit(&result);
        EXCEPINFO exception = {};
        UINT argError = 0;
        hr = m_listener->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, &exception, &argError);
        if (SUCCEEDED(hr) && answer && V_VT(&result) != VT_EMPTY)
            VariantCopy(answer, &result);
        VariantClear(&result);
        SysFreeString(exception.bstrSource);
        SysFreeString(exception.bstrDescription);
        SysFreeString(exception.bstrHelpFile);
    }
    clearArgs(args);
    return hr;
}

LONG pageArrayLength(VARIANT& object)
{
    IDispatch* page = V_DISPATCH(&object);
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR name = const_cast<LPOLESTR>(L"length");
    if (!page || FAILED(page->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id)))
        return 0;
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    VARIANT length;
    VariantInit(&length);
    LONG n = 0;
    if (SUCCEEDED(page->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &length, nullptr,
                               nullptr)) &&
        SUCCEEDED(VariantChangeType(&length, &length, 0, VT_I4)))
        n = V_I4(&length);
    VariantClear(&length);
    return n;
}

bool readPageProperty(IDispatchEx* object, const wchar_t* name, VARIANT& value)
{
    BSTR text = SysAllocString(name);
    DISPID id = DISPID_UNKNOWN;
    const bool found = text && SUCCEEDED(object->GetDispID(text, fdexNameCaseInsensitive, &id));
    SysFreeString(text);
    if (!found)
        return false;
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    return SUCCEEDED(object->InvokeEx(id, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr));
}

bool writePageProperty(IDispatchEx* object, const wchar_t* name, VARIANT& value)
{
    BSTR text = SysAllocString(name);
    DISPID id = DISPID_UNKNOWN;
    bool written = text && SUCCEEDED(object->GetDispID(text, fdexNameEnsure, &id));
    SysFreeString(text);
    if (written) {
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS params = {&value, &named, 1, 1};
        written = SUCCEEDED(object->InvokeEx(id, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUTREF, &params, nullptr,
                                             nullptr, nullptr));
    }
    VariantClear(&value);
    return written;
}

// IInnerListener: what the host forwards from the component.

STDMETHODIMP CAddInSite::SetEventBufferDepth(LONG depth)
{
    m_eventBufferDepth = depth;
    return S_OK;
}

STDMETHODIMP CAddInSite::GetEventBufferDepth(LONG* depth)
{
    if (!depth)
        return E_POINTER;
    *depth = m_eventBufferDepth;
    return S_OK;
}

STDMETHODIMP CAddInSite::CleanEventBuffer()
{
    return S_OK;
}

// The texts are the caller's BSTRs, handed over.
STDMETHODIMP CAddInSite::ExternalEvent(LPCWSTR source, LPCWSTR message, LPCWSTR data)
{
    BSTR s = const_cast<BSTR>(source), m = const_cast<BSTR>(message), d = const_cast<BSTR>(data);
    if (!onOwnThread())
        return pushExternalEvent(static_cast<ISiteEx*>(this), m_thread, s, m, d);
    const HRESULT hr = m_listener ? fromComponent([&] { return externalEvent(s, m, d); }) : E_FAIL;
    SysFreeString(s);
    SysFreeString(m);
    SysFreeString(d);
    return hr;
}

STDMETHODIMP CAddInSite::AddError(unsigned short code, LPCWSTR source, LPCWSTR description, LONG status)
{
    BSTR s = const_cast<BSTR>(source), d = const_cast<BSTR>(description);
    if (!onOwnThread())
        return pushAddError(static_cast<ISiteEx*>(this), m_thread, code, s, d, status);
    const HRESULT hr = m_listener ? fromComponent([&] { return addError(code, s, d, status); }) : E_FAIL;
    SysFreeString(s);
    SysFreeString(d);
    return hr;
}

STDMETHODIMP CAddInSite::SetStatusLine(LPCWSTR text)
{
    BSTR t = const_cast<BSTR>(text);
    if (!onOwnThread())
        return pushSetStatusLine(static_cast<ISiteEx*>(this), m_thread, t);
    const HRESULT hr = m_listener ? fromComponent([&] { return setStatusLine(t); }) : E_FAIL;
    SysFreeString(t);
    return hr;
}

STDMETHODIMP CAddInSite::ResetStatusLine()
{
    if (!onOwnThread())
        return pushResetStatusLine(static_cast<ISiteEx*>(this), m_thread);
    return m_listener ? fromComponent([&] { return resetStatusLine(); }) : E_FAIL;
}

// What needs the page's answer cannot wait for the page's thread.
STDMETHODIMP CAddInSite::Read(LPCWSTR name, VARIANT* value, LONG*, BSTR*)
{
    return onOwnThread() && m_listener ? fromComponent([&] { return readValue(name, value); }) : E_FAIL;
}

STDMETHODIMP CAddInSite::Write(LPCWSTR name, VARIANT* value)
{
    return onOwnThread() && m_listener ? fromComponent([&] { return writeValue(name, value); }) : E_FAIL;
}

STDMETHODIMP CAddInSite::RegisterProfileAs(LPCWSTR name)
{
    return onOwnThread() && m_listener ? fromComponent([&] { return registerProfileAs(name); }) : E_FAIL;
}

// ISiteEx: the page's listener by method name.

STDMETHODIMP CAddInSite::setListener(IDispatch* listener)
{
    if (listener)
        listener->AddRef();
    if (m_listener)
        m_listener->Release();
    m_listener = listener;
    return S_OK;
}

STDMETHODIMP CAddInSite::setLocale(LPCWSTR locale)
{
    return com::guard([&] {
        m_locale = locale ? locale : L"";
        return S_OK;
    });
}

STDMETHODIMP CAddInSite::setLangCode(LPCWSTR code)
{
    return com::guard([&] {
        m_langCode = code ? code : L"";
        return S_OK;
    });
}

STDMETHODIMP CAddInSite::addError(unsigned short code, LPCWSTR source, LPCWSTR description, LONG status)
{
    return com::guard([&] {
        std::vector<VARIANT> args{numberArg(VT_UI2, code), textArg(source), textArg(description),
                                  numberArg(VT_I4, status)};
        return invokeListener(L"addError", args, nullptr);
    });
}

STDMETHODIMP CAddInSite::readValue(LPCWSTR name, VARIANT* value)
{
    return com::guard([&] {
        std::vector<VARIANT> args{textArg(name)};
        return invokeListener(L"readValue", args, value);
    });
}

STDMETHODIMP CAddInSite::writeValue(LPCWSTR name, VARIANT* value)
{
    return com::guard([&]() -> HRESULT {
        std::vector<VARIANT> args{textArg(name)};
        VARIANT copy;
        VariantInit(&copy);
        if (value) {
            const HRESULT hr = VariantCopy(&copy, value);
            if (FAILED(hr)) {
                clearArgs(args);
                return hr;
            }
        }
        args.push_back(copy);
        return invokeListener(L"writeValue", args, nullptr);
    });
}

STDMETHODIMP CAddInSite::registerProfileAs(LPCWSTR name)
{
    return com::guard([&] {
        std::vector<VARIANT> args{textArg(name)};
        return invokeListener(L"registerProfileAs", args, nullptr);
    });
}

STDMETHODIMP CAddInSite::setStatusLine(LPCWSTR text)
{
    return com::guard([&] {
        std::vector<VARIANT> args{textArg(text)};
        return invokeListener(L"setStatusLine", args, nullptr);
    });
}

STDMETHODIMP CAddInSite::resetStatusLine()
{
    return com::guard([&] {
        std::vector<VARIANT> none;
        return invokeListener(L"resetStatusLine", none, nullptr);
    });
}

STDMETHODIMP CAddInSite::externalEvent(LPCWSTR source, LPCWSTR message, LPCWSTR data)
{
    return com::guard([&] {
        std::vector<VARIANT> args{textArg(source), textArg(message), textArg(data)};
        return invokeListener(L"externalEvent", args, nullptr);
    });
}

STDMETHODIMP CAddInSite::getObject(LPCWSTR name)
{
    return com::guard([&] {
        std::vector<VARIANT> args{textArg(name)};
        VARIANT answer;
        VariantInit(&answer);
        const HRESULT hr = invokeListener(L"getObject", args, &answer);
        const bool object = SUCCEEDED(hr) && V_VT(&answer) == VT_DISPATCH;
        VariantClear(&answer);
        return object ? hr : E_INVALIDARG;
    });
}

STDMETHODIMP CAddInSite::registerClassName(LPCWSTR name)
{
    return com::guard([&] {
        std::vector<VARIANT> args{textArg(name)};
        return invokeListener(L"registerClassName", args, nullptr);
    });
}

STDMETHODIMP CAddInSite::messageBox(LPCWSTR text)
{
    return fromComponent([&] {
        std::vector<VARIANT> args{textArg(text)};
        return invokeListener(L"messageBox", args, nullptr);
    });
}

STDMETHODIMP CAddInSite::queryBox(LPCWSTR text, VARIANT* answer)
{
    return fromComponent([&] {
        std::vector<VARIANT> args{textArg(text)};
        return invokeListener(L"queryBox", args, answer);
    });
}

// Off the site's thread the page cannot be asked: the texts of the last answers on it stand in
// (empty before any). Only a text is kept; any other answer counts as none.
STDMETHODIMP CAddInSite::getUserAgent(VARIANT* answer)
{
    return com::guard([&]() -> HRESULT {
        if (!onOwnThread())
            return storedText(m_userAgent, answer);
        std::vector<VARIANT> none;
        VARIANT given;
        VariantInit(&given);
        const HRESULT hr = fromComponent([&] { return invokeListener(L"getUserAgent", none, &given); });
        store(m_userAgent, SUCCEEDED(hr) ? given : VARIANT{});
        if (answer) {
            VariantClear(answer);
            *answer = given;
        } else {
            VariantClear(&given);
        }
        return hr;
    });
}

STDMETHODIMP CAddInSite::createObject(LPCWSTR name, VARIANT* answer)
{
    return com::guard([&] {
        std::vector<VARIANT> args{textArg(name)};
        return invokeListener(L"createObject", args, answer);
    });
}

STDMETHODIMP CAddInSite::getVersion(BSTR* text)
{
    if (!text)
        return E_POINTER;
    *text = nullptr;
    return com::guard([&]() -> HRESULT {
        VARIANT answer;
        VariantInit(&answer);
        HRESULT hr = S_OK;
        if (onOwnThread()) {
            std::vector<VARIANT> none;
            hr = fromComponent([&] { return invokeListener(L"getVersion", none, &answer); });
            store(m_appVersion, SUCCEEDED(hr) ? answer : VARIANT{});
            VariantClear(&answer);
        }
        if (SUCCEEDED(storedText(m_appVersion, &answer))) {
            *text = V_BSTR(&answer);
            V_VT(&answer) = VT_EMPTY;
        }
        return hr;
    });
}

void CAddInSite::store(std::wstring& stored, const VARIANT& answer) noexcept
{
    std::wstring text;
    try {
        if (V_VT(&answer) == VT_BSTR && V_BSTR(&answer))
            text.assign(V_BSTR(&answer), SysStringLen(V_BSTR(&answer)));
    } catch (const std::bad_alloc&) {
        text.clear();
    }
    std::lock_guard<std::mutex> lock(m_platformMutex);
    stored.swap(text);
}

HRESULT CAddInSite::storedText(const std::wstring& stored, VARIANT* answer)
{
    if (!answer)
        return S_OK;
    BSTR copy = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_platformMutex);
        copy = SysAllocStringLen(stored.data(), static_cast<UINT>(stored.size()));
    }
    if (!copy)
        return E_OUTOFMEMORY;
    VariantClear(answer);
    V_VT(answer) = VT_BSTR;
    V_BSTR(answer) = copy;
    return S_OK;
}
