// A COM add-in for testing the hosts that drive one: an in-process server whose object offers
// the add-in interfaces, each switchable through the environment, methods and properties like
// the fake component's, and a thread that calls the platform back. TestComAddIn.h says what the
// environment switches and what the journal holds.

#include "AppendFile_p_win.h"
#include "ComAddIn.h"
#include "Registrar.h"
#include "TestComAddIn.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

// The image's DOS header sits at the module's base address, so its address serves as this DLL's
// own HMODULE; registerClass uses it so GetModuleFileNameW names this library and not the program
// that loaded it.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

using namespace testcomaddin;

// Objects, factories handed out and LockServer locks: the library stays while any is left.
volatile LONG g_locks = 0;

// The first query, with no buffer, returns the size including the terminator; the second returns
// the length without it. For example, "abc" gives 4, then 3, and the string is trimmed to 3. An
// unset variable gives 0, so the result is empty and isSet is false.
std::wstring env(const wchar_t* name, bool* isSet = nullptr)
{
    std::wstring value(GetEnvironmentVariableW(name, nullptr, 0), L'\0');
    if (isSet)
        *isSet = !value.empty();
    if (!value.empty())
        value.resize(GetEnvironmentVariableW(name, &value[0], static_cast<DWORD>(value.size())));
    return value;
}

// A length of -1 means the text ends with a null. WideCharToMultiByte then counts and writes the
// terminator, and pop_back drops it. With an explicit length nothing extra is written. A null text
// or a zero length returns empty before any conversion.
std::string utf8(const wchar_t* text, int length = -1)
{
    if (!text || length == 0)
        return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, length, &out[0], n, nullptr, nullptr);
    if (length < 0 && !out.empty())
        out.pop_back();
    return out;
}

// SysStringLen keeps embedded nulls in the conversion, and for a null BSTR it returns 0, which
// gives an empty result.
std::string utf8(BSTR text)
{
    return utf8(text, static_cast<int>(SysStringLen(text)));
}

