/*
 * Wraps one in-process COM add-in for the page. connect creates the object from a ProgID, hands it
 * this object through Init and sets its language. The description, property and call methods turn
 * page JSON values into VARIANTs for the add-in's extender interface and back. The same object
 * answers the add-in's callbacks (events, status line, profile, error log, message boxes, platform
 * information), each of which reaches the AddInSite given to initialize. The expected order is
 * initialize, connect, the page's requests, and then destroy, which runs disconnect and drops this
 * object's reference.
 */
#include "AdapterCOM.h"

#include "AddInSite.h"
#include "ArgumentArray.h"
#include "Bstr.h"
#include "InprocClass.h"
#include "JsonVariant.h"
#include "NativeHost.h"
#include "lib_exception.h"

#include <algorithm>
#include <new>
#include <string>

namespace {

// A call on the add-in that failed: the page gets an error without text.
void check(HRESULT hr)
{
    // FAILED tests only the severity bit, so success codes such as S_FALSE pass and only real
    // failures turn into an exception.
    if (FAILED(hr))
        throw lib_exception("");
}

// A null BSTR counts as empty in COM, so null maps to an empty literal. The cast treats OLECHAR
// and WCHAR_T as the same 16-bit units.
const WCHAR_T* text16(const OLECHAR* text)
{
    return text ? reinterpret_cast<const WCHAR_T*>(text) : u"";
}

using com::Bstr;

// A VARIANT cleared at the end of its scope.
struct Variant
{
    // VariantClear in the destructor frees any BSTR or array and releases any interface the value
    // holds.
    Variant() { VariantInit(&v); }
    ~Variant() { VariantClear(&v); }
    // Copying is deleted because two copies would clear the same contents twice.
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    VARIANT v;
};

// A one-dimensional array of VARIANTs, destroyed at the end of its scope unless handed on.
class VariantArray
{
public:
    // The array is zero-based; a count of 0 gives an empty array. A null result is treated as out
    // of memory.
    explicit VariantArray(ULONG count) : m_array(SafeArrayCreateVector(VT_VARIANT, 0, count))
    {
        if (!m_array)
            throw std::bad_alloc();
    }
    ~VariantArray()
    {
        if (m_array)
            SafeArrayDestroy(m_array);
    }
    VariantArray(const VariantArray&) = delete;
    VariantArray& operator=(const VariantArray&) = delete;

    SAFEARRAY* get() const { return m_array; }
    // The add-in may replace the array it was given.
    SAFEARRAY** out() { return &m_array; }
    // Hands ownership to the caller; the destructor then finds null and destroys nothing.
    SAFEARRAY* release()
    {
        SAFEARRAY* a = m_array;
        m_array = nullptr;
        return a;
    }

private:
    SAFEARRAY* m_array;
};

// The member is cleared before Release, so code that Release reaches sees null rather than a
// pointer to a freed object. A null member is left alone.
template <class T>
void releaseRef(T*& p)
{
    if (p) {
        T* held = p;
        p = nullptr;
        held->Release();
    }
}

// The host's COM objects hold this module while they live.
class HostModule : public com::Module
{
};
HostModule hostModule;

} // namespace

const com::InterfaceEntry* AdapterCOM::interfaces()
{
    // The null pair ends the table. IDispatch queries are answered with the IAdapterCOM part of
    // the object.
    static const com::InterfaceEntry table[] = {
        com::entry<AdapterCOM, IAdapterCOM>(IID_IAdapterCOM),
        com::entry<AdapterCOM, IAdapterCOM>(IID_IDispatch),
        com::entry<AdapterCOM, IAsyncEvent>(comaddin::IID_IAsyncEvent),
        com::entry<AdapterCOM, IStatusLine>(comaddin::IID_IStatusLine),
        com::entry<AdapterCOM, IPropertyProfile>(comaddin::IID_IPropertyProfile),
        com::entry<AdapterCOM, IAddInContext>(IID_IAddInContext),
        com::entry<AdapterCOM, IErrorLog>(IID_IErrorLog),
        com::entry<AdapterCOM, IExtWndsSupport>(comaddin::IID_IExtWndsSupport),
        com::entry<AdapterCOM, IMsgBox>(comaddin::IID_IMsgBox),
        com::entry<AdapterCOM, IPlatformInfo>(comaddin::IID_IPlatformInfo),
        com::entry<AdapterCOM, IConnectInfo>(comaddin::IID_IConnectInfo),
        {nullptr, nullptr},
    };
    return table;
}

