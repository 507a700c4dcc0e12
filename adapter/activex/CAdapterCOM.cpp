/*
 * Loads a native add-in by ProgID and makes its members available to the site, while passing the
 * add-in's callbacks (events, status line, profile, error log, message boxes, platform info) back
 * to the site. connect creates the object and takes its init-done and extender interfaces. The
 * member methods forward to m_extender and answer E_FAIL while it is null. disconnect calls Done,
 * releases the interfaces, and also runs from the destructor. Each callback asks m_site for its
 * listener or extended site and fails with E_FAIL when there is none.
 */
#include "CAdapterCOM.h"

#include "ArgumentArray.h"
#include "ComModule.h"
#include "InprocClass.h"

#include <utility>

namespace {

// A null text is copied as empty text rather than passed on as null.
BSTR copyText(const wchar_t* text, UINT length)
{
    return SysAllocStringLen(text ? text : L"", text ? length : 0);
}

BSTR copyText(BSTR text)
{
    return copyText(text, SysStringLen(text));
}

BSTR copyText(const std::wstring& text)
{
    return copyText(text.c_str(), static_cast<UINT>(text.size()));
}

} // namespace

const com::InterfaceEntry* CAdapterCOM::interfaces()
{
    // The table ends with a null entry, and IDispatch resolves to the IAdapterCOM interface.
    static const com::InterfaceEntry table[] = {
        com::entry<CAdapterCOM, IAdapterCOM>(IID_IAdapterCOM),
        com::entry<CAdapterCOM, IAdapterCOM>(IID_IDispatch),
        com::entry<CAdapterCOM, IAsyncEvent>(comaddin::IID_IAsyncEvent),
        com::entry<CAdapterCOM, IStatusLine>(comaddin::IID_IStatusLine),
        com::entry<CAdapterCOM, IPropertyProfile>(comaddin::IID_IPropertyProfile),
        com::entry<CAdapterCOM, IComContext>(IID_IComContext),
        com::entry<CAdapterCOM, IErrorLog>(IID_IErrorLog),
        com::entry<CAdapterCOM, IExtWndsSupport>(comaddin::IID_IExtWndsSupport),
        com::entry<CAdapterCOM, IMsgBox>(comaddin::IID_IMsgBox),
        com::entry<CAdapterCOM, IPlatformInfo>(comaddin::IID_IPlatformInfo),
        com::entry<CAdapterCOM, IConnectInfo>(comaddin::IID_IConnectInfo),
        com::entry<CAdapterCOM, IAdapterDefBase>(IID_IAdapterDefBase),
        {nullptr, nullptr},
    };
    return table;
}

CAdapterCOM::~CAdapterCOM()
{
    disconnect();
}

// IAdapterDefBase

STDMETHODIMP CAdapterCOM::initialize(IUnknown* site)
{
    return m_site.initialize(site);
}

STDMETHODIMP CAdapterCOM::getInfo(LONG* version)
{
    if (!version)
        return E_POINTER;
    if (!m_initDone)
        return E_FAIL;
    // GetInfo receives the address of info, so the array it points to afterwards is the one
    // destroyed, whether it is this array or a replacement.
    SAFEARRAY* info = SafeArrayCreateVector(VT_VARIANT, 0, 3);
    if (!info)
        return E_OUTOFMEMORY;
    const HRESULT hr = m_initDone->GetInfo(&info);
    if (FAILED(hr)) {
        if (info)
            SafeArrayDestroy(info);
        return hr;
    }
    LONG first = 0;
    VARIANT element;
    VariantInit(&element);
    *version = 0;
    // If element 0 cannot be read, the version stays 0 and the call still answers S_OK.
    if (info && SUCCEEDED(SafeArrayGetElement(info, &first, &element))) {
        VARIANT number;
        VariantInit(&number);
        // A value that is no number: the low 32 bits of the value field.
        *version = SUCCEEDED(VariantChangeType(&number, &element, 0, VT_I4)) ? V_I4(&number) : V_I4(&element);
        VariantClear(&number);
    }
    VariantClear(&element);
    if (info)
        SafeArrayDestroy(info);
    return S_OK;
}

STDMETHODIMP CAdapterCOM::registerExtensionAs(BSTR* name)
{
    return m_extender ? m_extender->RegisterExtensionAs(name) : E_FAIL;
}

STDMETHODIMP CAdapterCOM::isComponentLoaded(LONG* loaded)
{
    if (!loaded)
        return E_POINTER;
    *loaded = m_extender ? 1 : 0;
    return S_OK;
}

