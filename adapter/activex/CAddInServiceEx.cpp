/*
 * Reads the class names a component library announces, then creates one site per class and keeps
 * it in a record under its announced name, from which createInstance hands sites to the page. Each
 * new site gets the listener from init and the locale and language code from setLocale, read when
 * the site is created, so sites made before those calls do not get them. releaseObject gives back
 * a handed-out site, and the destructor releases every site still held. The constructor takes a
 * share of the thread timer when one is granted, and the destructor returns it. makeTempDllPath
 * and findMruPath are standalone file-name helpers.
 */
#include "CAddInServiceEx.h"

#include "CAddInWebModule.h"
#include "CallQueue.h"
#include "ComponentLink.h"

#include <string>

namespace {

std::wstring toString(BSTR text)
{
    // A null BSTR gives an empty string; the length comes from SysStringLen, so embedded nulls are
    // kept.
    return text ? std::wstring(text, SysStringLen(text)) : std::wstring();
}

bool isProgId(const std::wstring& text)
{
    CLSID id;
    // Empty text is never a ProgID; otherwise this is true only when CLSIDFromProgID resolves it,
    // and the CLSID itself is discarded.
    return !text.empty() && SUCCEEDED(CLSIDFromProgID(text.c_str(), &id));
}

// The class names the component library announces, "|" between them. A library whose
// GetClassNames throws loads nothing, and goes.
bool componentClassNames(const std::wstring& path, std::wstring& names)
{
    HMODULE library = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!library)
        return false;
    auto getClassNames = reinterpret_cast<ComponentLink::GetClassNamesFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(library, "GetClassNames")));
    bool read = true;
    try {
        // When the export is missing or the list comes back null, names becomes the library path
        // itself, so splitNames yields that one entry.
        const WCHAR_T* text = getClassNames ? ComponentLink::classList(getClassNames, nullptr) : nullptr;
        names = text ? reinterpret_cast<const wchar_t*>(text) : path;
    } catch (...) {
        read = false;
    }
    // The library is freed whether or not the read succeeded; names already holds its own copy of
    // the text.
    FreeLibrary(library);
    return read;
}

std::vector<std::wstring> splitNames(const std::wstring& names)
{
    std::vector<std::wstring> out;
    std::wstring::size_type start = 0;
    while (start <= names.size()) {
        // A missing bar counts as the end of the text, and empty pieces are skipped. "A|B" gives
        // "A" (bar 1, start 2), then "B" (bar 3, start 4 ends the loop); "A||B" gives the same two
        // names.
        const std::wstring::size_type bar = std::min(names.find(L'|', start), names.size());
        if (bar > start)
            out.push_back(names.substr(start, bar - start));
        start = bar + 1;
    }
    return out;
}

template <class I>
I* queryInterface(IUnknown* object, REFIID iid)
{
    I* found = nullptr;
    // Null on a null object or a failed query; on success the caller owns the reference.
    if (!object || FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(&found))))
        return nullptr;
    return found;
}

bool sameObject(IUnknown* a, IUnknown* b)
{
    IUnknown* ia = queryInterface<IUnknown>(a, IID_IUnknown);
    IUnknown* ib = queryInterface<IUnknown>(b, IID_IUnknown);
    // Identity is compared through IUnknown pointers, and two nulls do not count as the same
    // object.
    const bool same = ia && ia == ib;
    if (ia)
        ia->Release();
    if (ib)
        ib->Release();
    return same;
}

// An IDispatch method called with one text argument.
HRESULT callWithText(IDispatch* object, DISPID id, const std::wstring& argument, VARIANT& result)
{
    VARIANT arg;
    VariantInit(&arg);
    V_VT(&arg) = VT_BSTR;
    V_BSTR(&arg) = SysAllocStringLen(argument.data(), static_cast<UINT>(argument.size()));
    if (!V_BSTR(&arg))
        return E_OUTOFMEMORY;
    // One positional argument and no named arguments; the caller clears result.
    DISPPARAMS params = {&arg, nullptr, 1, 0};
    const HRESULT hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr,
                                      nullptr);
    VariantClear(&arg);
    return hr;
}

} // namespace

CAddInServiceEx::CAddInServiceEx()
{
    // The thread is recorded only when a timer share was acquired, so the destructor returns only
    // what was taken.
    if (acquireThreadTimer())
        m_timerThread = currentQueueThread();
}

