// The test COM add-in as the hosts use it: registered for the user, copied to the machine's
// classes (wine resolves classes there only), created by its ProgID in this process.

#include "ComAddIn.h"
#include "TestComAddIn.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace {

// An exported function; through void (*)() since FARPROC's own type is not the function's.
template <class Function>
Function entry(HMODULE library, const char* name)
{
    // A missing export gives a null pointer here; registerAddIn asserts against it before calling.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}

using namespace testcomaddin;
using ::testing::ElementsAre;

// The file is read in binary mode, so the journal's "\n" line ends come back unchanged. A file
// that does not exist yields an empty string, because the failed stream gives an empty range.
std::string readFile(const std::wstring& path)
{
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The process ID goes into the name, so test processes running side by side each get their own
// journal, e.g. "comaddin-journal-1234.txt" in the temp folder.
std::wstring tempFile(const wchar_t* name)
{
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + name + std::to_wstring(GetCurrentProcessId()) + L".txt";
}

// A null value removes the variable. The add-in runs in this process and reads this same
// environment block, so a change here reaches its next call.
void setEnv(const wchar_t* name, const wchar_t* value)
{
    SetEnvironmentVariableW(name, value);
}

// The length comes from SysStringLen, so embedded nulls are kept. A null BSTR reads as empty text.
std::wstring bstrText(BSTR b)
{
    return b ? std::wstring(b, SysStringLen(b)) : std::wstring();
}

// The BSTR belongs to the returned VARIANT; Params clears it once it has copied it into the array.
VARIANT textVariant(const wchar_t* s)
{
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_BSTR;
    V_BSTR(&v) = SysAllocString(s);
    return v;
}

VARIANT numberVariant(long n)
{
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_I4;
    V_I4(&v) = n;
    return v;
}

// A one-dimensional array of VARIANTs, lower bound 0, as the hosts pass parameters.
class Params
{
public:
    // The vector is taken by value. Each VARIANT is copied into the array and then cleared, so the
    // array owns its own copies and the vector's texts are freed.
    explicit Params(std::vector<VARIANT> values) : m_array(SafeArrayCreateVector(VT_VARIANT, 0, values.size()))
    {
        for (LONG i = 0; i < static_cast<LONG>(values.size()); ++i) {
            SafeArrayPutElement(m_array, &i, &values[i]);
            VariantClear(&values[i]);
        }
    }
    // Destroying the array also clears every VARIANT element it still holds.
    ~Params() { SafeArrayDestroy(m_array); }
    // The address of the pointer is handed out because the add-in's methods take SAFEARRAY** and
    // may leave a different array in place. The destructor then destroys whichever array is held
    // at that time.
    SAFEARRAY** get() { return &m_array; }
    // Returns a copy of element i; the caller must VariantClear it.
    VARIANT at(LONG i) const
    {
        VARIANT v;
        VariantInit(&v);
        SafeArrayGetElement(m_array, &i, &v);
        return v;
    }

private:
    SAFEARRAY* m_array;
};

// Copies a key of the user's classes to the machine's.
bool copyClassKey(const std::wstring& sub)
{
    // The steps short-circuit: the machine key is created only if the user key opened, and the
    // tree is copied only if both are open. Whichever handles did open are closed afterwards.
    // Writing under HKEY_LOCAL_MACHINE needs the rights to do so, and without them the result is
    // false.
    const std::wstring path = L"Software\\Classes\\" + sub;
    HKEY from = nullptr, to = nullptr;
    bool ok = RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &from) == ERROR_SUCCESS &&
              RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &to,
                              nullptr) == ERROR_SUCCESS &&
              RegCopyTreeW(from, nullptr, to) == ERROR_SUCCESS;
    if (from)
        RegCloseKey(from);
    if (to)
        RegCloseKey(to);
    return ok;
}

// Reads the key's default value (null value name) as REG_SZ into 1024 wide characters; the size is
// given in bytes. A missing key or value returns empty text, which the unregistration check
// compares against.
std::wstring userClassText(const std::wstring& sub)
{
    wchar_t value[1024];
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, (L"Software\\Classes\\" + sub).c_str(), nullptr, RRF_RT_REG_SZ, nullptr,
                     value, &size) != ERROR_SUCCESS)
        return std::wstring();
    return value;
}