STDMETHODIMP CAdapterCOM::connect(LPCWSTR name, LPCWSTR)
{
    return com::guard([&]() -> HRESULT {
        // The second argument, the path, is not used here.
        m_progId = name ? name : L"";
        CoInitialize(nullptr);
        CLSID clsid;
        HRESULT hr = CLSIDFromProgID(m_progId.c_str(), &clsid);
        if (FAILED(hr))
            return hr;
        // A page names the class: only an in-process server of the adapter's own folder, so
        // that no other library, local or remote server starts for it.
        if (!com::inprocClassIn(m_progId.c_str(), com::folderOf(com::Module::fileName()), &clsid))
            return E_ACCESSDENIED;
        // Only an in-process server is requested, matching the folder check above.
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&m_addIn));
        if (FAILED(hr))
            return hr;
        // The extender query does not decide success. Without the extender the add-in stays
        // loaded, but isComponentLoaded reports 0 and the member calls fail with E_FAIL. Without
        // the init-done interface connect fails, and m_addIn is held until disconnect.
        hr = m_addIn->QueryInterface(comaddin::IID_IComInitDone, reinterpret_cast<void**>(&m_initDone));
        if (FAILED(m_addIn->QueryInterface(comaddin::IID_IComLanguageExtender, reinterpret_cast<void**>(&m_extender))))
            m_extender = nullptr;
        if (FAILED(hr)) {
            m_initDone = nullptr;
            return hr;
        }
        // Init receives this adapter, and the platform callbacks below reach the add-in's owner
        // through it.
        m_initDone->Init(static_cast<IAdapterCOM*>(this));

        IComLanguageCode* code = nullptr;
        IComLocale* locale = nullptr;
        // The language code takes precedence; the locale is set only when the add-in lacks the
        // language-code interface. Either value is read here, so setLangCode or setLocale has to
        // come before connect to reach the add-in.
        if (SUCCEEDED(m_addIn->QueryInterface(comaddin::IID_IComLanguageCode, reinterpret_cast<void**>(&code)))) {
            BSTR text = copyText(m_langCode);
            code->SetUserInterfaceLanguageCode(text);
            SysFreeString(text);
            code->Release();
        } else if (SUCCEEDED(m_addIn->QueryInterface(comaddin::IID_IComLocale, reinterpret_cast<void**>(&locale)))) {
            BSTR text = copyText(m_locale);
            locale->SetLocale(text);
            SysFreeString(text);
            locale->Release();
        }
        return S_OK;
    });
}

// Done is called before the init-done reference is released, and CoFreeUnusedLibraries then lets
// COM unload servers that are no longer used. Each pointer is nulled after release, so a second
// call releases no interface twice.
STDMETHODIMP CAdapterCOM::disconnect()
{
    if (m_extender) {
        m_extender->Release();
        m_extender = nullptr;
    }
    if (m_initDone) {
        m_initDone->Done();
        m_initDone->Release();
        m_initDone = nullptr;
    }
    if (m_addIn) {
        m_addIn->Release();
        m_addIn = nullptr;
    }
    CoFreeUnusedLibraries();
    m_site.release();
    return S_OK;
}

STDMETHODIMP CAdapterCOM::setLocale(LPCWSTR locale)
{
    return com::guard([&] {
        m_locale = locale ? locale : L"";
        return S_OK;
    });
}

STDMETHODIMP CAdapterCOM::setLangCode(LPCWSTR code)
{
    return com::guard([&] {
        m_langCode = code ? code : L"";
        return S_OK;
    });
}

// IComContext: the add-in's own members. Without an add-in (before connect, after disconnect)
// every operation fails.

STDMETHODIMP CAdapterCOM::getPropVal(BSTR name, VARIANT* value)
{
    if (!m_extender)
        return E_FAIL;
    long prop = -1;
    // Both a failed lookup and an index of -1 answer DISP_E_MEMBERNOTFOUND.
    if (FAILED(m_extender->FindProp(name, &prop)) || prop == -1)
        return DISP_E_MEMBERNOTFOUND;
    BOOL readable = FALSE;
    HRESULT hr = m_extender->IsPropReadable(prop, &readable);
    if (FAILED(hr) || !readable)
        return hr;
    return m_extender->GetPropVal(prop, value);
}