IAdapterContext* AdapterCOM::create()
{
    void* p = nullptr;
    // The object is created with no outer object. Out of memory becomes std::bad_alloc and any
    // other failure becomes lib_exception.
    const HRESULT hr = com::ComObject<AdapterCOM>::create(nullptr, IID_IAdapterCOM, &p);
    if (hr == E_OUTOFMEMORY)
        throw std::bad_alloc();
    check(hr);
    // The pointer came back as IAdapterCOM, so it is cast to that base before casting down to
    // AdapterCOM; a direct cast from void* would miss the base's offset. destroy releases this
    // reference.
    return static_cast<AdapterCOM*>(static_cast<IAdapterCOM*>(p));
}

AdapterCOM::~AdapterCOM() = default;

bool AdapterCOM::showMessageBox(const WCHAR_T* text, int kind)
{
    const std::string windowClass = browserText(g_wndClassName);
    // The owner is a top-level window of the browser's class when g_wndClassName names one, and
    // the foreground window otherwise.
    HWND owner = windowClass.empty() ? nullptr : FindWindowExA(nullptr, nullptr, windowClass.c_str(), nullptr);
    if (!owner)
        owner = GetForegroundWindow();
    const int answer = MessageBoxW(owner, reinterpret_cast<LPCWSTR>(text16(reinterpret_cast<const OLECHAR*>(text))),
                                   nullptr, kind == 0 ? MB_YESNO : MB_OK);
    // Kind 0 asks Yes/No and true means Yes; any other kind shows OK and true means OK was
    // pressed.
    return kind == 0 ? answer == IDYES : answer == IDOK;
}

// IAdapterContext

void AdapterCOM::initialize(AddInSite* site)
{
    // While this is null, the callbacks answer E_FAIL, and Confirm and Alert answer E_NOTIMPL.
    m_site = site;
}

void AdapterCOM::connect(const std::u16string& progId, const std::u16string&)
{
    m_progId = progId;
    // Only an in-process server from the host's own folder: the ProgID comes from the page.
    const std::wstring wide(progId.begin(), progId.end());
    // Any of three failures throws invalid_args: no matching class in that folder,
    // CoCreateInstance failing, or a null object. On success, m_object holds the reference that
    // disconnect releases.
    if (!com::inprocClassIn(wide.c_str(), com::folderOf(com::Module::fileName()), &m_clsid) ||
        FAILED(CoCreateInstance(m_clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                reinterpret_cast<void**>(&m_object))) ||
        !m_object)
        throw invalid_args();
    // The HRESULTs are not checked because a failed query leaves the pointer null.
    // isComponentLoaded and extender read null as "not loaded".
    m_object->QueryInterface(comaddin::IID_IComInitDone, reinterpret_cast<void**>(&m_initDone));
    m_object->QueryInterface(comaddin::IID_IComLanguageExtender, reinterpret_cast<void**>(&m_extender));
    // An object without the init interface stays connected, but neither Init nor the language
    // setup runs.
    if (!m_initDone)
        return;
    // Init gets this object as the add-in's host, which lets the add-in query the callback
    // interfaces listed in interfaces().
    check(m_initDone->Init(static_cast<IAdapterCOM*>(this)));

    IComLanguageCode* languageCode = nullptr;
    IComLocale* locale = nullptr;
    HRESULT hr = S_OK;
    // The language code wins. The locale is tried only when the add-in lacks the language-code
    // interface, and with neither interface hr stays S_OK. Both texts come from setLangCode and
    // setLocale, so those must run before connect to take effect.
    if (SUCCEEDED(m_object->QueryInterface(comaddin::IID_IComLanguageCode, reinterpret_cast<void**>(&languageCode))) &&
        languageCode) {
        // Each char16_t is widened to wchar_t; on Windows both are 16-bit, so UTF-16 passes
        // through unchanged.
        const std::wstring code(m_langCode.begin(), m_langCode.end());
        hr = languageCode->SetUserInterfaceLanguageCode(code.c_str());
        languageCode->Release();
    } else if (SUCCEEDED(m_object->QueryInterface(comaddin::IID_IComLocale, reinterpret_cast<void**>(&locale))) && locale) {
        const std::wstring text(m_locale.begin(), m_locale.end());
        hr = locale->SetLocale(text.c_str());
        locale->Release();
    }
    check(hr);
}