// The platform's side as an add-in sees it: the connection object answers ExternalEvent and
// AddError by name and the asynchronous-event and message-box interfaces, and records each
// call as its member and its arguments in their natural order.
class Connection final : public IDispatch, public IAsyncEvent, public IMsgBox
{
public:
    // IUnknown and IDispatch both resolve to the IDispatch base, so the identity pointer stays the
    // same. Any other interface gets E_NOINTERFACE. SetStatusLine through "interface" therefore
    // journals 0x80004002.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch))
            *out = static_cast<IDispatch*>(this);
        else if (IsEqualIID(iid, comaddin::IID_IAsyncEvent))
            *out = static_cast<IAsyncEvent*>(this);
        else if (IsEqualIID(iid, comaddin::IID_IMsgBox))
            *out = static_cast<IMsgBox*>(this);
        if (!*out)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    // Counts only: the object lives on the test's stack and Release never deletes it. The count
    // lets a test check that the add-in gave back every reference it took.
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&m_refs); }
    STDMETHODIMP_(ULONG) Release() override { return InterlockedDecrement(&m_refs); }
    LONG references() const { return m_refs; }

    // No type information is offered, so a caller must resolve names through GetIDsOfNames.
    STDMETHODIMP GetTypeInfoCount(UINT* count) override
    {
        *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_FAIL; }
    // Only one name per call is resolved: ExternalEvent is 9 and AddError is 5. Any other name
    // fails with DISP_E_UNKNOWNNAME, which is the 0x80020006 journalled for SetStatusLine through
    // "dispatch".
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
    {
        if (count != 1)
            return E_INVALIDARG;
        const std::wstring name = names[0];
        ids[0] = name == L"ExternalEvent" ? 9 : name == L"AddError" ? 5 : DISPID_UNKNOWN;
        return ids[0] == DISPID_UNKNOWN ? DISP_E_UNKNOWNNAME : S_OK;
    }
    // Only method calls are accepted; property gets and puts answer DISP_E_MEMBERNOTFOUND.
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override
    {
        if (!(flags & DISPATCH_METHOD))
            return DISP_E_MEMBERNOTFOUND;
        std::vector<std::wstring> args;
        // DISPPARAMS holds arguments last-first, so walking from the end records them in their
        // natural order. For AddError: 1006, "TestAddIn", the text, and then E_FAIL as a decimal
        // number.
        for (UINT i = params->cArgs; i-- > 0;) {
            VARIANT text;
            VariantInit(&text);
            VariantChangeType(&text, &params->rgvarg[i], 0, VT_BSTR);
            args.push_back(bstrText(V_BSTR(&text)));
            VariantClear(&text);
        }
        // Any id other than 9 is recorded as AddError. GetIDsOfNames hands out only 9 and 5.
        record(id == 9 ? L"ExternalEvent" : L"AddError", args);
        // AddError answers S_FALSE, so the add-in journals 0x00000001 for it; ExternalEvent
        // answers S_OK.
        return id == 5 ? S_FALSE : S_OK;
    }

    // The buffer operations are not implemented, so they are not recorded.
    STDMETHODIMP SetEventBufferDepth(long) override { return E_NOTIMPL; }
    STDMETHODIMP GetEventBufferDepth(long*) override { return E_NOTIMPL; }
    // The "interface " prefix tells this path apart from ExternalEvent by name through Invoke.
    STDMETHODIMP ExternalEvent(BSTR source, BSTR message, BSTR data) override
    {
        record(L"interface ExternalEvent", {bstrText(source), bstrText(message), bstrText(data)});
        return S_OK;
    }
    STDMETHODIMP CleanEventBuffer() override { return E_NOTIMPL; }

    // Always answers true; the add-in journals that out value as "true".
    STDMETHODIMP Confirm(BSTR text, VARIANT* result) override
    {
        record(L"Confirm", {bstrText(text)});
        V_VT(result) = VT_BOOL;
        V_BOOL(result) = VARIANT_TRUE;
        return S_OK;
    }
    // Answers E_NOTIMPL without recording, journalled as 0x80004001.
    STDMETHODIMP Alert(BSTR) override { return E_NOTIMPL; }

    // Returns a copy taken under the lock, because the add-in's thread may still be recording.
    std::vector<std::vector<std::wstring>> calls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }

private:
    // The member name goes first, followed by the arguments. Only the push happens under the lock.
    void record(const std::wstring& member, std::vector<std::wstring> args)
    {
        args.insert(args.begin(), member);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(std::move(args));
    }

    // Volatile LONG, as the Interlocked functions take it; AddRef and Release may come from the
    // add-in's thread.
    volatile LONG m_refs = 0;
    std::mutex m_mutex;
    std::vector<std::vector<std::wstring>> m_calls;
};

using InstallFn = HRESULT(STDAPICALLTYPE*)(BOOL, LPCWSTR);
using RegisterFn = HRESULT(STDAPICALLTYPE*)();

class TestComAddInTest : public ::testing::Test
{
protected:
    // A single-threaded apartment, as a host's UI thread has. A journal left over from an earlier
    // test is deleted. The switches are removed so that one test's settings do not carry into the
    // next.
    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        DeleteFileW(m_journal.c_str());
        for (const wchar_t* name : {L"COMADDIN_WITHOUT", L"COMADDIN_FAIL", L"COMADDIN_INFO", L"COMADDIN_NAME"})
            setEnv(name, nullptr);
        setEnv(L"COMADDIN_JOURNAL", m_journal.c_str());
    }
    void TearDown() override
    {
        CoUninitialize();
        DeleteFileW(m_journal.c_str());
    }

    // The whole journal; empty while nothing has been written.
    std::string journal() const { return readFile(m_journal); }

    // Registers the named build for the user as a host does, and for the machine.
    void registerAddIn()
    {
        // Loads the named build, as a host does, to run its user-only registration.
        HMODULE library = LoadLibraryW(TEST_COM_ADDIN_PATH);
        ASSERT_NE(library, nullptr);
        auto install = entry<InstallFn>(library, "DllInstall");
        ASSERT_NE(install, nullptr);
        ASSERT_EQ(install(TRUE, L"user"), S_OK);
        // The library is freed before the keys are copied; the copy needs only the registry.
        FreeLibrary(library);
        // Both the ProgID key and the CLSID key are copied, because CLSIDFromProgID and
        // CoCreateInstance each look one of them up.
        ASSERT_TRUE(copyClassKey(kProgId));
        ASSERT_TRUE(copyClassKey(std::wstring(L"CLSID\\") + kClsidText));
    }

    // An object of the class by its ProgID, as the host's adapter makes one.
    IUnknown* create()
    {
        // EXPECT rather than ASSERT, since this function returns a value. On failure it returns
        // null, which callers check with ASSERT_NE.
        CLSID clsid{};
        EXPECT_EQ(CLSIDFromProgID(kProgId, &clsid), S_OK);
        IUnknown* object = nullptr;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&object)),
                  S_OK);
        return object;
    }

    template <class Interface>
    Interface* as(IUnknown* object, const IID& iid)
    {
        // Null when the object lacks the interface; the HRESULT is not looked at.
        Interface* typed = nullptr;
        object->QueryInterface(iid, reinterpret_cast<void**>(&typed));
        return typed;
    }

    // One path per process, computed when the fixture is made.
    std::wstring m_journal = tempFile(L"comaddin-journal-");
};