STDMETHODIMP CAdapterCOM::setPropVal(BSTR name, VARIANT* value)
{
    if (!m_extender)
        return E_FAIL;
    long prop = -1;
    if (FAILED(m_extender->FindProp(name, &prop)) || prop == -1)
        return DISP_E_MEMBERNOTFOUND;
    BOOL writable = FALSE;
    HRESULT hr = m_extender->IsPropWritable(prop, &writable);
    if (FAILED(hr) || !writable)
        return hr;
    return m_extender->SetPropVal(prop, value);
}

STDMETHODIMP CAdapterCOM::call(BSTR name, VARIANT* params, VARIANT* result)
{
    if (!m_extender)
        return E_FAIL;
    long method = -1;
    if (FAILED(m_extender->FindMethod(name, &method)) || method == -1)
        return DISP_E_MEMBERNOTFOUND;
    long n = 0;
    HRESULT hr = m_extender->GetNParams(method, &n);
    if (FAILED(hr))
        return hr;
    // A negative parameter count is treated as zero.
    if (n < 0)
        n = 0;
    SAFEARRAY* given = nullptr;
    // Only an array variant counts as passed arguments, and checkArgumentArray must accept it; any
    // other variant type means none were passed.
    if (params && (V_VT(params) & VT_ARRAY)) {
        if (FAILED(com::checkArgumentArray(*params)))
            return E_INVALIDARG;
        given = V_ARRAY(params);
    }
    LONG m = 0;
    if (given) {
        LONG upper = -1;
        // m is the upper bound plus one, so an array bounded 0..2 gives m = 3.
        if (SUCCEEDED(SafeArrayGetUBound(given, 1, &upper)))
            m = upper + 1;
    }
    SAFEARRAY* args = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(n));
    if (!args)
        return E_OUTOFMEMORY;
    // Positions beyond those the page passed take the add-in's default value. For example, n = 3
    // and m = 1 give given[0], default 1 and default 2. With params null every slot of args stays
    // empty.
    for (LONG i = 0; params && i < n; ++i) {
        VARIANT element;
        VariantInit(&element);
        if (i < m)
            SafeArrayGetElement(given, &i, &element);
        else
            m_extender->GetParamDefValue(method, i, &element);
        // A failure to store any argument ends the call with DISP_E_TYPEMISMATCH, after the partly
        // filled array is freed.
        hr = SafeArrayPutElement(args, &i, &element);
        VariantClear(&element);
        if (FAILED(hr)) {
            SafeArrayDestroy(args);
            return DISP_E_TYPEMISMATCH;
        }
    }

    BOOL hasRetVal = FALSE;
    // If this query fails, hasRetVal stays FALSE and the method is called as a procedure.
    m_extender->HasRetVal(method, &hasRetVal);
    VARIANT returned;
    VariantInit(&returned);
    // args is passed by address, so the add-in may put its own array there. Whatever args then
    // points to is read back and destroyed.
    hr = hasRetVal ? m_extender->CallAsFunc(method, &returned, &args) : m_extender->CallAsProc(method, &args);
    if (SUCCEEDED(hr)) {
        if (result)
            VariantCopy(result, &returned);
        if (given) {
            // The page gets back as many values as it passed. The add-in may have put an
            // array of its own in place of the arguments.
            SAFEARRAY* out = nullptr;
            // An array the add-in may have put in args is checked before it is read back.
            if (args && FAILED(com::checkArgumentArray(args))) {
                hr = E_INVALIDARG;
            } else if (!(out = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(m)))) {
                hr = E_OUTOFMEMORY;
            } else {
                // Copies back min(m, n) values, and the remaining positions return empty. For
                // example, m = 4 and n = 2 give two values followed by two empties.
                for (LONG i = 0; i < m; ++i) {
                    VARIANT element;
                    VariantInit(&element);
                    if (args && i < n)
                        SafeArrayGetElement(args, &i, &element);
                    hr = SafeArrayPutElement(out, &i, &element);
                    VariantClear(&element);
                }
                // The page's array is freed and replaced only once out has been built. On the
                // earlier failures params is left as it was passed.
                VariantClear(params);
                V_VT(params) = VT_ARRAY | VT_VARIANT;
                V_ARRAY(params) = out;
            }
        }
    }
    VariantClear(&returned);
    if (args)
        SafeArrayDestroy(args);
    return hr;
}

STDMETHODIMP CAdapterCOM::GetNProps(LONG* count)
{
    return m_extender ? m_extender->GetNProps(count) : E_FAIL;
}

STDMETHODIMP CAdapterCOM::GetPropName(LONG prop, LONG alias, BSTR* name)
{
    return m_extender ? m_extender->GetPropName(prop, alias, name) : E_FAIL;
}