// The path is read again on every call, so a test can turn the journal on or off at run time. The
// static mutex orders lines written by worker threads and timer callbacks in this process. If no
// file can be opened, the line is dropped.
void journal(const std::string& line)
{
    static std::mutex mutex;
    const std::wstring path = env(L"COMADDIN_JOURNAL");
    if (path.empty())
        return;
    std::lock_guard<std::mutex> lock(mutex);
    if (std::FILE* f = openForAppendingWhenFree(path.c_str())) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

// Commas wrap both the list and the name, so only whole items match. For example, with
// "Locale,LanguageCode" the text ",Locale," is found but ",Lang," is not. An unset variable gives
// ",,", which matches no non-empty name.
bool lacks(const wchar_t* interfaceName)
{
    const std::wstring list = L"," + env(L"COMADDIN_WITHOUT") + L",";
    return list.find(std::wstring(L",") + interfaceName + L",") != std::wstring::npos;
}

// E_FAIL when the environment names the operation to fail.
HRESULT answerFor(const wchar_t* operation)
{
    // The comparison is with the whole value, so only one operation can be made to fail at a time.
    return env(L"COMADDIN_FAIL") == operation ? E_FAIL : S_OK;
}

// COMADDIN_REPLACE_ARGS: after its call the add-in puts an array of its own in place of the
// arguments, as the protocol lets it. "decimal": two VT_DECIMAL elements whose bytes, read as
// VARIANTs, would be texts at a wild address; "matrix": 2 x 2 VARIANTs.
void replaceArguments(SAFEARRAY** params)
{
    // An unknown or unset kind creates nothing, and the host's array is left as it is.
    const std::wstring kind = env(L"COMADDIN_REPLACE_ARGS");
    SAFEARRAY* replaced = nullptr;
    if (kind == L"decimal") {
        replaced = SafeArrayCreateVector(VT_DECIMAL, 0, 2);
        DECIMAL* data = nullptr;
        if (replaced && SUCCEEDED(SafeArrayAccessData(replaced, reinterpret_cast<void**>(&data)))) {
            for (int i = 0; i < 2; ++i) {
                // A DECIMAL's wReserved takes the same two bytes as a VARIANT's vt, and Lo64 takes
                // the eight bytes where a VARIANT keeps its BSTR pointer.
                data[i].wReserved = VT_BSTR;
                data[i].Lo64 = 0x10;
            }
            SafeArrayUnaccessData(replaced);
        }
    } else if (kind == L"matrix") {
        // Each bound is {count, lower bound}: two rows and two columns, both starting at 0.
        // SafeArrayCreate zero-fills the data, so every element reads as VT_EMPTY.
        SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
        replaced = SafeArrayCreate(VT_VARIANT, 2, bounds);
    }
    // The host's array is destroyed before the pointer is replaced, so the caller is left holding
    // only the new array.
    if (!replaced || !params)
        return;
    if (*params)
        SafeArrayDestroy(*params);
    *params = replaced;
}

// Formats the HRESULT as eight uppercase hex digits, for example S_OK as "0x00000000" and E_FAIL
// as "0x80004005".
std::string hex(HRESULT hr)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

// A converted copy, VT_EMPTY when the value does not convert.
VARIANT converted(const VARIANT& v, VARTYPE type)
{
    // LOCALE_INVARIANT keeps number text independent of the user's settings. On failure the output
    // is reset, so callers test for VT_EMPTY. A successful BSTR result is owned by the caller and
    // must be cleared.
    VARIANT out;
    VariantInit(&out);
    if (FAILED(VariantChangeTypeEx(&out, const_cast<VARIANT*>(&v), LOCALE_INVARIANT, 0, type)))
        VariantInit(&out);
    return out;
}

// Empty, null and boolean values get fixed words. Anything else is converted to text. A value that
// cannot be converted, such as an array of VARIANTs (VT_ARRAY | VT_VARIANT, 8204), is written as
// "vt8204".
std::string text(const VARIANT& v)
{
    switch (V_VT(&v)) {
    case VT_EMPTY:
        return "empty";
    case VT_NULL:
        return "null";
    case VT_BOOL:
        return V_BOOL(&v) ? "true" : "false";
    default:
        break;
    }
    VARIANT t = converted(v, VT_BSTR);
    if (V_VT(&t) != VT_BSTR)
        return "vt" + std::to_string(V_VT(&v));
    const std::string out = utf8(V_BSTR(&t));
    VariantClear(&t);
    return out;
}

// A text for a BSTR parameter: the VARIANT's own text, empty for empty or null.
std::wstring wideText(const VARIANT& v)
{
    // VT_NULL is handled before conversion. Values that cannot become text also give an empty
    // string. Building the string with SysStringLen keeps embedded nulls.
    if (V_VT(&v) == VT_NULL)
        return std::wstring();
    VARIANT t = converted(v, VT_BSTR);
    if (V_VT(&t) != VT_BSTR)
        return std::wstring();
    std::wstring out(V_BSTR(&t), SysStringLen(V_BSTR(&t)));
    VariantClear(&t);
    return out;
}

// Values that cannot become a 32-bit integer give 0. For example, "12" gives 12 and "abc" gives 0.
long number(const VARIANT& v)
{
    const VARIANT t = converted(v, VT_I4);
    return V_VT(&t) == VT_I4 ? V_I4(&t) : 0;
}

// A BSTR owned for the length of a call.
class Text
{
public:
    // The BSTR keeps the exact length, embedded nulls included. Copying is deleted so that each
    // string is freed exactly once.
    explicit Text(const std::wstring& s) : m_bstr(SysAllocStringLen(s.data(), static_cast<UINT>(s.size()))) {}
    ~Text() { SysFreeString(m_bstr); }
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    operator BSTR() const { return m_bstr; }

private:
    BSTR m_bstr;
};

// The VARIANT owns the new BSTR, and the caller frees it with VariantClear.
VARIANT textVariant(const std::wstring& s)
{
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_BSTR;
    V_BSTR(&v) = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
    return v;
}

// Only VT_I2 is narrowed to a SHORT. Any other type is stored in the 32-bit slot, which is right
// for the VT_I4 that callers pass.
VARIANT numberVariant(VARTYPE type, long n)
{
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = type;
    if (type == VT_I2)
        V_I2(&v) = static_cast<SHORT>(n);
    else
        V_I4(&v) = n;
    return v;
}

// The reference does not own its target. Callers clean up only non-VT_BYREF entries, so the target
// is cleared once, directly.
VARIANT byReference(VARIANT* target)
{
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_BYREF | VT_VARIANT;
    V_VARIANTREF(&v) = target;
    return v;
}

// A row's position in kMethods is the method number the host uses. CallAsFunc both indexes the
// table and switches on the same constants, so the order must match them.
struct MethodDef
{
    const wchar_t* name;
    const wchar_t* alias;
    // CallAsFunc rejects a call whose argument array has fewer elements than this.
    long nParams;
    bool hasRetVal;
};

// GetMethodName returns the second text when the host asks for the alias (a nonzero alias flag);
// FindMethod accepts either text.
const MethodDef kMethods[MethodCount] = {
    {L"OutParam", L"ВыходнойПараметр", 2, true},
    {L"Defaults", L"ПоУмолчанию", 3, true},
    {L"None", L"Ничего", 0, false},
    {L"Fail", L"Сбой", 0, true},
    {L"TypeOf", L"ТипЗначения", 1, true},
    {L"Events", L"События", 2, true},
    {L"Platform", L"Платформа", 4, true},
};

struct PropDef
{
    const wchar_t* name;
    const wchar_t* alias;
    bool readable;
    bool writable;
};

// The readable and writable flags are only reported through IsPropReadable and IsPropWritable.
// GetPropVal and SetPropVal go by the index alone and refuse only Broken.
const PropDef kProps[PropCount] = {
    {L"ReadWrite", L"ЧтениеЗапись", true, true}, {L"ReadOnly", L"ТолькоЧтение", true, false},
    {L"WriteOnly", L"ТолькоЗапись", false, true}, {L"Hidden", L"Скрытое", false, false},
    {L"Broken", L"Сломанное", true, true},
};

// A length of zero still gives an empty, non-null BSTR, so empty names succeed. A null result
// means the allocation failed.
HRESULT newText(BSTR* out, const std::wstring& s)
{
    if (!out)
        return E_POINTER;
    *out = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

// Calls a member of the connection object by name, the arguments in their natural order.
HRESULT invokeByName(IDispatch* connection, const std::wstring& name, std::vector<VARIANT>& args, VARIANT* result)
{
    // IDispatch expects positional arguments last-to-first, hence the reversed copy. It is a
    // shallow copy, so the caller still owns and clears args. EXCEPINFO starts zeroed, so freeing
    // fields the host left unset frees null strings, which does nothing.
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name.c_str())};
    HRESULT hr = connection->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr))
        return hr;
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    EXCEPINFO exception{};
    UINT argError = 0;
    hr = connection->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result, &exception, &argError);
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    return hr;
}