bool AdapterCOM::isComponentLoaded()
{
    return m_extender != nullptr;
}

void AdapterCOM::setLocale(const std::u16string& locale)
{
    m_locale = locale;
}

void AdapterCOM::setLangCode(const std::u16string& langCode)
{
    m_langCode = langCode;
}

long AdapterCOM::getInfo()
{
    if (!m_initDone)
        return 0;
    // A three-element array goes in, but the add-in may replace it. Element 0 is the one read.
    VariantArray info(3);
    check(m_initDone->GetInfo(info.out()));
    // Returns 0 without the init interface, when the add-in hands back a null array, or when
    // element 0 cannot be read.
    if (!info.get())
        return 0;
    Variant element;
    LONG index = 0;
    if (FAILED(SafeArrayGetElement(info.get(), &index, &element.v)))
        return 0;
    Variant converted;
    // The element is converted to a 32-bit integer, so a numeric string or a double also yields a
    // number.
    if (SUCCEEDED(VariantChangeType(&converted.v, &element.v, 0, VT_I4)))
        return V_I4(&converted.v);
    return V_I4(&element.v);
}

bool AdapterCOM::registerExtensionAs(std::u16string& name)
{
    if (!m_extender)
        return false;
    Bstr text;
    check(m_extender->RegisterExtensionAs(text.out()));
    // Unlike askName, the full length from SysStringLen is kept, including any embedded zero
    // units; a null BSTR gives an empty name.
    name.assign(reinterpret_cast<const char16_t*>(text.get()), SysStringLen(text.get()));
    return true;
}

void AdapterCOM::disconnect()
{
    // The references are released in the order extender, init, object. Because releaseRef nulls
    // each one, a second disconnect does nothing and skips Done.
    releaseRef(m_extender);
    HRESULT done = S_OK;
    if (m_initDone)
        done = m_initDone->Done();
    releaseRef(m_initDone);
    releaseRef(m_object);
    // The result of Done is checked only after every reference is gone and COM has had the chance
    // to unload idle in-process DLLs, so a failing Done still frees the add-in before the
    // exception.
    CoFreeUnusedLibraries();
    check(done);
}

void AdapterCOM::destroy()
{
    try {
        disconnect();
    } catch (...) {
        // The site is going whatever the add-in answers.
    }
    // This comes last because Release may delete this object.
    static_cast<IAdapterCOM*>(this)->Release();
}

IComLanguageExtender* AdapterCOM::extender() const
{
    // A site only asks for the tables of a loaded add-in; the page may still reach here later.
    if (!m_extender)
        throw lib_exception("");
    return m_extender;
}

