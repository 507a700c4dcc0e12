// The server by its file: class factories, each class's interface table, IDispatch from the
// embedded type library, object safety, aggregation and when the library may unload.
#include "AddInIE.h"
#include "ServerLibrary.h"

#include <objsafe.h>

#include <gtest/gtest.h>

#include <string>

namespace {

class ServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        ASSERT_NE(server.getClassObject, nullptr);
    }
    void TearDown() override { CoUninitialize(); }

    IClassFactory* factory(REFCLSID clsid)
    {
        IClassFactory* f = nullptr;
        // EXPECT rather than ASSERT lets the helper return null on failure; callers then assert on
        // that null.
        EXPECT_EQ(server.getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&f)), S_OK);
        return f;
    }

    template <class I>
    I* create(REFCLSID clsid, REFIID iid)
    {
        IClassFactory* f = factory(clsid);
        I* object = nullptr;
        if (f) {
            EXPECT_EQ(f->CreateInstance(nullptr, iid, reinterpret_cast<void**>(&object)), S_OK);
            // The factory is released at once. The created object keeps its own reference, which
            // the caller must release.
            f->Release();
        }
        return object;
    }

    ServerLibrary server;
};

TEST_F(ServerTest, UnknownClassIsNotAvailable)
{
    const CLSID other = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    // A non-null start value shows that the export clears the out pointer on failure instead of
    // leaving it as it was.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(server.getClassObject(other, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
}

TEST_F(ServerTest, EachClassAnswersItsOwnInterfaces)
{
    struct Row
    {
        const char* name;
        const CLSID* clsid;
        const IID* iid;
        bool answered;
    };
    // The service answers IAddInServiceExt but refuses the type library's IAddInServiceEx, and the
    // site refuses IObjectSafety. Each row's expected result therefore depends on the class, not
    // only on the interface.
    const Row rows[] = {
        {"service: its own table", &CLSID_AddInServiceEx, &IID_IAddInServiceExt, true},
        {"service: IDispatch", &CLSID_AddInServiceEx, &IID_IDispatch, true},
        {"service: IObjectSafety", &CLSID_AddInServiceEx, &IID_IObjectSafety, true},
        {"service: not the type library's IAddInServiceEx", &CLSID_AddInServiceEx, &IID_IAddInServiceEx, false},
        {"site: IAddInSite", &CLSID_AddInSite, &IID_IAddInSite, true},
        {"site: IDispatch", &CLSID_AddInSite, &IID_IDispatch, true},
        {"site: IInnerListener", &CLSID_AddInSite, &IID_IInnerListener, true},
        {"site: ISiteEx", &CLSID_AddInSite, &IID_ISiteEx, true},
        {"site: no object safety", &CLSID_AddInSite, &IID_IObjectSafety, false},
        {"native host: IAdapterNative", &CLSID_AdapterNative, &IID_IAdapterNative, true},
        {"native host: IAdapterDefBase", &CLSID_AdapterNative, &IID_IAdapterDefBase, true},
        {"native host: IComContext", &CLSID_AdapterNative, &IID_IComContext, true},
        {"native host: not IAdapterCOM", &CLSID_AdapterNative, &IID_IAdapterCOM, false},
        {"COM host: IAdapterCOM", &CLSID_AdapterCOM, &IID_IAdapterCOM, true},
        {"COM host: IAdapterDefBase", &CLSID_AdapterCOM, &IID_IAdapterDefBase, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        IUnknown* object = create<IUnknown>(*r.clsid, IID_IUnknown);
        ASSERT_NE(object, nullptr);
        IUnknown* found = nullptr;
        // Rows expecting E_NOINTERFACE leave found null, which skips the identity check.
        EXPECT_EQ(object->QueryInterface(*r.iid, reinterpret_cast<void**>(&found)), r.answered ? S_OK : E_NOINTERFACE);
        if (found) {
            IUnknown* identity = nullptr;
            // COM identity: asking any interface for IUnknown must return the pointer the object
            // was created as, or clients comparing pointers would see two objects.
            ASSERT_EQ(found->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
            EXPECT_EQ(identity, object) << "one identity for every interface";
            identity->Release();
            found->Release();
        }
        object->Release();
    }
}

TEST_F(ServerTest, ServiceIsSafeForUntrustedCallersAndData)
{
    IObjectSafety* safety = create<IObjectSafety>(CLSID_AddInServiceEx, IID_IObjectSafety);
    ASSERT_NE(safety, nullptr);
    DWORD supported = 0, enabled = 0;
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
    // 3 is the untrusted-caller bit (1) together with the untrusted-data bit (2) from objsafe.h.
    EXPECT_EQ(supported, 3u);
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 3, 3), S_OK);
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
    EXPECT_EQ(enabled, 3u);
    // 4 lies outside the supported mask of 3, so setting it must fail rather than be ignored.
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 4, 4), E_FAIL) << "an option it does not support";
    // Options are asked per interface, and IAddInServiceEx is not one the service answers.
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IAddInServiceEx, &supported, &enabled), E_NOINTERFACE);
    safety->Release();
}