TEST_F(TestComAddInTest, RegistersForTheUserAndLoadsByItsProgId)
{
    registerAddIn();
    // Only DllInstall is journalled so far, with its command line. Registering writes nothing else
    // to the journal.
    EXPECT_EQ(journal(), "DllInstall 1 user\n");
    // The ProgID's CLSID subkey names the class, and InprocServer32 names the DLL's path.
    EXPECT_EQ(userClassText(std::wstring(kProgId) + L"\\CLSID"), kClsidText);
    EXPECT_EQ(userClassText(std::wstring(L"CLSID\\") + kClsidText + L"\\InprocServer32"), TEST_COM_ADDIN_PATH);

    IUnknown* object = create();
    ASSERT_NE(object, nullptr);
    // Releasing the only object and then calling CoFreeUnusedLibraries lets COM unload the DLL
    // before it is loaded again directly.
    object->Release();
    CoFreeUnusedLibraries();

    HMODULE library = LoadLibraryW(TEST_COM_ADDIN_PATH);
    auto unregister = entry<RegisterFn>(library, "DllUnregisterServer");
    auto reregister = entry<RegisterFn>(library, "DllRegisterServer");
    // Unregistering removes InprocServer32's default value, so it reads back empty. Registering
    // again restores the path.
    EXPECT_EQ(unregister(), S_OK);
    EXPECT_EQ(userClassText(std::wstring(L"CLSID\\") + kClsidText + L"\\InprocServer32"), L"");
    EXPECT_EQ(reregister(), S_OK);
    EXPECT_EQ(userClassText(std::wstring(L"CLSID\\") + kClsidText + L"\\InprocServer32"), TEST_COM_ADDIN_PATH);
    FreeLibrary(library);
    // Creating and releasing the object added no journal lines.
    EXPECT_EQ(journal(), "DllInstall 1 user\nDllUnregisterServer\nDllRegisterServer\n");
}