// The add-in's answer through its out argument, after the given arguments; unknown stays
// what the add-in does not write.
template <class Op, class... Args>
long AdapterCOM::askNumber(long unknown, Op op, Args... args)
{
    // The Find methods pass -1 and the count methods pass 0, so an add-in that writes nothing
    // reads as "not found" or as "none".
    long n = unknown;
    // The given arguments come first and the address of the result last, matching the add-in's
    // method shape, for example GetNParams(method, &n).
    check((extender()->*op)(args..., &n));
    return n;
}

template <class Op, class... Args>
bool AdapterCOM::askFlag(Op op, Args... args)
{
    BOOL flag = FALSE;
    check((extender()->*op)(args..., &flag));
    return flag != 0;
}

// Up to the name's first zero character.
template <class Op>
void AdapterCOM::askName(Op op, long index, long alias, std::u16string& name)
{
    Bstr text;
    check((extender()->*op)(index, alias, text.out()));
    // A null BSTR gives an empty name.
    name = text.get() ? reinterpret_cast<const char16_t*>(text.get()) : u"";
}

long AdapterCOM::GetNProps()
{
    return askNumber(0, &IComLanguageExtender::GetNProps);
}

void AdapterCOM::GetPropName(long prop, long alias, std::u16string& name)
{
    askName(&IComLanguageExtender::GetPropName, prop, alias, name);
}

bool AdapterCOM::IsPropReadable(long prop)
{
    return askFlag(&IComLanguageExtender::IsPropReadable, prop);
}

bool AdapterCOM::IsPropWritable(long prop)
{
    return askFlag(&IComLanguageExtender::IsPropWritable, prop);
}

long AdapterCOM::FindProp(const std::u16string& name)
{
    Bstr text(name);
    // The name is copied into a real BSTR for the add-in; -1 means no such property.
    return askNumber(-1, &IComLanguageExtender::FindProp, text.get());
}

long AdapterCOM::GetNMethods()
{
    return askNumber(0, &IComLanguageExtender::GetNMethods);
}

void AdapterCOM::GetMethodName(long method, long alias, std::u16string& name)
{
    askName(&IComLanguageExtender::GetMethodName, method, alias, name);
}

long AdapterCOM::GetNParams(long method)
{
    return askNumber(0, &IComLanguageExtender::GetNParams, method);
}

// Every parameter is reported as input only and never as output, without asking the add-in.
bool AdapterCOM::IsParamIn(long, long)
{
    return true;
}

bool AdapterCOM::IsParamOut(long, long)
{
    return false;
}

bool AdapterCOM::GetParamDefValue(long method, long param, CNPVariant& value)
{
    Variant v;
    // Returns true whenever the add-in succeeds; a failure throws instead.
    check(extender()->GetParamDefValue(method, param, &v.v));
    variantToJson(v.v, value);
    return true;
}

bool AdapterCOM::HasRetVal(long method)
{
    return askFlag(&IComLanguageExtender::HasRetVal, method);
}

long AdapterCOM::FindMethod(const std::u16string& name)
{
    Bstr text(name);
    return askNumber(-1, &IComLanguageExtender::FindMethod, text.get());
}

void AdapterCOM::getPropVal(const std::u16string& name, CNPVariant& value)
{
    const long prop = FindProp(name);
    // An unknown name is not checked separately: the -1 from FindProp goes to IsPropReadable as
    // the index, and the add-in's answer decides.
    if (!IsPropReadable(prop))
        throw lib_exception("Property is not readable");
    Variant v;
    check(extender()->GetPropVal(prop, &v.v));
    variantToJson(v.v, value);
}

void AdapterCOM::setPropVal(const std::u16string& name, const CNPVariant& value)
{
    const long prop = FindProp(name);
    if (!IsPropWritable(prop))
        throw lib_exception("Property is not writable");
    Variant v;
    jsonToVariant(value, v.v);
    check(extender()->SetPropVal(prop, &v.v));
}