CAddInServiceEx::~CAddInServiceEx()
{
    if (m_timerThread)
        releaseThreadTimer(m_timerThread);
    // Each record holds one reference on its load-time site and one on every handed-out site.
    for (auto& entry : m_announced) {
        if (entry.second.loaded)
            entry.second.loaded->Release();
        for (IAddInSite* site : entry.second.handedOut)
            site->Release();
    }
    if (m_listener)
        m_listener->Release();
    SysFreeString(m_locale);
    SysFreeString(m_langCode);
}

const com::InterfaceEntry* CAddInServiceEx::interfaces()
{
    // IDispatch is answered with the IAddInServiceExt table; the null pair ends the list.
    static const com::InterfaceEntry table[] = {
        com::entry<CAddInServiceEx, IAddInServiceExt>(IID_IAddInServiceExt),
        com::entry<CAddInServiceEx, IAddInServiceExt>(IID_IDispatch),
        com::entry<CAddInServiceEx, IObjectSafety>(IID_IObjectSafety),
        {nullptr, nullptr},
    };
    return table;
}

STDMETHODIMP CAddInServiceEx::init(IDispatch* listener)
{
    // A null listener keeps the current one. AddRef comes before Release, so passing the same
    // listener again stays valid.
    if (listener) {
        listener->AddRef();
        if (m_listener)
            m_listener->Release();
        m_listener = listener;
    }
    return S_OK;
}

STDMETHODIMP CAddInServiceEx::loadAddIn(BSTR name, BSTR url, short)
{
    return com::guard([&]() -> HRESULT {
        const std::wstring addIn = toString(name);
        // A name loads only once; a failed load is not recorded, so it can be tried again.
        if (m_loaded.count(addIn))
            return S_OK;
        if (!loadAddInObjects(addIn, toString(url), kAddInKind))
            return E_FAIL;
        m_loaded.insert(addIn);
        return S_OK;
    });
}

bool CAddInServiceEx::loadAddInObjects(const std::wstring& name, const std::wstring& url, short kind)
{
    // A registered ProgID is not a file of ours: it is never given to the loader.
    const bool progId = isProgId(url);
    // A ProgID stands as the file itself; any other url uses the module's component path.
    const std::wstring file = progId ? url : CAddInWebModule::componentPath();
    // This build loads Native API components only: a COM add-in is hosted when a page
    // initialises a site for one.
    std::wstring names;
    // For kind 2, a ProgID or an unreadable library fails the load. Other kinds take url itself as
    // the "|"-separated class list.
    if (kind == 2) {
        if (progId || !componentClassNames(file, names))
            return false;
    } else {
        names = url;
    }

    for (const std::wstring& className : splitNames(names)) {
        Announced record;
        record.className = className;
        record.path = file;
        record.type = kind;
        IAddInSite* site = createAddInSiteObject();
        // On a failure, records added for earlier classes stay in m_announced.
        if (!site)
            return false;
        if (FAILED(initializeSite(site, record, 1))) {
            site->Release();
            return false;
        }
        BSTR extension = nullptr;
        site->getName(&extension);
        // With name "Lib" and extension "Calc", the announced name is "Lib.Calc"; with an empty
        // name it is just "Calc".
        const std::wstring announced = name.empty() ? toString(extension) : name + L"." + toString(extension);
        SysFreeString(extension);
        if (ISiteEx* ex = queryInterface<ISiteEx>(site, IID_ISiteEx)) {
            ex->registerClassName(announced.c_str());
            ex->Release();
        }
        // 1000 stays when the site reports no version.
        LONG version = 1000;
        site->getVersion(&version);
        record.info = version;
        record.loaded = site;
        // An earlier record of that name stays in place.
        auto inserted = m_announced.emplace(announced, record);
        if (!inserted.second)
            site->Release();
    }
    return true;
}

HRESULT CAddInServiceEx::initializeSite(IAddInSite* site, const Announced& record, LONG getInfo)
{
    BSTR className = SysAllocStringLen(record.className.data(), static_cast<UINT>(record.className.size()));
    BSTR path = SysAllocStringLen(record.path.data(), static_cast<UINT>(record.path.size()));
    // E_OUTOFMEMORY if either copy fails; both copies are freed on every path.
    const HRESULT hr = className && path ? site->initialize(className, getInfo, record.type, path) : E_OUTOFMEMORY;
    SysFreeString(className);
    SysFreeString(path);
    return hr;
}