// The out pointer is cleared first, so a failed query leaves null. events relies on this when it
// tests asyncEvent.
template <class Interface>
HRESULT callbackInterface(IDispatch* connection, const IID& iid, Interface** out)
{
    *out = nullptr;
    return connection->QueryInterface(iid, reinterpret_cast<void**>(out));
}

// One object carries all four add-in interfaces through multiple inheritance and shares a single
// reference count. The connection from Init, the property values and the worker thread are its
// shared state.
class TestAddIn final : public IComInitDone, public IComLanguageExtender, public IComLanguageCode, public IComLocale
{
public:
    TestAddIn()
    {
        // Each live object counts in g_locks, so DllCanUnloadNow refuses to unload while one
        // exists. ReadWrite starts as 1 and ReadOnly as "fixed"; the other properties stay
        // VT_EMPTY.
        InterlockedIncrement(&g_locks);
        for (VARIANT& v : m_props)
            VariantInit(&v);
        m_props[ReadWrite] = numberVariant(VT_I4, 1);
        m_props[ReadOnly] = textVariant(L"fixed");
    }
    ~TestAddIn()
    {
        // The worker is joined before the connection is released. Any callbacks still running
        // finish while the object is intact.
        stopWorker();
        if (m_connection)
            m_connection->Release();
        for (VARIANT& v : m_props)
            VariantClear(&v);
        InterlockedDecrement(&g_locks);
    }