TEST_F(ServerTest, DispatchAnswersFromTheTypeLibrary)
{
    struct Row
    {
        const CLSID* clsid;
        const wchar_t* name;
        HRESULT answer;
        DISPID id;
    };
    const Row rows[] = {
        {&CLSID_AddInServiceEx, L"init", S_OK, 1},
        {&CLSID_AddInServiceEx, L"SETLOCALE", S_OK, 5},
        {&CLSID_AddInServiceEx, L"makeTempDllPath", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN},
        {&CLSID_AddInSite, L"getInfo", S_OK, 9},
        {&CLSID_AddInSite, L"callback", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "member " << static_cast<const void*>(r.name));
        IDispatch* object = create<IDispatch>(*r.clsid, IID_IDispatch);
        ASSERT_NE(object, nullptr);
        LPOLESTR name = const_cast<LPOLESTR>(r.name);
        DISPID id = 0;
        // Names match regardless of case, so "SETLOCALE" finds id 5. An unknown name returns
        // DISP_E_UNKNOWNNAME and writes DISPID_UNKNOWN into id, which the next check reads.
        EXPECT_EQ(object->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id), r.answer);
        EXPECT_EQ(id, r.id);
        object->Release();
    }

    IDispatch* service = create<IDispatch>(CLSID_AddInServiceEx, IID_IDispatch);
    ASSERT_NE(service, nullptr);
    ITypeInfo* info = nullptr;
    // The dispatch is described by the type library's IAddInServiceEx, even though QueryInterface
    // refuses that IID.
    ASSERT_EQ(service->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info), S_OK);
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
    EXPECT_TRUE(IsEqualGUID(attributes->guid, IID_IAddInServiceEx));
    info->ReleaseTypeAttr(attributes);
    info->Release();

    // createInstance reaches the object's own method, whose answer comes back: a name no load
    // announced.
    VARIANT name;
    VariantInit(&name);
    name.vt = VT_BSTR;
    name.bstrVal = SysAllocString(L"Unknown.Class");
    // One positional argument and no named ones; the fields are rgvarg, rgdispidNamedArgs, cArgs
    // and cNamedArgs.
    DISPPARAMS params = {&name, nullptr, 1, 0};
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO exception = {};
    const HRESULT hr = service->Invoke(3, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, &exception, nullptr);
    // Either outcome passes: the error comes back directly, or wrapped as DISP_E_EXCEPTION with
    // the code in EXCEPINFO's scode.
    EXPECT_TRUE(hr == E_INVALIDARG || (hr == DISP_E_EXCEPTION && exception.scode == E_INVALIDARG)) << std::hex << hr;
    VariantClear(&name);
    VariantClear(&result);
    // SysFreeString accepts null, so these fields can be freed whether or not Invoke filled them.
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    service->Release();
}

// An outer object that hands out the inner object's interfaces and counts its own references.
class Outer : public IUnknown
{
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (IsEqualIID(iid, IID_IUnknown)) {
            *out = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        // Every other interface comes from the inner object, whose pointers then send their
        // counting and IUnknown queries back to this outer object.
        return inner ? inner->QueryInterface(iid, out) : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }

    IUnknown* inner = nullptr;
    // Starts at one for the stack object itself. Release never frees it, so counts can be compared
    // as plain numbers.
    ULONG refs = 1;
};

TEST_F(ServerTest, ClassesAggregateUnderAnOuterObject)
{
    IClassFactory* f = factory(CLSID_AddInSite);
    ASSERT_NE(f, nullptr);
    Outer outer;
    void* refused = nullptr;
    // Under an outer object, the inner object must be created as IUnknown; asking for IDispatch
    // has to be refused.
    EXPECT_EQ(f->CreateInstance(&outer, IID_IDispatch, &refused), CLASS_E_NOAGGREGATION);
    ASSERT_EQ(f->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)), S_OK);
    f->Release();
    // Creating the inner unknown must not AddRef the outer object, or each would keep the other
    // alive.
    EXPECT_EQ(outer.refs, 1u) << "the inner unknown counts only itself";

    IDispatch* dispatch = nullptr;
    ASSERT_EQ(outer.QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
    // The IDispatch handed out counts on the outer object: refs goes from 1 to 2, and back to 1
    // after dispatch->Release.
    EXPECT_EQ(outer.refs, 2u) << "the inner object's interfaces count the outer object";
    IUnknown* identity = nullptr;
    ASSERT_EQ(dispatch->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, &outer);
    identity->Release();
    dispatch->Release();
    EXPECT_EQ(outer.refs, 1u);

    // The live inner object keeps the library loaded, while the factory released above no longer
    // does. Releasing the inner unknown, its only reference, lets the library unload.
    EXPECT_EQ(server.canUnloadNow(), S_FALSE);
    outer.inner->Release();
    EXPECT_EQ(server.canUnloadNow(), S_OK);
}