void AdapterCOM::call(const std::u16string& name, CNPVariant& params, CNPVariant& result)
{
    const long method = FindMethod(name);
    if (method == -1)
        throw lib_exception("Method not found");
    // A negative count from the add-in is treated as no parameters.
    const long n = std::max(GetNParams(method), 0L);
    VariantArray args(static_cast<ULONG>(n));

    const Json::Value& page = params.value();
    long given = 0;
    // When the page sends an array, it fills the arguments from index 0 and given counts its
    // elements.
    if (page.isArray()) {
        jsonArrayToSafeArray(CJSArray(page), args.get());
        given = static_cast<long>(page.size());
    } else if (!page.isNull() && !(page.isObject() && page.empty()) && n > 0) {
        LONG index = 0;
        Variant first;
        jsonToVariant(params, first.v);
        check(SafeArrayPutElement(args.get(), &index, &first.v));
        given = 1;
    }
    // Parameters the page left out get the add-in's defaults. For example, n = 3 with page [5]
    // gives given = 1, so indexes 1 and 2 come from GetParamDefValue. When given is at least n,
    // the loop does not run.
    for (LONG i = given; i < n; ++i) {
        Variant def;
        check(extender()->GetParamDefValue(method, i, &def.v));
        check(SafeArrayPutElement(args.get(), &i, &def.v));
    }

    Variant returned;
    if (HasRetVal(method)) {
        // args.out() lets the add-in replace the argument array.
        check(extender()->CallAsFunc(method, &returned.v, args.out()));
        variantToJson(returned.v, result);
    } else {
        check(extender()->CallAsProc(method, args.out()));
    }

    if (n > 0) {
        // The add-in may have put an array of its own in place of the arguments.
        if (FAILED(com::checkArgumentArray(args.get())))
            throw invalid_args();
        CJSArray out;
        safeArrayToJsonArray(args.get(), out);
        Json::Value& values = out.value();
        // The page gets back only as many values as it sent. In the example above it gets one
        // value of the three; when given exceeds n, resize pads with nulls.
        values.resize(static_cast<Json::ArrayIndex>(given));
        // params is overwritten so that values the add-in wrote into the arguments reach the page.
        // With n = 0, params stays as the page sent it.
        params = values;
    }
}

// The callback interfaces: each reaches the site on the calling thread.

bool AdapterCOM::addError(unsigned short code, BSTR source, BSTR description, long status)
{
    // Without a site, this answers false.
    return m_site && m_site->AddError(code, text16(source), text16(description), status);
}

STDMETHODIMP AdapterCOM::SetEventBufferDepth(long depth)
{
    // E_FAIL covers both a missing site and a site that refuses the depth.
    return m_site && m_site->SetEventBufferDepth(depth) ? S_OK : E_FAIL;
}

STDMETHODIMP AdapterCOM::GetEventBufferDepth(long* depth)
{
    if (!m_site)
        return E_FAIL;
    if (!depth)
        return E_POINTER;
    *depth = m_site->GetEventBufferDepth();
    return S_OK;
}

STDMETHODIMP AdapterCOM::ExternalEvent(BSTR source, BSTR message, BSTR data)
{
    if (!m_site)
        return E_FAIL;
    return com::guard([&] {
        m_site->ExternalEvent(text16(source), text16(message), text16(data));
        return S_OK;
    });
}

STDMETHODIMP AdapterCOM::CleanEventBuffer()
{
    // This only reports whether a site is set; nothing is cleared here.
    return m_site ? S_OK : E_FAIL;
}

STDMETHODIMP AdapterCOM::SetStatusLine(BSTR text)
{
    if (!m_site)
        return E_FAIL;
    return com::guard([&] {
        m_site->SetStatusLine(text16(text));
        return S_OK;
    });
}

STDMETHODIMP AdapterCOM::ResetStatusLine()
{
    if (!m_site)
        return E_FAIL;
    return com::guard([&] {
        m_site->ResetStatusLine();
        return S_OK;
    });
}