IAddInSite* CAddInServiceEx::createAddInSiteObject()
{
    CLSID id;
    if (FAILED(CLSIDFromProgID((std::wstring(CAddInWebModule::name()) + L".AddInSite").c_str(), &id)))
        return nullptr;
    IAddInSite* site = nullptr;
    if (FAILED(CoCreateInstance(id, nullptr, CLSCTX_INPROC_SERVER, IID_IAddInSite, reinterpret_cast<void**>(&site))))
        return nullptr;
    // A site without ISiteEx cannot take the listener or locale, so it is discarded.
    ISiteEx* ex = queryInterface<ISiteEx>(site, IID_ISiteEx);
    if (!ex) {
        site->Release();
        return nullptr;
    }
    ex->setListener(m_listener);
    // An empty language code is passed until setLocale has run.
    ex->setLangCode(m_langCode ? m_langCode : L"");
    if (m_locale)
        ex->setLocale(m_locale);
    ex->Release();
    return site;
}

STDMETHODIMP CAddInServiceEx::createInstance(BSTR name, IAddInSite** ppvObject)
{
    if (!ppvObject)
        return E_POINTER;
    *ppvObject = nullptr;
    return com::guard([&]() -> HRESULT {
        auto found = m_announced.find(toString(name));
        // Only what a load announced.
        if (found == m_announced.end())
            return E_INVALIDARG;
        Announced& record = found->second;
        // The unsigned cast turns info below 1000 into a huge number, so only 1000–1999 pass: 1500
        // gives 500 and shares the loaded site, while 999 does not. A shared site is never moved
        // to handedOut.
        if (static_cast<uint64_t>(record.info - 1000) <= 999u && record.loaded)
            return record.loaded->QueryInterface(IID_IAddInSite, reinterpret_cast<void**>(ppvObject));
        // Otherwise the first request takes the load-time site, and later requests get fresh sites
        // initialised with getInfo 0.
        if (record.loaded) {
            record.handedOut.push_back(record.loaded);
            record.loaded = nullptr;
            return record.handedOut.back()->QueryInterface(IID_IAddInSite, reinterpret_cast<void**>(ppvObject));
        }
        IAddInSite* site = createAddInSiteObject();
        if (!site || FAILED(initializeSite(site, record, 0))) {
            if (site)
                site->Release();
            return E_FAIL;
        }
        record.handedOut.push_back(site);
        // handedOut keeps the service's reference, and the caller receives a separate one.
        return site->QueryInterface(IID_IAddInSite, reinterpret_cast<void**>(ppvObject));
    });
}

STDMETHODIMP CAddInServiceEx::releaseObject(IUnknown* src)
{
    return com::guard([&] {
        // An object that is not a site is ignored with S_OK.
        IAddInSite* site = queryInterface<IAddInSite>(src, IID_IAddInSite);
        if (!site)
            return S_OK;
        BSTR extension = nullptr;
        site->getName(&extension);
        site->Release();
        auto found = m_announced.find(toString(extension));
        SysFreeString(extension);
        // An unknown name or the shared load-time site releases nothing.
        if (found == m_announced.end() || sameObject(src, found->second.loaded))
            return S_OK;
        auto& list = found->second.handedOut;
        for (auto it = list.begin(); it != list.end(); ++it) {
            // Only the first matching entry is removed, dropping the service's reference.
            if (sameObject(src, *it)) {
                IAddInSite* released = *it;
                list.erase(it);
                released->Release();
                break;
            }
        }
        return S_OK;
    });
}

STDMETHODIMP CAddInServiceEx::setLocale(BSTR locale)
{
    // Non-empty text is appended to the current locale, so "en" followed by "_US" gives "en_US".
    // Empty text only re-derives the code.
    if (SysStringLen(locale) > 0) {
        BSTR joined = nullptr;
        const HRESULT hr = VarBstrCat(m_locale, locale, &joined);
        if (FAILED(hr))
            return hr;
        SysFreeString(m_locale);
        m_locale = joined;
    }
    const UINT length = SysStringLen(m_locale);
    UINT cut = 0;
    // The code is the text before the first '_': "en_US" gives "en", and a locale without '_' is
    // used whole.
    while (cut < length && m_locale[cut] != L'_')
        ++cut;
    BSTR code = SysAllocStringLen(m_locale, cut);
    if (!code)
        return E_OUTOFMEMORY;
    SysFreeString(m_langCode);
    m_langCode = code;
    return S_OK;
}