    // IUnknown, for every interface. The identity is one pointer whatever the switches say.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // IID_IUnknown always maps to the IComInitDone base, even when InitDone is withheld, so
        // identity comparisons still hold. Each add-in interface can be refused by naming it in
        // COMADDIN_WITHOUT.
        if (IsEqualIID(iid, IID_IUnknown))
            *out = static_cast<IComInitDone*>(this);
        else if (IsEqualIID(iid, comaddin::IID_IComInitDone) && !lacks(L"InitDone"))
            *out = static_cast<IComInitDone*>(this);
        else if (IsEqualIID(iid, comaddin::IID_IComLanguageExtender) && !lacks(L"LanguageExtender"))
            *out = static_cast<IComLanguageExtender*>(this);
        else if (IsEqualIID(iid, comaddin::IID_IComLanguageCode) && !lacks(L"LanguageCode"))
            *out = static_cast<IComLanguageCode*>(this);
        else if (IsEqualIID(iid, comaddin::IID_IComLocale) && !lacks(L"Locale"))
            *out = static_cast<IComLocale*>(this);
        if (!*out)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    // The count starts at 0. CreateInstance raises it before the first QueryInterface.
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&m_refs); }
    // The object deletes itself at zero. The returned count is a local copy, so it is still valid
    // after the delete.
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG left = InterlockedDecrement(&m_refs);
        if (left == 0)
            delete this;
        return left;
    }

    // IComInitDone
    STDMETHODIMP Init(IDispatch* connection) override
    {
        // The call is journaled before any forced failure, so the journal shows Init even when
        // COMADDIN_FAIL=Init. A failed Init keeps the previous connection.
        journal(std::string("Init ") + (connection ? "1" : "0"));
        const HRESULT hr = answerFor(L"Init");
        if (FAILED(hr))
            return hr;
        // The new connection is AddRef'd before the old one is released, so a second Init with the
        // same pointer never drops its count to zero.
        if (connection)
            connection->AddRef();
        if (m_connection)
            m_connection->Release();
        m_connection = connection;
        return S_OK;
    }
    STDMETHODIMP Done() override
    {
        // Joining the worker first lets a running thread finish with the connection. The
        // connection is released even when Done is made to fail.
        stopWorker();
        journal("Done");
        if (m_connection) {
            m_connection->Release();
            m_connection = nullptr;
        }
        return answerFor(L"Done");
    }
    STDMETHODIMP GetInfo(SAFEARRAY** info) override
    {
        journal("GetInfo");
        // If COMADDIN_INFO is set but empty, the call returns without writing, leaving the host's
        // array untouched. If it is unset, "2000" is written. The value goes into element 0 of the
        // array the host supplies.
        HRESULT hr = answerFor(L"GetInfo");
        bool isSet = false;
        const std::wstring version = env(L"COMADDIN_INFO", &isSet);
        if (FAILED(hr) || (isSet && version.empty()))
            return hr;
        if (!info || !*info)
            return E_POINTER;
        VARIANT element = textVariant(isSet ? version : L"2000");
        LONG first = 0;
        hr = SafeArrayPutElement(*info, &first, &element);
        VariantClear(&element);
        return hr;
    }

    // IComLanguageCode, IComLocale
    STDMETHODIMP SetUserInterfaceLanguageCode(LPCWSTR code) override
    {
        // A null code converts to an empty text, so the line reads "SetUserInterfaceLanguageCode "
        // with nothing after it.
        journal("SetUserInterfaceLanguageCode " + utf8(code));
        return answerFor(L"SetUserInterfaceLanguageCode");
    }
    STDMETHODIMP SetLocale(LPCWSTR locale) override
    {
        journal("SetLocale " + utf8(locale));
        return answerFor(L"SetLocale");
    }

    // IComLanguageExtender
    STDMETHODIMP RegisterExtensionAs(BSTR* name) override
    {
        journal("RegisterExtensionAs");
        const HRESULT hr = answerFor(L"RegisterExtensionAs");
        if (FAILED(hr))
            return hr;
        bool isSet = false;
        // COMADDIN_NAME, when set, replaces kClassName as the name the extension registers under.
        const std::wstring given = env(L"COMADDIN_NAME", &isSet);
        return newText(name, isSet ? given : std::wstring(kClassName));
    }
    // put turns a null out pointer into E_POINTER. find gives -1 for a name that is in neither
    // language.
    STDMETHODIMP GetNProps(long* count) override { return put(count, PropCount); }
    STDMETHODIMP FindProp(BSTR name, long* index) override { return put(index, find(kProps, name)); }
    STDMETHODIMP GetPropName(long prop, long alias, BSTR* name) override { return nameOf(kProps, prop, alias, name); }
    STDMETHODIMP GetPropVal(long prop, VARIANT* value) override
    {
        // The index is checked before the pointer, so a bad index reports DISP_E_BADINDEX even
        // when value is null. VariantCopy makes a deep copy, and the host owns it.
        if (prop < 0 || prop >= PropCount)
            return DISP_E_BADINDEX;
        if (!value)
            return E_POINTER;
        if (prop == Broken)
            return E_FAIL;
        VariantInit(value);
        return VariantCopy(value, &m_props[prop]);
    }
    STDMETHODIMP SetPropVal(long prop, VARIANT* value) override
    {
        if (prop < 0 || prop >= PropCount)
            return DISP_E_BADINDEX;
        if (!value)
            return E_POINTER;
        if (prop == Broken)
            return E_FAIL;
        // VariantCopy clears the stored value before copying in the new one, so replacing a text
        // frees the old BSTR.
        return VariantCopy(&m_props[prop], value);
    }
    STDMETHODIMP IsPropReadable(long prop, BOOL* readable) override
    {
        // An index out of range answers FALSE rather than an error.
        return put(readable, prop >= 0 && prop < PropCount && kProps[prop].readable);
    }
    STDMETHODIMP IsPropWritable(long prop, BOOL* writable) override
    {
        return put(writable, prop >= 0 && prop < PropCount && kProps[prop].writable);
    }
    STDMETHODIMP GetNMethods(long* count) override { return put(count, MethodCount); }
    STDMETHODIMP FindMethod(BSTR name, long* index) override { return put(index, find(kMethods, name)); }
    STDMETHODIMP GetMethodName(long method, long alias, BSTR* name) override
    {
        return nameOf(kMethods, method, alias, name);
    }
    STDMETHODIMP GetNParams(long method, long* count) override
    {
        // An unknown method reports zero parameters.
        return put(count, method >= 0 && method < MethodCount ? kMethods[method].nParams : 0);
    }
    STDMETHODIMP GetParamDefValue(long method, long param, VARIANT* value) override
    {
        if (!value)
            return E_POINTER;
        VariantInit(value);
        // Parameters are numbered from 0. Defaults gives "def" for parameter 1 and 7 for parameter
        // 2. Events and Platform give "dispatch" for parameter 1. Every other case returns S_OK
        // with VT_EMPTY.
        if (method == Defaults && param == 1)
            *value = textVariant(L"def");
        else if (method == Defaults && param == 2)
            *value = numberVariant(VT_I4, 7);
        else if ((method == Events || method == Platform) && param == 1)
            *value = textVariant(L"dispatch");
        return S_OK;
    }
    STDMETHODIMP HasRetVal(long method, BOOL* has) override
    {
        return put(has, method >= 0 && method < MethodCount && kMethods[method].hasRetVal);
    }
    STDMETHODIMP CallAsProc(long method, SAFEARRAY** params) override
    {
        VARIANT unused;
        VariantInit(&unused);
        // None never reaches CallAsFunc, so its argument array is never replaced. For other
        // methods the function result is thrown away.
        const HRESULT hr = method == None ? S_OK : CallAsFunc(method, &unused, params);
        VariantClear(&unused);
        return hr;
    }
    STDMETHODIMP CallAsFunc(long method, VARIANT* result, SAFEARRAY** params) override;