namespace {

// Turns the BOOL answer into 0 or 1 and writes out only on success, so out keeps its earlier value
// when the query fails.
template <class Ask>
HRESULT flag(LONG* out, Ask&& ask)
{
    if (!out)
        return E_POINTER;
    BOOL answer = FALSE;
    const HRESULT hr = ask(&answer);
    if (SUCCEEDED(hr))
        *out = answer ? 1 : 0;
    return hr;
}

} // namespace

STDMETHODIMP CAdapterCOM::IsPropReadable(LONG prop, LONG* out)
{
    if (!m_extender)
        return E_FAIL;
    return flag(out, [&](BOOL* answer) { return m_extender->IsPropReadable(prop, answer); });
}

STDMETHODIMP CAdapterCOM::IsPropWritable(LONG prop, LONG* out)
{
    if (!m_extender)
        return E_FAIL;
    return flag(out, [&](BOOL* answer) { return m_extender->IsPropWritable(prop, answer); });
}

STDMETHODIMP CAdapterCOM::FindProp(BSTR name, LONG* index)
{
    return m_extender ? m_extender->FindProp(name, index) : E_FAIL;
}

STDMETHODIMP CAdapterCOM::GetNMethods(LONG* count)
{
    return m_extender ? m_extender->GetNMethods(count) : E_FAIL;
}

STDMETHODIMP CAdapterCOM::GetMethodName(LONG method, LONG alias, BSTR* name)
{
    return m_extender ? m_extender->GetMethodName(method, alias, name) : E_FAIL;
}

STDMETHODIMP CAdapterCOM::GetNParams(LONG method, LONG* count)
{
    return m_extender ? m_extender->GetNParams(method, count) : E_FAIL;
}

STDMETHODIMP CAdapterCOM::GetParamDefValue(LONG method, LONG param, LONG* hasDefault)
{
    if (!m_extender)
        return E_FAIL;
    if (!hasDefault)
        return E_POINTER;
    VARIANT value;
    VariantInit(&value);
    *hasDefault = SUCCEEDED(m_extender->GetParamDefValue(method, param, &value)) ? 1 : 0;
    VariantClear(&value);
    return S_OK;
}

STDMETHODIMP CAdapterCOM::HasRetVal(LONG method, LONG* out)
{
    if (!m_extender)
        return E_FAIL;
    return flag(out, [&](BOOL* answer) { return m_extender->HasRetVal(method, answer); });
}

STDMETHODIMP CAdapterCOM::FindMethod(BSTR name, LONG* index)
{
    return m_extender ? m_extender->FindMethod(name, index) : E_FAIL;
}

// The platform's callbacks, on any of the add-in's threads. Texts the site may queue go to it
// as fresh copies, which it keeps.

STDMETHODIMP CAdapterCOM::SetEventBufferDepth(long depth)
{
    // The listener is fetched on every call, so a callback that arrives while the site has no
    // listener gets E_FAIL.
    const auto site = m_site.listener();
    if (!site)
        return E_FAIL;
    return site->SetEventBufferDepth(depth);
}

STDMETHODIMP CAdapterCOM::GetEventBufferDepth(long* depth)
{
    const auto site = m_site.listener();
    if (!site)
        return E_FAIL;
    LONG value = 0;
    const HRESULT hr = site->GetEventBufferDepth(&value);
    if (depth && SUCCEEDED(hr))
        *depth = value;
    return hr;
}

STDMETHODIMP CAdapterCOM::ExternalEvent(BSTR source, BSTR message, BSTR data)
{
    const auto site = m_site.listener();
    if (!site)
        return E_FAIL;
    return site->ExternalEvent(copyText(source), copyText(message), copyText(data));
}

STDMETHODIMP CAdapterCOM::CleanEventBuffer()
{
    const auto site = m_site.listener();
    if (!site)
        return E_FAIL;
    return site->CleanEventBuffer();
}

STDMETHODIMP CAdapterCOM::SetStatusLine(BSTR text)
{
    const auto site = m_site.listener();
    if (!site)
        return E_FAIL;
    return site->SetStatusLine(copyText(text));
}

STDMETHODIMP CAdapterCOM::ResetStatusLine()
{
    const auto site = m_site.listener();
    if (!site)
        return E_FAIL;
    return site->ResetStatusLine();
}