TEST_F(ServerTest, UnloadsOnlyWhenNoObjectFactoryOrLockLives)
{
    EXPECT_EQ(server.canUnloadNow(), S_OK);
    IClassFactory* f = factory(CLSID_AddInServiceEx);
    ASSERT_NE(f, nullptr);
    // A factory that is still held counts like a live object.
    EXPECT_EQ(server.canUnloadNow(), S_FALSE) << "a factory handed out";
    IUnknown* object = nullptr;
    ASSERT_EQ(f->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)), S_OK);
    EXPECT_EQ(f->LockServer(TRUE), S_OK);
    f->Release();
    EXPECT_EQ(server.canUnloadNow(), S_FALSE) << "an object and a lock";
    object->Release();
    // The lock outlives both the object and the factory that took it, so a fresh factory is needed
    // to call LockServer(FALSE).
    EXPECT_EQ(server.canUnloadNow(), S_FALSE) << "a lock";
    f = factory(CLSID_AddInServiceEx);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->LockServer(FALSE), S_OK);
    f->Release();
    // Only once the lock is dropped and the second factory released does nothing keep the library
    // loaded.
    EXPECT_EQ(server.canUnloadNow(), S_OK);
}

TEST_F(ServerTest, CarriesItsResources)
{
    wchar_t name[64] = {};
    // LoadStringW returns the number of characters copied without the null: "AddInIE" is 7.
    EXPECT_EQ(LoadStringW(server.module, 100, name, 64), 7);
    EXPECT_EQ(std::wstring(name), L"AddInIE");

    const struct
    {
        const wchar_t* type;
        int id;
        const char* holds;
    } resources[] = {
        {L"TYPELIB", 1, "MSFT"},
        {L"REGISTRY", 101, "NoRemove AppID"},
        {L"REGISTRY", 105, "InprocServer32 = s '%MODULE%'"},
        {MAKEINTRESOURCEW(24), 2, "level=\"asInvoker\" uiAccess=\"false\""},
    };
    // Each resource's raw bytes must contain the given text. The type library begins with its MSFT
    // signature, and type 24 is RT_MANIFEST.
    for (const auto& r : resources) {
        SCOPED_TRACE(r.holds);
        HRSRC found = FindResourceW(server.module, MAKEINTRESOURCEW(r.id), r.type);
        ASSERT_NE(found, nullptr);
        const char* bytes = static_cast<const char*>(LockResource(LoadResource(server.module, found)));
        // Resources need not end in a null, so the content is taken by its size.
        const std::string content(bytes, SizeofResource(server.module, found));
        EXPECT_NE(content.find(r.holds), std::string::npos);
    }

    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(server.module, path, MAX_PATH);
    DWORD ignored = 0;
    // GetFileVersionInfoSizeW returns 0 on failure, which leaves the buffer empty for the next
    // check to catch.
    std::string version(GetFileVersionInfoSizeW(path, &ignored), '\0');
    ASSERT_FALSE(version.empty());
    ASSERT_TRUE(GetFileVersionInfoW(path, 0, static_cast<DWORD>(version.size()), &version[0]));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT size = 0;
    ASSERT_TRUE(VerQueryValueW(&version[0], L"\\", reinterpret_cast<void**>(&fixed), &size));
    // MAKELONG puts its first argument in the low word, so these two values read as version
    // 10.6.2.1.
    EXPECT_EQ(fixed->dwFileVersionMS, static_cast<DWORD>(MAKELONG(6, 10)));
    EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(MAKELONG(1, 2)));
    void* value = nullptr;
    // 040904B0 selects the US English, Unicode string table. OLESelfRegister only has to exist.
    EXPECT_TRUE(VerQueryValueW(&version[0], L"\\StringFileInfo\\040904B0\\OLESelfRegister", &value, &size))
        << "marks the file as self-registering";
    ASSERT_TRUE(VerQueryValueW(&version[0], L"\\StringFileInfo\\040904B0\\OriginalFilename", &value, &size));
    EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(value)), L"KestruneIE64.dll");
}

} // namespace