private:
    template <class T, class V>
    static HRESULT put(T* out, V value)
    {
        if (!out)
            return E_POINTER;
        *out = static_cast<T>(value);
        return S_OK;
    }
    // Names are matched exactly, in either language.
    template <class Row, std::size_t N>
    static long find(const Row (&rows)[N], BSTR name)
    {
        const std::wstring wanted = name ? std::wstring(name, SysStringLen(name)) : std::wstring();
        for (std::size_t i = 0; i < N; ++i)
            if (wanted == rows[i].name || wanted == rows[i].alias)
                return static_cast<long>(i);
        return -1;
    }
    template <class Row, std::size_t N>
    static HRESULT nameOf(const Row (&rows)[N], long index, long alias, BSTR* name)
    {
        if (index < 0 || index >= static_cast<long>(N))
            return DISP_E_BADINDEX;
        return newText(name, alias ? rows[index].alias : rows[index].name);
    }

    // One worker at a time: a new request waits for the last one.
    template <class Body>
    void startWorker(Body body)
    {
        // Joining first is needed: assigning a new thread to a std::thread that can still be
        // joined calls std::terminate.
        stopWorker();
        IDispatch* connection = m_connection;
        connection->AddRef();
        m_worker = std::thread([connection, body] {
            // The worker joins the multithreaded apartment for its whole life. The AddRef taken
            // above keeps the connection alive until body returns.
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            body(connection);
            connection->Release();
            CoUninitialize();
        });
    }
    void stopWorker()
    {
        if (m_worker.joinable())
            m_worker.join();
    }

    // A thread timer of the calling thread makes the call with the connection; the library stays
    // loaded until it has.
    static HRESULT armTimer(IDispatch* connection, std::function<void(IDispatch*)> call)
    {
        // A null window and id 0 make a thread timer with a fresh id. An elapse of 0 is raised to
        // the system minimum. The timer is recorded before this thread can dispatch messages
        // again, so the callback always finds its entry. Its g_locks count keeps the callback's
        // code loaded until it runs.
        const UINT_PTR id = SetTimer(nullptr, 0, 0, &timerFires);
        if (!id)
            return HRESULT_FROM_WIN32(GetLastError());
        InterlockedIncrement(&g_locks);
        connection->AddRef();
        std::lock_guard<std::mutex> lock(timersMutex());
        timers().push_back({id, connection, std::move(call)});
        return S_OK;
    }
    static void CALLBACK timerFires(HWND, UINT, UINT_PTR id, DWORD)
    {
        // Killing the timer first makes it fire once. An id already taken from the list leaves
        // fired empty, so the callback returns without calling.
        KillTimer(nullptr, id);
        Armed fired{};
        {
            std::lock_guard<std::mutex> lock(timersMutex());
            for (auto it = timers().begin(); it != timers().end(); ++it) {
                if (it->id == id) {
                    fired = std::move(*it);
                    timers().erase(it);
                    break;
                }
            }
        }
        if (!fired.connection)
            return;
        fired.call(fired.connection);
        fired.connection->Release();
        InterlockedDecrement(&g_locks);
    }
    // Each entry holds one connection reference and one g_locks count, and both are released after
    // its call.
    struct Armed
    {
        UINT_PTR id;
        IDispatch* connection;
        std::function<void(IDispatch*)> call;
    };
    static std::mutex& timersMutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<Armed>& timers()
    {
        static std::vector<Armed> armed;
        return armed;
    }

    static void events(IDispatch* connection, long count, const std::wstring& through);
    static void platform(IDispatch* connection, const std::wstring& operation, const std::wstring& through,
                         VARIANT& argument, VARIANT& value);
    static HRESULT platformByInterface(IDispatch* connection, const std::wstring& operation, VARIANT& argument,
                                       VARIANT& value, std::string& result);

    volatile LONG m_refs = 0;
    IDispatch* m_connection = nullptr;
    VARIANT m_props[PropCount];
    std::thread m_worker;
};

STDMETHODIMP TestAddIn::CallAsFunc(long method, VARIANT* result, SAFEARRAY** params)
{
    // The checks run in a fixed order: unknown method, null result, forced failure. Fail returns
    // before the array is touched.
    if (method < 0 || method >= MethodCount)
        return DISP_E_MEMBERNOTFOUND;
    if (!result)
        return E_POINTER;
    if (method == Fail)
        return E_FAIL;
    const long n = kMethods[method].nParams;
    VARIANT* p = nullptr;
    if (n > 0) {
        // The element count is upper - lower + 1. For example, bounds 0..1 give 2, which is enough
        // for OutParam. SafeArrayAccessData locks the array, and p points at its first element
        // whatever the lower bound.
        LONG lower = 0, upper = -1;
        if (!params || !*params || FAILED(SafeArrayGetLBound(*params, 1, &lower)) ||
            FAILED(SafeArrayGetUBound(*params, 1, &upper)) || upper - lower + 1 < n)
            return E_INVALIDARG;
        if (FAILED(SafeArrayAccessData(*params, reinterpret_cast<void**>(&p))))
            return E_INVALIDARG;
    }
    HRESULT hr = S_OK;
    switch (method) {
    case OutParam:
        // The old second argument is cleared before 5 is written, so a text the host put there is
        // freed and not leaked.
        VariantClear(&p[1]);
        p[1] = numberVariant(VT_I4, 5);
        V_VT(result) = VT_BOOL;
        V_BOOL(result) = VARIANT_TRUE;
        break;
    case Defaults: {
        // Joins each argument's text with commas. For example, ("x", empty, 3) gives "x,,3"; a
        // host that fills in the defaults for ("x") passes ("x", "def", 7) and gets "x,def,7".
        std::wstring seen;
        for (long i = 0; i < n; ++i)
            seen += (i ? L"," : L"") + wideText(p[i]);
        *result = textVariant(seen);
        break;
    }
    // The result is the argument's VARTYPE number; for example, a BSTR argument gives "8".
    case TypeOf:
        *result = textVariant(std::to_wstring(V_VT(&p[0])));
        break;
    case Events: {
        // Callbacks need the connection from Init. Without one the call fails before any thread
        // starts.
        if (!m_connection) {
            hr = E_FAIL;
            break;
        }
        const long count = number(p[0]);
        const std::wstring through = wideText(p[1]);
        // startWorker joins any earlier worker, so this call can block until a previous Events or
        // Platform thread ends. The result is true at once, before any event is sent.
        startWorker([count, through](IDispatch* connection) { events(connection, count, through); });
        V_VT(result) = VT_BOOL;
        V_BOOL(result) = VARIANT_TRUE;
        break;
    }
    case Platform: {
        if (!m_connection) {
            hr = E_FAIL;
            break;
        }
        // The arguments are, in order: operation, through, argument, value.
        const std::wstring operation = wideText(p[0]), through = wideText(p[1]);
        // The thread keeps copies: the host frees the array when this call returns.
        auto argument = std::make_shared<VARIANT>(), value = std::make_shared<VARIANT>();
        VariantInit(argument.get());
        VariantInit(value.get());
        VariantCopy(argument.get(), &p[2]);
        VariantCopy(value.get(), &p[3]);
        // The copies are shared pointers because the lambda is copied into std::function and into
        // the timer list. Every copy refers to one pair of VARIANTs, which the call clears once.
        const auto call = [operation, through, argument, value](IDispatch* connection) {
            platform(connection, operation, through, *argument, *value);
            VariantClear(argument.get());
            VariantClear(value.get());
        };
        // "timer" defers the call to a thread timer of the calling thread. It runs only when that
        // thread dispatches messages. Every other route runs on the worker thread.
        if (through == L"timer")
            hr = armTimer(m_connection, call);
        else
            startWorker(call);
        V_VT(result) = VT_BOOL;
        V_BOOL(result) = VARIANT_TRUE;
        break;
    }
    default:
        break;
    }
    // The lock taken by SafeArrayAccessData must be released first. replaceArguments destroys this
    // array, and a locked array cannot be destroyed.
    if (p)
        SafeArrayUnaccessData(*params);
    // A failed call leaves the host's arguments as they were.
    if (SUCCEEDED(hr))
        replaceArguments(params);
    return hr;
}