STDMETHODIMP AdapterCOM::Read(BSTR name, VARIANT* value, IErrorLog* log)
{
    if (!m_site)
        return E_FAIL;
    if (!value)
        return E_POINTER;
    return com::guard([&] {
        // value is treated as a pure out argument: it is initialised, not cleared.
        VariantInit(value);
        CNPVariant page;
        const bool read = m_site->Read(text16(name), page);
        jsonToVariant(page, *value);
        // A name the site cannot read still succeeds when the add-in gave no log. With a log, the
        // miss is reported to it and that report's result is returned.
        return read || !log ? S_OK : com::reportUnreadProperty(log, name);
    });
}

STDMETHODIMP AdapterCOM::Write(BSTR name, VARIANT* value)
{
    if (!m_site)
        return E_FAIL;
    if (!value)
        return E_POINTER;
    return com::guard([&] {
        CNPVariant page;
        variantToJson(*value, page);
        return m_site->Write(text16(name), page) ? S_OK : E_FAIL;
    });
}

STDMETHODIMP AdapterCOM::RegisterProfileAs(BSTR name)
{
    if (!m_site)
        return E_FAIL;
    return com::guard([&] { return m_site->RegisterProfileAs(text16(name)) ? S_OK : E_FAIL; });
}

// The property name is ignored. The code, source, description and scode from EXCEPINFO go to the
// site.
STDMETHODIMP AdapterCOM::AddError(LPCOLESTR, EXCEPINFO* error)
{
    if (!m_site)
        return E_FAIL;
    if (!error)
        return E_POINTER;
    return com::guard([&] {
        return m_site->AddError(error->wCode, text16(error->bstrSource), text16(error->bstrDescription), error->scode)
                   ? S_OK
                   : E_FAIL;
    });
}

STDMETHODIMP AdapterCOM::getPropVal(BSTR name, VARIANT* value)
{
    if (!m_site)
        return E_FAIL;
    if (!value)
        return E_POINTER;
    return com::guard([&] {
        CNPVariant page;
        const bool read = m_site->Read(text16(name), page);
        // Unlike Read, the caller's old contents are cleared first. An unreadable name still
        // leaves value filled but returns E_FAIL.
        VariantClear(value);
        jsonToVariant(page, *value);
        return read ? S_OK : E_FAIL;
    });
}

STDMETHODIMP AdapterCOM::setPropVal(BSTR name, VARIANT* value)
{
    if (!m_site)
        return E_FAIL;
    if (!value)
        return E_POINTER;
    return com::guard([&] {
        CNPVariant page;
        variantToJson(*value, page);
        return m_site->Write(text16(name), page) ? S_OK : E_FAIL;
    });
}