STDMETHODIMP CAddInServiceEx::makeTempDllPath(BSTR* path)
{
    if (!path)
        return E_POINTER;
    *path = nullptr;
    wchar_t folder[MAX_PATH + 1] = {};
    wchar_t file[MAX_PATH + 1] = {};
    if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, L"QZW", 0, file))
        return HRESULT_FROM_WIN32(GetLastError());
    // GetTempFileNameW creates the file; only its name is kept, so the file is deleted at once.
    DeleteFileW(file);
    std::wstring name(file);
    // Only the bare name is returned, with its extension replaced: "...\QZW1A.tmp" becomes
    // "QZW1A.dll".
    const std::wstring::size_type slash = name.find_last_of(L"\\/");
    if (slash != std::wstring::npos)
        name.erase(0, slash + 1);
    const std::wstring::size_type dot = name.find_last_of(L'.');
    if (dot != std::wstring::npos)
        name.erase(dot);
    name += L".dll";
    *path = SysAllocStringLen(name.data(), static_cast<UINT>(name.size()));
    return *path ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CAddInServiceEx::findMruPath(BSTR fileName, BSTR* path)
{
    if (!path)
        return E_POINTER;
    *path = nullptr;
    return com::guard([&]() -> HRESULT {
        const std::wstring name = toString(fileName);
        const std::wstring::size_type dot = name.find_last_of(L'.');
        // An empty file name reads the "*" key; a name without a dot gives an empty extension, so
        // the key ends in a backslash.
        const std::wstring extension = name.empty() ? L"*" : dot == std::wstring::npos ? L"" : name.substr(dot + 1);
        const std::wstring key =
            L"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ComDlg32\\OpenSaveMRU\\" + extension;

        CLSID id;
        HRESULT hr = CLSIDFromProgID(L"WScript.Shell", &id);
        if (FAILED(hr))
            return hr;
        IDispatch* shell = nullptr;
        hr = CoCreateInstance(id, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&shell));
        if (FAILED(hr))
            return hr;
        DISPID regRead = DISPID_UNKNOWN;
        LPOLESTR member = const_cast<LPOLESTR>(L"RegRead");
        hr = shell->GetIDsOfNames(IID_NULL, &member, 1, LOCALE_USER_DEFAULT, &regRead);
        VARIANT list;
        VariantInit(&list);
        if (SUCCEEDED(hr))
            hr = callWithText(shell, regRead, key + L"\\MRUList", list);
        // Returned when no listed path matches and every read succeeded.
        HRESULT answer = HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
        if (FAILED(hr)) {
            answer = hr;
        } else if (V_VT(&list) == VT_BSTR) {
            for (UINT i = 0; i < SysStringLen(V_BSTR(&list)); ++i) {
                VARIANT entry;
                VariantInit(&entry);
                hr = callWithText(shell, regRead, key + L"\\" + V_BSTR(&list)[i], entry);
                if (FAILED(hr)) {
                    answer = hr;
                    break;
                }
                // The entry must contain the name (case-sensitive) and still exist on disk.
                if (V_VT(&entry) == VT_BSTR && V_BSTR(&entry) && std::wcsstr(V_BSTR(&entry), name.c_str())) {
                    WIN32_FIND_DATAW data;
                    const HANDLE found = FindFirstFileW(V_BSTR(&entry), &data);
                    if (found != INVALID_HANDLE_VALUE) {
                        FindClose(found);
                        *path = V_BSTR(&entry);
                        // The caller now owns the BSTR, and marking the variant empty keeps it
                        // from being freed here.
                        V_VT(&entry) = VT_EMPTY;
                        answer = S_OK;
                        break;
                    }
                }
                VariantClear(&entry);
            }
        }
        VariantClear(&list);
        shell->Release();
        return answer;
    });
}

STDMETHODIMP CAddInServiceEx::reserved(BSTR)
{
    // Always E_NOTIMPL, whatever argument is passed.
    return E_NOTIMPL;
}