void TestAddIn::events(IDispatch* connection, long count, const std::wstring& through)
{
    IAsyncEvent* asyncEvent = nullptr;
    HRESULT last = S_OK;
    // "interface" sends events through IAsyncEvent. Anything else calls ExternalEvent by name
    // through IDispatch. If the interface query fails, the loop never runs and the journal records
    // 0 and that failure.
    if (through == L"interface")
        last = callbackInterface(connection, comaddin::IID_IAsyncEvent, &asyncEvent);
    long made = 0;
    // The loop stops after the first failed call, and made counts that call too. For example,
    // count 3 with all calls succeeding sends data "0", "1", "2" and journals "Events interface 3
    // 0x00000000".
    for (; made < count && SUCCEEDED(last); ++made) {
        const std::wstring data = std::to_wstring(made);
        if (asyncEvent) {
            Text source(L"TestAddIn"), message(L"Event"), text(data);
            last = asyncEvent->ExternalEvent(source, message, text);
        } else {
            std::vector<VARIANT> args{textVariant(L"TestAddIn"), textVariant(L"Event"), textVariant(data)};
            last = invokeByName(connection, L"ExternalEvent", args, nullptr);
            for (VARIANT& v : args)
                VariantClear(&v);
        }
    }
    if (asyncEvent)
        asyncEvent->Release();
    journal("Events " + utf8(through.c_str()) + " " + std::to_string(made) + " " + hex(last));
}

void TestAddIn::platform(IDispatch* connection, const std::wstring& operation, const std::wstring& through,
                         VARIANT& argument, VARIANT& value)
{
    // The result stays "empty" unless the chosen operation produces a value.
    std::string result = "empty";
    HRESULT hr;
    if (through == L"interface" || through == L"timer") {
        hr = platformByInterface(connection, operation, argument, value, result);
    } else {
        // On the dispatch route the argument's text is the name each operation passes on. An
        // operation not listed below is invoked with no arguments.
        const std::wstring name = wideText(argument);
        VARIANT out, returned;
        VariantInit(&out);
        VariantInit(&returned);
        // depth receives the number from GetEventBufferDepth, GetAppMainFrame and GetAppMDIFrame
        // through depthRef, and that number becomes the result.
        LONG depth = 0;
        VARIANT depthRef;
        VariantInit(&depthRef);
        V_VT(&depthRef) = VT_BYREF | VT_I4;
        V_I4REF(&depthRef) = &depth;
        // Read's third argument is a VT_UNKNOWN holding null.
        VARIANT noLog;
        VariantInit(&noLog);
        V_VT(&noLog) = VT_UNKNOWN;
        V_UNKNOWN(&noLog) = nullptr;

        std::vector<VARIANT> args;
        bool outNumber = false, outVariant = false;
        if (operation == L"ExternalEvent") {
            args = {textVariant(L"TestAddIn"), textVariant(L"Event"), textVariant(name)};
        } else if (operation == L"AddError") {
            args = {numberVariant(VT_I2, 1006), textVariant(L"TestAddIn"), textVariant(name), numberVariant(VT_I4, E_FAIL)};
        } else if (operation == L"SetStatusLine" || operation == L"RegisterProfileAs" || operation == L"getPropVal") {
            args = {textVariant(name)};
        } else if (operation == L"SetEventBufferDepth") {
            VARIANT given;
            VariantInit(&given);
            VariantCopy(&given, &argument);
            args = {given};
        } else if (operation == L"Read") {
            args = {textVariant(name), byReference(&out), noLog};
            outVariant = true;
        } else if (operation == L"Write" || operation == L"setPropVal") {
            VARIANT given;
            VariantInit(&given);
            VariantCopy(&given, &value);
            args = {textVariant(name), given};
        } else if (operation == L"call") {
            // For "call", out starts as a copy of value and goes by reference, so the host can
            // change it. The journaled result is the return value, not out.
            VariantCopy(&out, &value);
            args = {textVariant(name), byReference(&out)};
        } else if (operation == L"GetEventBufferDepth" || operation == L"GetAppMainFrame" ||
                   operation == L"GetAppMDIFrame") {
            args = {depthRef};
            outNumber = true;
        }
        hr = invokeByName(connection, operation, args, &returned);
        // Read reports the value written into out. Other operations report the returned value, or
        // the depth for the three depth operations.
        result = outNumber ? std::to_string(depth) : text(outVariant ? out : returned);
        // Entries marked VT_BYREF point at locals such as depth and out, so they are skipped here.
        // out is cleared directly below.
        for (VARIANT& v : args)
            if (!(V_VT(&v) & VT_BYREF))
                VariantClear(&v);
        VariantClear(&out);
        VariantClear(&returned);
    }
    // A line reads, for example, "Platform SetStatusLine dispatch 0x00000000 empty".
    journal("Platform " + utf8(operation.c_str()) + " " + utf8(through.c_str()) + " " + hex(hr) + " " + result);
}