STDMETHODIMP CAdapterCOM::Read(BSTR name, VARIANT* value, IErrorLog* log)
{
    // value is initialized before the site check, so even an E_FAIL answer leaves it VT_EMPTY.
    if (value)
        VariantInit(value);
    const auto site = m_site.listener();
    if (!site)
        return E_FAIL;
    BSTR copy = copyText(name);
    LONG code = 0;
    BSTR text = nullptr;
    // The site reports a failure as a code and a description, and both go to the caller's error
    // log when one is given.
    const HRESULT hr = site->Read(copy, value, &code, &text);
    if (FAILED(hr) && log) {
        EXCEPINFO error = {};
        error.scode = code;
        error.bstrSource = SysAllocString(L"Tovik");
        error.bstrDescription = text;
        // Ownership of the description moves into the EXCEPINFO, so it is freed once, after
        // AddError.
        text = nullptr;
        log->AddError(copy, &error);
        SysFreeString(error.bstrSource);
        SysFreeString(error.bstrDescription);
    }
    // text is null here whenever it went into the log, so this frees only a description the log
    // did not take.
    SysFreeString(text);
    SysFreeString(copy);
    return hr;
}

STDMETHODIMP CAdapterCOM::Write(BSTR name, VARIANT* value)
{
    const auto site = m_site.listener();
    if (!site)
        return E_FAIL;
    BSTR copy = copyText(name);
    const HRESULT hr = site->Write(copy, value);
    SysFreeString(copy);
    return hr;
}

STDMETHODIMP CAdapterCOM::RegisterProfileAs(BSTR name)
{
    const auto site = m_site.listener();
    if (!site)
        return E_FAIL;
    BSTR copy = copyText(name);
    const HRESULT hr = site->RegisterProfileAs(copy);
    SysFreeString(copy);
    return hr;
}

STDMETHODIMP CAdapterCOM::AddError(LPCOLESTR, EXCEPINFO* error)
{
    if (!error)
        return E_POINTER;
    // The interface name argument is ignored. Only wCode, source, description and scode go to the
    // site, and the site's HRESULT is returned.
    return addErrorAnswer(error->wCode, error->bstrSource, error->bstrDescription, error->scode);
}

bool CAdapterCOM::addError(unsigned short code, BSTR source, BSTR description, long status)
{
    // The boolean form, which is true when the site accepted the error.
    return SUCCEEDED(addErrorAnswer(code, source, description, status));
}

// Here the member "AddError" answers the site's HRESULT.
HRESULT CAdapterCOM::addErrorAnswer(unsigned short code, BSTR source, BSTR description, long status)
{
    const auto site = m_site.listener();
    if (!site)
        return E_FAIL;
    return site->AddError(code, copyText(source), copyText(description), status);
}

STDMETHODIMP CAdapterCOM::Confirm(BSTR text, VARIANT* result)
{
    const auto site = m_site.siteEx();
    if (!site)
        return E_FAIL;
    VARIANT answer;
    VariantInit(&answer);
    const HRESULT hr = site->queryBox(text, &answer);
    // On success the answer moves into result without a copy, after whatever result held is
    // cleared. Otherwise the answer is freed here.
    if (SUCCEEDED(hr) && result) {
        VariantClear(result);
        *result = answer;
    } else {
        VariantClear(&answer);
    }
    return hr;
}

STDMETHODIMP CAdapterCOM::Alert(BSTR text)
{
    const auto site = m_site.siteEx();
    if (!site)
        return E_FAIL;
    return site->messageBox(text);
}

STDMETHODIMP CAdapterCOM::GetPlatformInfo(comaddin::AppInfo** info)
{
    const auto site = m_site.siteEx();
    if (!site)
        return E_FAIL;
    VARIANT agent;
    VariantInit(&agent);
    HRESULT hr = site->getUserAgent(&agent);
    BSTR version = nullptr;
    site->getVersion(&version);
    // A user agent that is not text is converted in place. If that conversion fails, null goes to
    // the record in its place.
    if (V_VT(&agent) != VT_BSTR)
        VariantChangeType(&agent, &agent, 0, VT_BSTR);
    if (SUCCEEDED(hr)) {
        hr = com::guard([&] {
            comaddin::AppInfo* record =
                m_info.keep(com::fromBstr(version), com::fromBstr(V_VT(&agent) == VT_BSTR ? V_BSTR(&agent) : nullptr));
            if (info)
                *info = record;
            return S_OK;
        });
    }
    SysFreeString(version);
    VariantClear(&agent);
    return hr;
}

STDMETHODIMP CAdapterCOM::GetConnectInfo(LONG* info)
{
    if (!info)
        return E_POINTER;
    *info = 1;
    return S_OK;
}