// Calls one of the loaded add-in's own methods by name, taking its arguments from a VARIANT that
// holds an array and writing the add-in's values back into that array.
STDMETHODIMP AdapterCOM::call(BSTR name, VARIANT* params, VARIANT* result)
{
    if (!m_extender)
        return E_FAIL;
    long method = -1;
    // A failed lookup and an unknown name both give DISP_E_MEMBERNOTFOUND.
    if (FAILED(m_extender->FindMethod(name, &method)) || method == -1)
        return DISP_E_MEMBERNOTFOUND;
    long n = 0;
    HRESULT hr = m_extender->GetNParams(method, &n);
    if (FAILED(hr))
        return hr;
    n = std::max(n, 0L);

    // Only an array of VARIANTs carries values; any other value gives none.
    if (params && V_VT(params) == (VT_VARIANT | VT_BYREF) && V_VARIANTREF(params))
        params = V_VARIANTREF(params);
    SAFEARRAY* given = params && SUCCEEDED(com::checkArgumentArray(*params)) ? V_ARRAY(params) : nullptr;
    LONG m = 0;
    if (given) {
        LONG lower = 0, upper = -1;
        // m is the upper bound plus one, counted from 0 whatever the lower bound; bounds 0..2 give
        // m = 3. A failed query leaves upper at -1 and m at 0.
        SafeArrayGetLBound(given, 1, &lower);
        SafeArrayGetUBound(given, 1, &upper);
        m = upper + 1;
    }

    return com::guard([&]() -> HRESULT {
        VariantArray args(static_cast<ULONG>(n));
        // With a null params, args keeps n empty VARIANTs. Otherwise slot i takes the caller's
        // value while i < m, and the add-in's default after that.
        if (params) {
            for (LONG i = 0; i < n; ++i) {
                Variant element;
                if (i < m)
                    SafeArrayGetElement(given, &i, &element.v);
                else
                    m_extender->GetParamDefValue(method, i, &element.v);
                if (FAILED(SafeArrayPutElement(args.get(), &i, &element.v)))
                    return DISP_E_TYPEMISMATCH;
            }
        }
        BOOL hasRetVal = FALSE;
        // If the query fails, hasRetVal stays FALSE and the method runs as a procedure.
        m_extender->HasRetVal(method, &hasRetVal);
        Variant returned;
        HRESULT answer = hasRetVal ? m_extender->CallAsFunc(method, &returned.v, args.out())
                                   : m_extender->CallAsProc(method, args.out());
        if (FAILED(answer))
            return answer;
        // The return value is copied only when the caller passed somewhere to put it.
        if (result)
            VariantCopy(result, &returned.v);
        if (given) {
            // The add-in may have put an array of its own in place of the arguments.
            if (args.get() && FAILED(com::checkArgumentArray(args.get())))
                return E_INVALIDARG;
            // The caller gets back as many values as it gave; those beyond the method's
            // parameters stay empty.
            VariantArray back(static_cast<ULONG>(m));
            for (LONG i = 0; i < m && i < n; ++i) {
                Variant element;
                SafeArrayGetElement(args.get(), &i, &element.v);
                answer = SafeArrayPutElement(back.get(), &i, &element.v);
            }
            // The caller's array is destroyed and replaced, so params now owns back. For example,
            // 5 values given to a 3-parameter method come back as 5 slots: the first 3 from args
            // and the last 2 empty.
            SafeArrayDestroy(given);
            V_ARRAY(params) = back.release();
        }
        // This is the call's HRESULT, or, once values were copied back, the result of the last
        // SafeArrayPutElement.
        return answer;
    });
}

STDMETHODIMP AdapterCOM::Confirm(BSTR text, VARIANT* result)
{
    // Without a site, message boxes are reported as not implemented rather than failed.
    if (!m_site)
        return E_NOTIMPL;
    return com::guard([&] {
        CNPVariant answer;
        if (!m_site->confirmCB(text16(text), answer))
            return E_FAIL;
        if (result) {
            VariantClear(result);
            // The page's answer replaces the caller's value only when a result pointer was given.
            jsonToVariant(answer, *result);
        }
        return S_OK;
    });
}

STDMETHODIMP AdapterCOM::Alert(BSTR text)
{
    if (!m_site)
        return E_NOTIMPL;
    return com::guard([&] { return m_site->alertCB(text16(text)) ? S_OK : E_FAIL; });
}

STDMETHODIMP AdapterCOM::GetPlatformInfo(comaddin::AppInfo** info)
{
    if (!m_site)
        return E_FAIL;
    if (!info)
        return E_POINTER;
    return com::guard([&] {
        std::u16string version, userAgent;
        m_site->getVersionCB(version);
        m_site->getUserAgentCB(userAgent);
        *info = m_info.keep(version, userAgent);
        return S_OK;
    });
}

// Answers 0 whenever the pointer is non-null, with no site needed.
STDMETHODIMP AdapterCOM::GetConnectInfo(LONG* info)
{
    if (!info)
        return E_POINTER;
    *info = 0;
    return S_OK;
}