HRESULT TestAddIn::platformByInterface(IDispatch* connection, const std::wstring& operation, VARIANT& argument,
                                       VARIANT& value, std::string& result)
{
    // One BSTR of the argument's text serves as the name, status text or key in every branch.
    const Text name(wideText(argument));
    // with queries the connection for iid, runs body on the interface it gets and releases it. If
    // the query fails, body is skipped and that HRESULT is returned, such as E_NOINTERFACE when
    // the host withholds the interface. typed carries only the pointer type.
    const auto with = [&](const IID& iid, auto* typed, auto body) -> HRESULT {
        using Interface = std::remove_pointer_t<decltype(typed)>;
        Interface* target = nullptr;
        HRESULT hr = callbackInterface(connection, iid, &target);
        if (SUCCEEDED(hr)) {
            hr = body(target);
            target->Release();
        }
        return hr;
    };
    if (operation == L"ExternalEvent") {
        return with(comaddin::IID_IAsyncEvent, static_cast<IAsyncEvent*>(nullptr), [&](IAsyncEvent* e) {
            Text source(L"TestAddIn"), message(L"Event");
            return e->ExternalEvent(source, message, name);
        });
    }
    if (operation == L"SetEventBufferDepth")
        return with(comaddin::IID_IAsyncEvent, static_cast<IAsyncEvent*>(nullptr),
                    [&](IAsyncEvent* e) { return e->SetEventBufferDepth(number(argument)); });
    if (operation == L"GetEventBufferDepth") {
        return with(comaddin::IID_IAsyncEvent, static_cast<IAsyncEvent*>(nullptr), [&](IAsyncEvent* e) {
            long depth = 0;
            const HRESULT hr = e->GetEventBufferDepth(&depth);
            result = std::to_string(depth);
            return hr;
        });
    }
    if (operation == L"CleanEventBuffer")
        return with(comaddin::IID_IAsyncEvent, static_cast<IAsyncEvent*>(nullptr),
                    [&](IAsyncEvent* e) { return e->CleanEventBuffer(); });
    if (operation == L"SetStatusLine")
        return with(comaddin::IID_IStatusLine, static_cast<IStatusLine*>(nullptr),
                    [&](IStatusLine* s) { return s->SetStatusLine(name); });
    if (operation == L"ResetStatusLine")
        return with(comaddin::IID_IStatusLine, static_cast<IStatusLine*>(nullptr),
                    [&](IStatusLine* s) { return s->ResetStatusLine(); });
    if (operation == L"Read") {
        return with(comaddin::IID_IPropertyProfile, static_cast<IPropertyProfile*>(nullptr), [&](IPropertyProfile* p) {
            VARIANT out;
            VariantInit(&out);
            const HRESULT hr = p->Read(name, &out, nullptr);
            result = text(out);
            VariantClear(&out);
            return hr;
        });
    }
    if (operation == L"Write")
        return with(comaddin::IID_IPropertyProfile, static_cast<IPropertyProfile*>(nullptr),
                    [&](IPropertyProfile* p) { return p->Write(name, &value); });
    if (operation == L"RegisterProfileAs")
        return with(comaddin::IID_IPropertyProfile, static_cast<IPropertyProfile*>(nullptr),
                    [&](IPropertyProfile* p) { return p->RegisterProfileAs(name); });
    if (operation == L"AddError") {
        // IErrorLog::AddError gets the name as its first argument and an EXCEPINFO with code 1006,
        // source "TestAddIn", the value's text as description, and E_FAIL. Both strings are freed
        // after the call.
        return with(IID_IErrorLog, static_cast<IErrorLog*>(nullptr), [&](IErrorLog* log) {
            EXCEPINFO error{};
            error.wCode = 1006;
            error.bstrSource = SysAllocString(L"TestAddIn");
            error.bstrDescription = SysAllocString(wideText(value).c_str());
            error.scode = E_FAIL;
            const HRESULT hr = log->AddError(name, &error);
            SysFreeString(error.bstrSource);
            SysFreeString(error.bstrDescription);
            return hr;
        });
    }
    if (operation == L"Confirm") {
        return with(comaddin::IID_IMsgBox, static_cast<IMsgBox*>(nullptr), [&](IMsgBox* box) {
            VARIANT answer;
            VariantInit(&answer);
            const HRESULT hr = box->Confirm(name, &answer);
            result = text(answer);
            VariantClear(&answer);
            return hr;
        });
    }
    if (operation == L"Alert")
        return with(comaddin::IID_IMsgBox, static_cast<IMsgBox*>(nullptr), [&](IMsgBox* box) { return box->Alert(name); });
    if (operation == L"GetPlatformInfo") {
        return with(comaddin::IID_IPlatformInfo, static_cast<IPlatformInfo*>(nullptr), [&](IPlatformInfo* p) {
            comaddin::AppInfo* info = nullptr;
            const HRESULT hr = p->GetPlatformInfo(&info);
            // The result is written as "version|agent|application", with the application as a
            // number.
            if (SUCCEEDED(hr) && info)
                result = utf8(info->AppVersion) + "|" + utf8(info->UserAgentInformation) + "|" +
                         std::to_string(info->Application);
            return hr;
        });
    }
    if (operation == L"GetConnectInfo") {
        return with(comaddin::IID_IConnectInfo, static_cast<IConnectInfo*>(nullptr), [&](IConnectInfo* c) {
            // The value starts at -1, so a host that returns without writing it shows as -1.
            LONG info = -1;
            const HRESULT hr = c->GetConnectInfo(&info);
            result = std::to_string(info);
            return hr;
        });
    }
    if (operation == L"GetAppMainFrame")
        return with(comaddin::IID_IExtWndsSupport, static_cast<IExtWndsSupport*>(nullptr), [&](IExtWndsSupport* w) {
            // Only the HRESULT is journaled; the window handle is thrown away and the result stays
            // "empty".
            HWND window = nullptr;
            return w->GetAppMainFrame(&window);
        });
    // Operations with no interface route, such as "call" or "getPropVal", answer E_NOTIMPL.
    return E_NOTIMPL;
}

