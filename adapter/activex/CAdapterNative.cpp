/*
 * Stands in for the platform towards a Native API component and converts between COM values and
 * the component's tVariant and UTF-16 text in both directions. connect loads the library beside
 * the adapter once, takes GetClassObject from it and starts the object through m_link. Every
 * IComContext call then goes through m_link until disconnect stops the object and, if the object
 * could be destroyed, frees the library. Calls coming back from the component read the site link
 * on whichever thread makes them, so they fail quietly once the site is released.
 */
#include "CAdapterNative.h"

#include "ArgumentArray.h"
#include "CAddInWebModule.h"
#include "ComVariantConv.h"

#include <algorithm>
#include <new>
#include <vector>

namespace {

// This cast relies on wchar_t and WCHAR_T having the same 16-bit width, as they do on Windows,
// where a u16string is built straight from WCHAR_T text.
const wchar_t* wide(const WCHAR_T* text)
{
    return reinterpret_cast<const wchar_t*>(text);
}

const WCHAR_T* platformText(const wchar_t* text)
{
    return reinterpret_cast<const WCHAR_T*>(text);
}

// A fresh BSTR copy of a component text, for the site to keep or free.
BSTR copyComponentText(const WCHAR_T* text)
{
    // A null component text becomes an empty BSTR, so the site always receives a real string.
    return SysAllocString(text ? wide(text) : L"");
}

std::u16string toText(const wchar_t* text)
{
    return text ? std::u16string(platformText(text)) : std::u16string();
}

std::u16string toText(BSTR text)
{
    // Copying by SysStringLen keeps any embedded nulls. A null BSTR, which COM treats as empty,
    // gives empty text.
    return text ? std::u16string(platformText(text), SysStringLen(text)) : std::u16string();
}

BSTR fromText(const std::u16string& text)
{
    // SysAllocStringLen returns null when memory runs out, and every caller turns that into
    // E_OUTOFMEMORY.
    return SysAllocStringLen(wide(text.data()), static_cast<UINT>(text.size()));
}

template <class Function>
Function entry(HMODULE library, const char* name)
{
    // The cast goes through a plain function-pointer type. A missing export makes GetProcAddress
    // return null, so the typed pointer is null too.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}

} // namespace

const com::InterfaceEntry* CAdapterNative::interfaces()
{
    // IDispatch resolves to the IAdapterNative base, which is the dual interface. The {nullptr,
    // nullptr} entry ends the table.
    static const com::InterfaceEntry table[] = {
        com::entry<CAdapterNative, IAdapterNative>(IID_IAdapterNative),
        com::entry<CAdapterNative, IAdapterNative>(IID_IDispatch),
        com::entry<CAdapterNative, IAdapterDefBase>(IID_IAdapterDefBase),
        com::entry<CAdapterNative, IComContext>(IID_IComContext),
        {nullptr, nullptr},
    };
    return table;
}

CAdapterNative::~CAdapterNative()
{
    // A site that never disconnected still gets the object stopped and its site link released
    // here.
    disconnect();
}

// IAdapterDefBase

STDMETHODIMP CAdapterNative::initialize(IUnknown* site)
{
    return m_site.initialize(site);
}

STDMETHODIMP CAdapterNative::getInfo(LONG* version)
{
    if (!version)
        return E_POINTER;
    if (!connected())
        return E_FAIL;
    *version = m_link.getInfo();
    return S_OK;
}

STDMETHODIMP CAdapterNative::registerExtensionAs(BSTR* name)
{
    if (!name)
        return E_POINTER;
    // Text is converted to a BSTR only when the component registered a name. A failed registration
    // leaves *name untouched.
    return com::guard([&]() -> HRESULT {
        std::u16string text;
        if (!m_link.registerExtensionAs(text))
            return E_FAIL;
        *name = fromText(text);
        return *name ? S_OK : E_OUTOFMEMORY;
    });
}

STDMETHODIMP CAdapterNative::isComponentLoaded(LONG* loaded)
{
    if (!loaded)
        return E_POINTER;
    *loaded = connected() ? 1 : 0;
    return S_OK;
}

STDMETHODIMP CAdapterNative::connect(LPCWSTR name, LPCWSTR file)
{
    return com::guard([&]() -> HRESULT {
        // The class name is recorded before the file is checked, so even a refused or failed
        // connect still sets it.
        if (name)
            m_link.setClassName(toText(name));
        if (!file)
            return E_FAIL;
        // Pages name the file: only the component beside the adapter may be loaded, by its
        // absolute path, so that neither another file nor the search order can decide.
        if (!CAddInWebModule::isComponentPath(file))
            return E_ACCESSDENIED;
        // The library is loaded at most once. A later connect reuses it, and it is always loaded
        // from componentPath(), not from the file the page named. LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR
        // and SYSTEM32 restrict its dependencies to its own folder and System32.
        if (!m_lib) {
            m_lib = LoadLibraryExW(CAddInWebModule::componentPath().c_str(), nullptr,
                                   LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
        }
        auto getClassObject = m_lib ? entry<ComponentLink::GetClassObjectFn>(m_lib, "GetClassObject") : nullptr;
        // A library without GetClassObject is freed and m_lib is cleared, so the next connect
        // loads it afresh.
        if (!getClassObject) {
            if (m_lib)
                FreeLibrary(m_lib);
            m_lib = nullptr;
            return E_FAIL;
        }
        // If create fails, the library stays loaded for a later connect or for disconnect.
        if (!m_link.create(getClassObject))
            return E_FAIL;
        try {
            // SetPlatformCapabilities may be absent from the library, in which case a null entry
            // is passed on.
            m_link.start(entry<ComponentLink::SetPlatformCapabilitiesFn>(m_lib, "SetPlatformCapabilities"), true, this,
                         this);
        } catch (...) {
            // A refused Init or memory manager.
            return E_FAIL;
        }
        // If start throws, the created object stays in m_link, so disconnect can still stop it.
        return S_OK;
    });
}

// Calling this repeatedly is harmless: with no library loaded, only the site link is released. It
// always returns S_OK.
STDMETHODIMP CAdapterNative::disconnect()
{
    if (m_lib) {
        auto destroyObject = entry<ComponentLink::DestroyObjectFn>(m_lib, "DestroyObject");
        // An object that cannot be destroyed keeps its code loaded; a library whose component
        // refused the class, or never answered, holds nothing and goes.
        if (m_link.stop(destroyObject)) {
            FreeLibrary(m_lib);
            m_lib = nullptr;
        } else {
            // Its threads call this host object, whose code is the adapter's: neither may go
            // while the process lives, however COM or the host lets go of the adapter.
            com::Module::keepLoaded();
        }
    }
    // The object's threads reach the site no more once this returns.
    m_site.release();
    return S_OK;
}

void CAdapterNative::freeWhenOut(void (*freeNow)(CAdapterNative*))
{
    disconnect();
    // A kept object's connection is this host object: it stays, and with it the module's lock.
    if (!m_link.kept())
        freeNow(this);
}

STDMETHODIMP CAdapterNative::setLocale(LPCWSTR locale)
{
    // No connected check here: the value goes to m_link whether or not a component is loaded.
    return com::guard([&] {
        m_link.setLocale(toText(locale));
        return S_OK;
    });
}

STDMETHODIMP CAdapterNative::setLangCode(LPCWSTR code)
{
    return com::guard([&] {
        m_link.setLangCode(toText(code));
        return S_OK;
    });
}

// IComContext. Without a component (before connect, after disconnect) every operation fails.

STDMETHODIMP CAdapterNative::getPropVal(BSTR name, VARIANT* value)
{
    // A null out-pointer gets E_FAIL here, not E_POINTER as in getInfo.
    if (!connected() || !value)
        return E_FAIL;
    return com::guard([&]() -> HRESULT {
        const long prop = m_link.FindProp(toText(name));
        if (prop == -1)
            return DISP_E_MEMBERNOTFOUND;
        if (!m_link.IsPropReadable(prop))
            return E_FAIL;
        CtVariant read;
        const bool answered = m_link.component()->GetPropVal(prop, &read);
        // The read value is converted even when GetPropVal answered false, so *value is always
        // written. A conversion failure takes precedence over the component's answer.
        const HRESULT hr = tVariantToVariant(read, *value, this);
        if (FAILED(hr))
            return hr;
        return answered ? S_OK : E_FAIL;
    });
}

STDMETHODIMP CAdapterNative::setPropVal(BSTR name, VARIANT* value)
{
    if (!connected())
        return E_FAIL;
    return com::guard([&]() -> HRESULT {
        const long prop = m_link.FindProp(toText(name));
        if (prop == -1)
            return DISP_E_MEMBERNOTFOUND;
        if (!m_link.IsPropWritable(prop))
            return E_FAIL;
        CtVariant written;
        // With no value given, the component receives a default-constructed CtVariant.
        if (value) {
            const HRESULT hr = variantToTVariant(*value, written, this);
            if (FAILED(hr))
                return hr;
        }
        const bool answered = m_link.component()->SetPropVal(prop, &written);
        // releaseTVariant frees what variantToTVariant allocated through this memory manager, and
        // it runs after the component has finished with the value.
        releaseTVariant(written, this);
        return answered ? S_OK : E_FAIL;
    });
}

STDMETHODIMP CAdapterNative::call(BSTR name, VARIANT* params, VARIANT* result)
{
    if (!connected())
        return E_FAIL;
    return com::guard([&]() -> HRESULT {
        const long method = m_link.FindMethod(toText(name));
        if (method == -1)
            return DISP_E_MEMBERNOTFOUND;
        // A negative parameter count is treated as zero, so the vector below is never given a
        // negative size.
        const ComponentLink::Call shape{method, m_link.HasRetVal(method), std::max(m_link.GetNParams(method), 0L)};
        std::vector<CtVariant> args(static_cast<std::size_t>(shape.nParams));

        // Only an array of VARIANTs carries arguments; anything else leaves the defaults. One that
        // cannot be read as arguments (more dimensions, other elements) is refused.
        SAFEARRAY* given = params && V_VT(params) == (VT_ARRAY | VT_VARIANT) ? V_ARRAY(params) : nullptr;
        if (given && FAILED(com::checkArgumentArray(given)))
            return E_INVALIDARG;
        LONG m = 0;
        if (given) {
            // For example, an array with upper bound 2 gives m = 3. For a method with 2
            // parameters, elements 0 and 1 are copied, and m = 3 is passed to fillDefaults. If the
            // bound cannot be read, m stays 0 and every parameter takes its default.
            LONG upper = -1;
            if (SUCCEEDED(SafeArrayGetUBound(given, 1, &upper)))
                m = upper + 1;
            for (LONG i = 0; i < m && i < shape.nParams; ++i) {
                VARIANT element;
                VariantInit(&element);
                // An element that cannot be fetched leaves its argument as it was, to be filled by
                // fillDefaults.
                if (SUCCEEDED(SafeArrayGetElement(given, &i, &element)))
                    variantToTVariant(element, args[static_cast<std::size_t>(i)], this);
                VariantClear(&element);
            }
        }
        m_link.fillDefaults(shape, args, m);

        CtVariant returned;
        const bool succeeded = m_link.invoke(shape, args, returned);
        // The return value is converted even when invoke failed, provided the method has one and
        // the caller gave a place for it.
        if (shape.hasRetVal && result)
            tVariantToVariant(returned, *result, this);

        // The arguments go back into params, so values the component changed reach the caller.
        // With m = 3 and 2 parameters, the new array has 3 slots and the third stays VT_EMPTY. If
        // the array cannot be created, E_OUTOFMEMORY is returned even though the method has
        // already run.
        if (given && shape.nParams > 0) {
            SAFEARRAY* out = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(m));
            if (!out)
                return E_OUTOFMEMORY;
            for (LONG i = 0; i < m && i < shape.nParams; ++i) {
                VARIANT element;
                VariantInit(&element);
                tVariantToVariant(args[static_cast<std::size_t>(i)], element, this);
                SafeArrayPutElement(out, &i, &element);
                VariantClear(&element);
            }
            // VariantClear frees the caller's old array before params takes the new one.
            VariantClear(params);
            V_VT(params) = VT_ARRAY | VT_VARIANT;
            V_ARRAY(params) = out;
        }
        return succeeded ? S_OK : E_FAIL;
    });
}

STDMETHODIMP CAdapterNative::GetNProps(LONG* count)
{
    if (!connected() || !count)
        return E_FAIL;
    *count = m_link.GetNProps();
    return S_OK;
}

STDMETHODIMP CAdapterNative::GetPropName(LONG prop, LONG alias, BSTR* name)
{
    if (!connected() || !name)
        return E_FAIL;
    return com::guard([&]() -> HRESULT {
        std::u16string text;
        m_link.GetPropName(prop, alias, text);
        // Empty text leaves *name untouched and still answers S_OK.
        if (!text.empty() && !(*name = fromText(text)))
            return E_OUTOFMEMORY;
        return S_OK;
    });
}

STDMETHODIMP CAdapterNative::IsPropReadable(LONG prop, LONG* flag)
{
    if (!connected() || !flag)
        return E_FAIL;
    *flag = m_link.IsPropReadable(prop) ? 1 : 0;
    return S_OK;
}

STDMETHODIMP CAdapterNative::IsPropWritable(LONG prop, LONG* flag)
{
    if (!connected() || !flag)
        return E_FAIL;
    *flag = m_link.IsPropWritable(prop) ? 1 : 0;
    return S_OK;
}

STDMETHODIMP CAdapterNative::FindProp(BSTR name, LONG* index)
{
    if (!connected() || !index)
        return E_FAIL;
    return com::guard([&] {
        *index = m_link.FindProp(toText(name));
        return S_OK;
    });
}

STDMETHODIMP CAdapterNative::GetNMethods(LONG* count)
{
    if (!connected() || !count)
        return E_FAIL;
    *count = m_link.GetNMethods();
    return S_OK;
}

STDMETHODIMP CAdapterNative::GetMethodName(LONG method, LONG alias, BSTR* name)
{
    if (!connected() || !name)
        return E_FAIL;
    return com::guard([&]() -> HRESULT {
        std::u16string text;
        m_link.GetMethodName(method, alias, text);
        if (!text.empty() && !(*name = fromText(text)))
            return E_OUTOFMEMORY;
        return S_OK;
    });
}

STDMETHODIMP CAdapterNative::GetNParams(LONG method, LONG* count)
{
    if (!connected() || !count)
        return E_FAIL;
    *count = m_link.GetNParams(method);
    return S_OK;
}

STDMETHODIMP CAdapterNative::GetParamDefValue(LONG method, LONG param, LONG* hasDefault)
{
    if (!connected() || !hasDefault)
        return E_FAIL;
    // Only whether a default exists is reported. The default value itself is discarded when the
    // call returns.
    CtVariant value;
    *hasDefault = m_link.GetParamDefValue(method, param, value) ? 1 : 0;
    return S_OK;
}

STDMETHODIMP CAdapterNative::HasRetVal(LONG method, LONG* flag)
{
    if (!connected() || !flag)
        return E_FAIL;
    *flag = m_link.HasRetVal(method) ? 1 : 0;
    return S_OK;
}

STDMETHODIMP CAdapterNative::FindMethod(BSTR name, LONG* index)
{
    if (!connected() || !index)
        return E_FAIL;
    return com::guard([&] {
        *index = m_link.FindMethod(toText(name));
        return S_OK;
    });
}

// The platform's side, called by the component on any of its threads. Texts go to the site as
// fresh BSTRs; the site keeps those of the calls it queues.

bool ADDIN_API CAdapterNative::AddError(unsigned short code, const WCHAR_T* source, const WCHAR_T* description,
                                        long status)
{
    // Each callback fails quietly once disconnect has released the site. Here the BSTRs are handed
    // over to the site and not freed.
    const auto site = m_site.listener();
    if (!site)
        return false;
    const HRESULT hr = site->AddError(code, copyComponentText(source), copyComponentText(description), static_cast<LONG>(status));
    return SUCCEEDED(hr);
}

bool ADDIN_API CAdapterNative::Read(WCHAR_T* name, tVariant* value, long* errorCode, WCHAR_T**)
{
    const auto site = m_site.listener();
    if (!site)
        return false;
    BSTR copy = copyComponentText(name);
    VARIANT read;
    VariantInit(&read);
    LONG code = 0;
    // The site is asked for an error code only when the component supplied somewhere to put it.
    const HRESULT hr = site->Read(copy, &read, errorCode ? &code : nullptr, nullptr);
    SysFreeString(copy);
    if (errorCode)
        *errorCode = code;
    // The value is converted even when the site failed, in which case it is converted from an
    // empty VARIANT.
    if (value)
        variantToTVariant(read, *value, this);
    VariantClear(&read);
    return SUCCEEDED(hr);
}

bool ADDIN_API CAdapterNative::Write(WCHAR_T* name, tVariant* value)
{
    const auto site = m_site.listener();
    if (!site)
        return false;
    VARIANT written;
    VariantInit(&written);
    if (value)
        tVariantToVariant(*value, written, this);
    BSTR copy = copyComponentText(name);
    // This BSTR is only lent to the site and is freed right after the call, unlike those passed by
    // AddError, ExternalEvent and SetStatusLine.
    const HRESULT hr = site->Write(copy, &written);
    SysFreeString(copy);
    VariantClear(&written);
    return SUCCEEDED(hr);
}

bool ADDIN_API CAdapterNative::RegisterProfileAs(WCHAR_T* name)
{
    const auto site = m_site.listener();
    if (!site)
        return false;
    BSTR copy = copyComponentText(name);
    const HRESULT hr = site->RegisterProfileAs(copy);
    SysFreeString(copy);
    return SUCCEEDED(hr);
}

bool ADDIN_API CAdapterNative::SetEventBufferDepth(long depth)
{
    const auto site = m_site.listener();
    if (!site)
        return false;
    const HRESULT hr = site->SetEventBufferDepth(static_cast<LONG>(depth));
    return SUCCEEDED(hr);
}

long ADDIN_API CAdapterNative::GetEventBufferDepth()
{
    const auto site = m_site.listener();
    // Without a site, or if the site leaves depth unset, the answer is 0.
    LONG depth = 0;
    if (site)
        site->GetEventBufferDepth(&depth);
    return depth;
}

bool ADDIN_API CAdapterNative::ExternalEvent(const WCHAR_T* source, const WCHAR_T* message, const WCHAR_T* data)
{
    const auto site = m_site.listener();
    if (!site)
        return false;
    const HRESULT hr = site->ExternalEvent(copyComponentText(source), copyComponentText(message), copyComponentText(data));
    return SUCCEEDED(hr);
}

void ADDIN_API CAdapterNative::CleanEventBuffer()
{
    if (const auto site = m_site.listener())
        site->CleanEventBuffer();
}

bool ADDIN_API CAdapterNative::SetStatusLine(const WCHAR_T* text)
{
    const auto site = m_site.listener();
    if (!site)
        return false;
    const HRESULT hr = site->SetStatusLine(copyComponentText(text));
    return SUCCEEDED(hr);
}

void ADDIN_API CAdapterNative::ResetStatusLine()
{
    if (const auto site = m_site.listener())
        site->ResetStatusLine();
}

void* ADDIN_API CAdapterNative::GetInterface(Interfaces iface)
{
    // Casting to each base yields the address of that base subobject. Under multiple inheritance
    // this differs from this, and it is what the component needs to call through. Any other
    // interface gets null.
    switch (static_cast<int>(iface)) {
    case eIMsgBox:
        return static_cast<IMsgBoxN*>(this);
    case eIPlatformInfo:
        return static_cast<IPlatformInfoN*>(this);
    case eIAttachedInfo:
        return static_cast<IAttachedInfoN*>(this);
    default:
        return nullptr;
    }
}

bool ADDIN_API CAdapterNative::AllocMemory(void** memory, unsigned long size)
{
    return ComponentLink::allocate(memory, size);
}

void ADDIN_API CAdapterNative::FreeMemory(void** memory)
{
    m_link.free(memory);
}

// With a site the record is always there and says "browser" (2): the component confines its file
// log by that type, which no page answer may change. A missing or non-text answer is empty text.
const AppInfo* ADDIN_API CAdapterNative::GetPlatformInfo()
{
    const auto site = m_site.siteEx();
    if (!site)
        return nullptr;
    // The site's answers as the shared record asks for them; a failed or non-text answer is empty.
    struct Answers
    {
        // Both callbacks free the site's VARIANT or BSTR before rethrowing if converting it
        // throws. Because SysFreeString accepts null, a failed getVersion also needs no special
        // case.
        ISiteEx* site;
        void getUserAgentCB(std::u16string& out)
        {
            VARIANT agent;
            VariantInit(&agent);
            if (SUCCEEDED(site->getUserAgent(&agent)) && V_VT(&agent) == VT_BSTR) {
                try {
                    out = toText(V_BSTR(&agent));
                } catch (...) {
                    VariantClear(&agent);
                    throw;
                }
            }
            VariantClear(&agent);
        }
        void getVersionCB(std::u16string& out)
        {
            BSTR version = nullptr;
            if (SUCCEEDED(site->getVersion(&version))) {
                try {
                    out = toText(version);
                } catch (...) {
                    SysFreeString(version);
                    throw;
                }
            }
            SysFreeString(version);
        }
    } answers{site.get()};
    // m_platformInfo owns the record, so the returned pointer refers to that member, not to
    // anything local to this call.
    return m_platformInfo.refresh(answers);
}

bool ADDIN_API CAdapterNative::Confirm(const WCHAR_T* text, tVariant* answer)
{
    const auto site = m_site.siteEx();
    if (!site)
        return false;
    BSTR copy = copyComponentText(text);
    VARIANT reply;
    VariantInit(&reply);
    const HRESULT hr = site->queryBox(copy, &reply);
    SysFreeString(copy);
    // The component's answer is written only when the site succeeded.
    if (SUCCEEDED(hr) && answer)
        variantToTVariant(reply, *answer, this);
    VariantClear(&reply);
    return SUCCEEDED(hr);
}

bool ADDIN_API CAdapterNative::Alert(const WCHAR_T* text)
{
    const auto site = m_site.siteEx();
    if (!site)
        return false;
    BSTR copy = copyComponentText(text);
    const HRESULT hr = site->messageBox(copy);
    SysFreeString(copy);
    return SUCCEEDED(hr);
}

IAttachedInfoN::AttachedType ADDIN_API CAdapterNative::GetAttachedInfo()
{
    // The answer is always eAttachedIsolated, whatever the site or component.
    return eAttachedIsolated;
}