TEST_F(TestComAddInTest, StringHundredNamesTheClassInOneBuildOnly)
{
    const struct {
        const wchar_t* path;
        std::wstring text;
    } builds[] = {{TEST_COM_ADDIN_PATH, kClassName}, {TEST_COM_ADDIN_NONAME_PATH, L""}};
    for (const auto& b : builds) {
        // Loaded as a data file, so only the resources are read and no code of the library runs.
        HMODULE library = LoadLibraryExW(b.path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(library, nullptr);
        wchar_t text[1024] = {};
        // LoadStringW returns 0 when string 100 is absent. The count is clamped so the no-name
        // build gives empty text.
        const int n = LoadStringW(library, 100, text, 1024);
        EXPECT_EQ(std::wstring(text, n > 0 ? n : 0), b.text);
        FreeLibrary(library);
    }
}

// A fresh object is created for each case after the switch is set. An empty value means the
// variable is set but names nothing, so all four interfaces are present.
TEST_F(TestComAddInTest, EachInterfaceCanBeSwitchedOff)
{
    registerAddIn();
    const IID* iids[] = {&comaddin::IID_IComInitDone, &comaddin::IID_IComLanguageExtender,
                         &comaddin::IID_IComLanguageCode, &comaddin::IID_IComLocale};
    const struct {
        const wchar_t* without;
        bool present[4];
    } cases[] = {
        {L"", {true, true, true, true}},
        {L"InitDone", {false, true, true, true}},
        {L"LanguageExtender", {true, false, true, true}},
        {L"LanguageCode", {true, true, false, true}},
        {L"Locale", {true, true, true, false}},
        {L"LanguageCode,Locale", {true, true, false, false}},
    };
    // With "LanguageCode,Locale", both named interfaces are left out while the other two stay,
    // e.g. present = {true, true, false, false}.
    for (const auto& c : cases) {
        setEnv(L"COMADDIN_WITHOUT", c.without);
        IUnknown* object = create();
        ASSERT_NE(object, nullptr);
        for (int i = 0; i < 4; ++i) {
            IUnknown* found = nullptr;
            const HRESULT hr = object->QueryInterface(*iids[i], reinterpret_cast<void**>(&found));
            EXPECT_EQ(SUCCEEDED(hr), c.present[i]) << "without \"" << std::string(c.without, c.without + wcslen(c.without))
                                                   << "\", interface " << i;
            // Each interface found must lead back to the same IUnknown pointer as the created
            // object, as COM identity requires.
            if (found) {
                IUnknown* identity = nullptr;
                found->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
                EXPECT_EQ(identity, object) << "one identity";
                identity->Release();
                found->Release();
            }
        }
        object->Release();
    }
}

TEST_F(TestComAddInTest, LifeCycleCallsAreJournalledAndCanBeMadeToFail)
{
    registerAddIn();
    // The journal is cleared after registering, so it starts with this object's Init.
    DeleteFileW(m_journal.c_str());
    Connection connection;
    IUnknown* object = create();
    ASSERT_NE(object, nullptr);
    auto* initDone = as<IComInitDone>(object, comaddin::IID_IComInitDone);
    auto* code = as<IComLanguageCode>(object, comaddin::IID_IComLanguageCode);
    auto* locale = as<IComLocale>(object, comaddin::IID_IComLocale);
    auto* extender = as<IComLanguageExtender>(object, comaddin::IID_IComLanguageExtender);

    // Init is given the stack connection. The add-in keeps a reference to it until Done.
    EXPECT_EQ(initDone->Init(&connection), S_OK);
    EXPECT_GT(connection.references(), 0) << "the add-in keeps its connection";
    EXPECT_EQ(code->SetUserInterfaceLanguageCode(L"ru"), S_OK);
    EXPECT_EQ(locale->SetLocale(L"ru_RU"), S_OK);
    BSTR name = nullptr;
    EXPECT_EQ(extender->RegisterExtensionAs(&name), S_OK);
    EXPECT_EQ(bstrText(name), kClassName);
    SysFreeString(name);

    // GetInfo's element 0 is the test's text; set but empty, the element is left alone.
    for (const auto& c : {std::make_pair(static_cast<const wchar_t*>(nullptr), L"2000"), std::make_pair(L"1000", L"1000"),
                          std::make_pair(L"", L"")}) {
        setEnv(L"COMADDIN_INFO", c.first);
        Params info({VARIANT{}, VARIANT{}, VARIANT{}});
        EXPECT_EQ(initDone->GetInfo(info.get()), S_OK);
        VARIANT first = info.at(0);
        // The expected type follows from whether the expected text is empty.
        EXPECT_EQ(V_VT(&first), *c.second ? VT_BSTR : VT_EMPTY);
        if (V_VT(&first) == VT_BSTR) {
            EXPECT_EQ(bstrText(V_BSTR(&first)), c.second);
        }
        VariantClear(&first);
    }
    // Done must bring the connection's count back to zero. The journal then lists the calls in the
    // order they were made, GetInfo once per pass.
    EXPECT_EQ(initDone->Done(), S_OK);
    EXPECT_EQ(connection.references(), 0) << "Done lets the connection go";
    EXPECT_EQ(journal(), "Init 1\nSetUserInterfaceLanguageCode ru\nSetLocale ru_RU\nRegisterExtensionAs\n"
                         "GetInfo\nGetInfo\nGetInfo\nDone\n");

    // Each entry makes one operation's call through the interface that carries it. Init with a
    // null connection is journalled as "Init 0".
    const struct {
        const wchar_t* operation;
        HRESULT (*call)(IComInitDone*, IComLanguageCode*, IComLocale*, IComLanguageExtender*);
    } failing[] = {
        {L"Init", [](IComInitDone* i, IComLanguageCode*, IComLocale*, IComLanguageExtender*) { return i->Init(nullptr); }},
        {L"Done", [](IComInitDone* i, IComLanguageCode*, IComLocale*, IComLanguageExtender*) { return i->Done(); }},
        {L"GetInfo", [](IComInitDone* i, IComLanguageCode*, IComLocale*, IComLanguageExtender*) {
             Params info({VARIANT{}});
             return i->GetInfo(info.get());
         }},
        {L"SetUserInterfaceLanguageCode", [](IComInitDone*, IComLanguageCode* c, IComLocale*, IComLanguageExtender*) {
             return c->SetUserInterfaceLanguageCode(L"en");
         }},
        {L"SetLocale", [](IComInitDone*, IComLanguageCode*, IComLocale* l, IComLanguageExtender*) { return l->SetLocale(L"en"); }},
        {L"RegisterExtensionAs", [](IComInitDone*, IComLanguageCode*, IComLocale*, IComLanguageExtender* e) {
             BSTR unused = nullptr;
             return e->RegisterExtensionAs(&unused);
         }},
    };
    for (const auto& f : failing) {
        // Naming the operation makes it answer E_FAIL. "nothing" matches no operation, so the same
        // call then succeeds.
        setEnv(L"COMADDIN_FAIL", f.operation);
        EXPECT_EQ(f.call(initDone, code, locale, extender), E_FAIL);
        setEnv(L"COMADDIN_FAIL", L"nothing");
        EXPECT_EQ(f.call(initDone, code, locale, extender), S_OK);
    }

    // Every interface pointer taken with as() holds its own reference and is released before the
    // object.
    for (IUnknown* i : std::initializer_list<IUnknown*>{initDone, code, locale, extender})
        i->Release();
    object->Release();
}

TEST_F(TestComAddInTest, PropertiesMixReadingAndWriting)
{
    registerAddIn();
    IUnknown* object = create();
    ASSERT_NE(object, nullptr);
    auto* e = as<IComLanguageExtender>(object, comaddin::IID_IComLanguageExtender);
    long count = 0;
    // The count matches the Prop enumeration: five properties.
    EXPECT_EQ(e->GetNProps(&count), S_OK);
    EXPECT_EQ(count, PropCount);

    const struct {
        const wchar_t* name;
        const wchar_t* alias;
        bool readable, writable;
        HRESULT access;
    } props[] = {
        {L"ReadWrite", L"ЧтениеЗапись", true, true, S_OK}, {L"ReadOnly", L"ТолькоЧтение", true, false, S_OK},
        {L"WriteOnly", L"ТолькоЗапись", false, true, S_OK}, {L"Hidden", L"Скрытое", false, false, S_OK},
        {L"Broken", L"Сломанное", true, true, E_FAIL},
    };
    // Each property must be found at its enumeration index under both its English and its Russian
    // name. GetPropName takes 0 for English and 1 for Russian.
    for (long i = 0; i < PropCount; ++i) {
        const auto& p = props[i];
        BSTR name = SysAllocString(p.name), alias = SysAllocString(p.alias);
        long byName = -2, byAlias = -2;
        EXPECT_EQ(e->FindProp(name, &byName), S_OK);
        EXPECT_EQ(e->FindProp(alias, &byAlias), S_OK);
        EXPECT_EQ(byName, i);
        EXPECT_EQ(byAlias, i);
        BSTR english = nullptr, russian = nullptr;
        e->GetPropName(i, 0, &english);
        e->GetPropName(i, 1, &russian);
        EXPECT_EQ(bstrText(english), p.name);
        EXPECT_EQ(bstrText(russian), p.alias);
        BOOL readable = -1, writable = -1;
        EXPECT_EQ(e->IsPropReadable(i, &readable), S_OK);
        EXPECT_EQ(e->IsPropWritable(i, &writable), S_OK);
        EXPECT_EQ(readable != FALSE, p.readable) << i;
        EXPECT_EQ(writable != FALSE, p.writable) << i;

        // The flags are only reported: every property but Broken stores what is written and reads
        // it back. ReadOnly, index 1, writes 41 and reads 41. Broken answers E_FAIL both ways.
        VARIANT value = numberVariant(40 + i);
        EXPECT_EQ(e->SetPropVal(i, &value), p.access);
        VARIANT back;
        VariantInit(&back);
        EXPECT_EQ(e->GetPropVal(i, &back), p.access);
        if (p.access == S_OK) {
            EXPECT_EQ(V_VT(&back), VT_I4);
            EXPECT_EQ(V_I4(&back), 40 + i);
        }
        VariantClear(&back);
        for (BSTR b : {name, alias, english, russian})
            SysFreeString(b);
    }
    // A name differing only in case is not found. FindProp still answers S_OK but gives -1.
    BSTR unknown = SysAllocString(L"readwrite");
    long index = 0;
    EXPECT_EQ(e->FindProp(unknown, &index), S_OK);
    EXPECT_EQ(index, -1) << "names are matched exactly";
    SysFreeString(unknown);

    // The initial values.
    e->Release();
    object->Release();
    object = create();
    e = as<IComLanguageExtender>(object, comaddin::IID_IComLanguageExtender);
    VARIANT v;
    VariantInit(&v);
    EXPECT_EQ(e->GetPropVal(ReadWrite, &v), S_OK);
    EXPECT_EQ(V_I4(&v), 1);
    VariantClear(&v);
    EXPECT_EQ(e->GetPropVal(ReadOnly, &v), S_OK);
    EXPECT_EQ(bstrText(V_BSTR(&v)), L"fixed");
    VariantClear(&v);
    e->Release();
    object->Release();
}

TEST_F(TestComAddInTest, MethodsGiveOutValuesDefaultsAndFailures)
{
    registerAddIn();
    IUnknown* object = create();
    ASSERT_NE(object, nullptr);
    auto* e = as<IComLanguageExtender>(object, comaddin::IID_IComLanguageExtender);
    // -2 is a sentinel, so a call that leaves the index untouched is told apart from a -1 for "not
    // found".
    const auto find = [&](const wchar_t* name) {
        BSTR b = SysAllocString(name);
        long index = -2;
        e->FindMethod(b, &index);
        SysFreeString(b);
        return index;
    };
    EXPECT_EQ(find(L"OutParam"), OutParam);
    // The Russian name leads to the same index as the English one, Defaults = 1.
    EXPECT_EQ(find(L"ПоУмолчанию"), Defaults);
    EXPECT_EQ(find(L"NoSuchMethod"), -1);

    // An out-parameter.
    {
        // Two arguments. The method answers a boolean and writes I4 5 into element 1, the second
        // argument.
        Params params({numberVariant(1), textVariant(L"in")});
        VARIANT result;
        VariantInit(&result);
        EXPECT_EQ(e->CallAsFunc(OutParam, &result, params.get()), S_OK);
        EXPECT_EQ(V_VT(&result), VT_BOOL);
        VARIANT out = params.at(1);
        EXPECT_EQ(V_VT(&out), VT_I4);
        EXPECT_EQ(V_I4(&out), 5);
        VariantClear(&out);
    }
    // Defaults fill what the page left out, as the host asks for them.
    {
        long n = 0;
        EXPECT_EQ(e->GetNParams(Defaults, &n), S_OK);
        ASSERT_EQ(n, 3);
        // The third argument is left out, as from the page. The host asks for default 2, which is
        // I4 7, so the call sees 1, "a", 7. The VARIANTs of values are cleared once copied into
        // params.
        std::vector<VARIANT> values{numberVariant(1), textVariant(L"a"), VARIANT{}};
        EXPECT_EQ(e->GetParamDefValue(Defaults, 2, &values[2]), S_OK);
        Params params(values);
        VARIANT result;
        VariantInit(&result);
        EXPECT_EQ(e->CallAsFunc(Defaults, &result, params.get()), S_OK);
        EXPECT_EQ(bstrText(V_BSTR(&result)), L"1,a,7");
        VariantClear(&result);
        VARIANT second;
        VariantInit(&second);
        // Default 1 is "def". It goes unused above because "a" was given.
        EXPECT_EQ(e->GetParamDefValue(Defaults, 1, &second), S_OK);
        EXPECT_EQ(bstrText(V_BSTR(&second)), L"def");
        VariantClear(&second);
    }
    // A failing method, a procedure, and the return-value flags.
    {
        VARIANT result;
        VariantInit(&result);
        // A null array stands for "no arguments" to both calls.
        SAFEARRAY* none = nullptr;
        EXPECT_EQ(e->CallAsFunc(Fail, &result, &none), E_FAIL);
        EXPECT_EQ(e->CallAsProc(None, &none), S_OK);
        BOOL has = TRUE;
        // HasRetVal follows the method table: None has no return value, and Fail has one even
        // though it always fails.
        EXPECT_EQ(e->HasRetVal(None, &has), S_OK);
        EXPECT_FALSE(has);
        EXPECT_EQ(e->HasRetVal(Fail, &has), S_OK);
        EXPECT_TRUE(has);
    }
    e->Release();
    object->Release();
}

// The add-in's own thread calls the connection object by name and through its callback
// interfaces; Done waits for that thread.
TEST_F(TestComAddInTest, ItsThreadCallsThePlatformBack)
{
    registerAddIn();
    DeleteFileW(m_journal.c_str());
    Connection connection;
    IUnknown* object = create();
    ASSERT_NE(object, nullptr);
    auto* initDone = as<IComInitDone>(object, comaddin::IID_IComInitDone);
    auto* e = as<IComLanguageExtender>(object, comaddin::IID_IComLanguageExtender);
    ASSERT_EQ(initDone->Init(&connection), S_OK);
    // Every Events and Platform call answers a boolean at once. The calls on the connection come
    // later, from the add-in's thread.
    const auto call = [&](Method method, std::vector<VARIANT> values) {
        Params params(std::move(values));
        VARIANT result;
        VariantInit(&result);
        EXPECT_EQ(e->CallAsFunc(method, &result, params.get()), S_OK);
        EXPECT_EQ(V_VT(&result), VT_BOOL);
    };

    // The counts fix the expected total: 1000 + 2 records, plus AddError and Confirm.
    // SetStatusLine and Alert are not recorded, because the connection rejects them.
    call(Events, {numberVariant(1000), textVariant(L"dispatch")});
    call(Events, {numberVariant(2), textVariant(L"interface")});
    call(Platform, {textVariant(L"AddError"), textVariant(L"dispatch"), textVariant(L"broken"), VARIANT{}});
    call(Platform, {textVariant(L"Confirm"), textVariant(L"interface"), textVariant(L"Sure?"), VARIANT{}});
    call(Platform, {textVariant(L"SetStatusLine"), textVariant(L"dispatch"), textVariant(L"x"), VARIANT{}});
    call(Platform, {textVariant(L"Alert"), textVariant(L"interface"), textVariant(L"x"), VARIANT{}});
    call(Platform, {textVariant(L"SetStatusLine"), textVariant(L"interface"), textVariant(L"x"), VARIANT{}});
    // After Done no further calls can arrive, so the records are complete when read.
    EXPECT_EQ(initDone->Done(), S_OK);

    const auto calls = connection.calls();
    // The expectations rely on the add-in's thread making the calls in the order the methods were
    // called.
    ASSERT_EQ(calls.size(), 1004u);
    for (std::size_t i = 0; i < 1000; ++i)
        ASSERT_THAT(calls[i], ElementsAre(L"ExternalEvent", L"TestAddIn", L"Event", std::to_wstring(i)));
    EXPECT_THAT(calls[1000], ElementsAre(L"interface ExternalEvent", L"TestAddIn", L"Event", L"0"));
    EXPECT_THAT(calls[1001], ElementsAre(L"interface ExternalEvent", L"TestAddIn", L"Event", L"1"));
    // AddError's last argument is E_FAIL converted to text through I4, a negative decimal.
    EXPECT_THAT(calls[1002], ElementsAre(L"AddError", L"1006", L"TestAddIn", L"broken", std::to_wstring(E_FAIL)));
    EXPECT_THAT(calls[1003], ElementsAre(L"Confirm", L"Sure?"));
    // Each Platform line gives the HRESULT the connection answered: S_FALSE for AddError,
    // DISP_E_UNKNOWNNAME for SetStatusLine by name, E_NOTIMPL for Alert, and E_NOINTERFACE for
    // SetStatusLine through the interface.
    EXPECT_EQ(journal(), "Init 1\n"
                         "Events dispatch 1000 0x00000000\n"
                         "Events interface 2 0x00000000\n"
                         "Platform AddError dispatch 0x00000001 empty\n"
                         "Platform Confirm interface 0x00000000 true\n"
                         "Platform SetStatusLine dispatch 0x80020006 empty\n"
                         "Platform Alert interface 0x80004001 empty\n"
                         "Platform SetStatusLine interface 0x80004002 empty\n"
                         "Done\n");
    // The thread and the add-in gave back every reference to the connection.
    EXPECT_EQ(connection.references(), 0);
    initDone->Release();
    e->Release();
    object->Release();
}

} // namespace