class ClassFactory final : public IClassFactory
{
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // The factory answers only for IUnknown and IClassFactory.
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IClassFactory))
            return E_NOINTERFACE;
        *out = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    // The one factory is static: its references hold the library, not the object.
    STDMETHODIMP_(ULONG) AddRef() override
    {
        // The constant counts never reach zero, so the static factory is never deleted. Each
        // reference the host holds still counts in g_locks, which keeps the DLL loaded.
        InterlockedIncrement(&g_locks);
        return 2;
    }
    STDMETHODIMP_(ULONG) Release() override
    {
        InterlockedDecrement(&g_locks);
        return 1;
    }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        // The temporary AddRef brings the new object to 1, so a failed QueryInterface followed by
        // Release deletes it. On success the single remaining reference belongs to *out.
        auto* object = new (std::nothrow) TestAddIn;
        if (!object)
            return E_OUTOFMEMORY;
        object->AddRef();
        const HRESULT hr = object->QueryInterface(iid, out);
        object->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL lock) override
    {
        // Each lock adds to g_locks and each unlock subtracts one, so locks and unlocks must pair
        // up.
        if (lock)
            InterlockedIncrement(&g_locks);
        else
            InterlockedDecrement(&g_locks);
        return S_OK;
    }
};

// A static object: its lifetime is the library's, whatever its reference calls return.
ClassFactory g_factory;

// The %PROGID%, %CLSID% and %MODULE% placeholders are filled from the pairs passed by
// registerClass. Under NoRemove the CLSID key itself survives unregistration. ForceRemove removes
// this class's key and everything under it. Apartment threading is declared for the in-process
// server.
const char kRegistryScript[] = R"(
HKCR
{
    '%PROGID%' = s 'Test COM add-in'
    {
        CLSID = s '%CLSID%'
    }
    NoRemove CLSID
    {
        ForceRemove '%CLSID%' = s 'Test COM add-in'
        {
            ProgID = s '%PROGID%'
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Apartment'
            }
        }
    }
}
)";

// The class, for the current user only.
HRESULT registerClass(bool install)
{
    // GetModuleFileNameW fills the whole buffer when the path is truncated, so the buffer is
    // doubled until the result fits. For example, a 300-character path fills 260, then fits in 520
    // and is trimmed to 300.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(reinterpret_cast<HMODULE>(&__ImageBase), &path[0],
                                           static_cast<DWORD>(path.size()));
        if (n == 0)
            return HRESULT_FROM_WIN32(GetLastError());
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    return com::applyRegistryScript(kRegistryScript,
                                    {{L"PROGID", kProgId}, {L"CLSID", kClsidText}, {L"MODULE", path}}, install);
}

} // namespace

// The DLL stays loaded while any object, factory reference, server lock or armed timer remains.
STDAPI DllCanUnloadNow()
{
    return g_locks == 0 ? S_OK : S_FALSE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Only the one class is served. The factory's QueryInterface adds a lock for the interface it
    // hands out.
    if (!IsEqualCLSID(clsid, kClsid))
        return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(iid, out);
}

STDAPI DllInstall(BOOL install, LPCWSTR commandLine)
{
    // The command line is only journaled; install selects registration or removal, and any nonzero
    // BOOL counts as true.
    journal("DllInstall " + std::to_string(install ? 1 : 0) + " " + utf8(commandLine));
    return registerClass(install != FALSE);
}

STDAPI DllRegisterServer()
{
    // Registers the class for the current user with this DLL's path, after journaling the call.
    journal("DllRegisterServer");
    return registerClass(true);
}

STDAPI DllUnregisterServer()
{
    // Removes the class's keys with the same script that registered them, after journaling the
    // call.
    journal("DllUnregisterServer");
    return registerClass(false);
}
