// Plays the browser in front of the registered adapter: an apartment thread with its message
// loop and a page listener, while other threads play the component. Exact threads and order of
// what the cross-thread queue delivers, and what the add-in service's operations without
// dispatch identifiers answer.
#include "AddInIE.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Generous for a loaded machine: the queue drains every 10 ms while the thread pumps.
const DWORD kDeadlineMs = 30000;

// Pumps the browser thread's messages until done() or the deadline.
bool pumpUntil(const std::function<bool()>& done)
{
    const ULONGLONG end = GetTickCount64() + kDeadlineMs;
    while (!done()) {
        const ULONGLONG now = GetTickCount64();
        if (now >= end)
            return false;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
    return true;
}

void pumpFor(DWORD ms)
{
    const ULONGLONG end = GetTickCount64() + ms;
    pumpUntil([end] { return GetTickCount64() >= end; });
}

BSTR text(const std::wstring& s)
{
    return SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
}

// The page's listener: records each call with the thread it came on.
class Listener : public IDispatch
{
public:
    struct Call
    {
        std::wstring method;
        std::vector<std::wstring> args;
        DWORD thread;
    };

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch)) {
            *out = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetTypeInfoCount(UINT* count) override
    {
        *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* ids) override
    {
        for (std::size_t i = 0; i < kMethods.size(); ++i) {
            if (kMethods[i] == names[0]) {
                ids[0] = static_cast<DISPID>(i + 1);
                return S_OK;
            }
        }
        ids[0] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                        UINT*) override
    {
        Call call{kMethods.at(static_cast<std::size_t>(id - 1)), {}, GetCurrentThreadId()};
        for (UINT i = params->cArgs; i-- > 0;) {
            VARIANT v;
            VariantInit(&v);
            VariantChangeType(&v, &params->rgvarg[i], 0, VT_BSTR);
            call.args.push_back(V_VT(&v) == VT_BSTR && V_BSTR(&v) ? V_BSTR(&v) : L"");
            VariantClear(&v);
        }
        calls.push_back(call);
        ++depth;
        deepest = std::max(deepest, depth);
        if (onCall)
            onCall(calls.back());
        --depth;
        if (result && call.method == L"readValue") {
            V_VT(result) = VT_BSTR;
            V_BSTR(result) = SysAllocString(L"read");
        }
        return S_OK;
    }

    std::size_t count(const std::wstring& method) const
    {
        std::size_t n = 0;
        for (const Call& c : calls)
            n += c.method == method;
        return n;
    }

    const std::vector<std::wstring> kMethods{L"externalEvent", L"addError", L"setStatusLine", L"resetStatusLine",
                                             L"readValue", L"writeValue", L"registerProfileAs"};
    std::vector<Call> calls;
    std::function<void(const Call&)> onCall;
    int depth = 0;
    int deepest = 0;
    ULONG refs = 1;
};

template <class I>
I* create(const wchar_t* progId, REFIID iid)
{
    CLSID clsid;
    I* object = nullptr;
    if (SUCCEEDED(CLSIDFromProgID(progId, &clsid)))
        CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, reinterpret_cast<void**>(&object));
    return object;
}

class BrowserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        // The service's timer drains the queue on this thread.
        service = create<IAddInServiceExt>(L"KestruneIE64.AddInServiceEx", IID_IAddInServiceExt);
        ASSERT_NE(service, nullptr);
        ASSERT_EQ(service->init(&listener), S_OK);
        ISiteEx* ex = create<ISiteEx>(L"KestruneIE64.AddInSite", IID_ISiteEx);
        ASSERT_NE(ex, nullptr);
        ASSERT_EQ(ex->setListener(&listener), S_OK);
        ASSERT_EQ(ex->QueryInterface(IID_IInnerListener, reinterpret_cast<void**>(&site)), S_OK);
        ex->Release();
    }
    void TearDown() override
    {
        if (site)
            site->Release();
        if (service)
            service->Release();
        // Whatever is still queued reaches its site and lets it go.
        pumpFor(50);
        EXPECT_EQ(canUnloadNow(), S_OK) << "an object of the adapter outlived every reference";
        EXPECT_EQ(listener.refs, 1u) << "a reference to the page's listener was kept";
        CoUninitialize();
    }

    static HRESULT canUnloadNow()
    {
        HMODULE adapter = GetModuleHandleW(L"KestruneIE64.dll");
        auto entry = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
            reinterpret_cast<void (*)()>(GetProcAddress(adapter, "DllCanUnloadNow")));
        return entry ? entry() : E_FAIL;
    }

    // Plays a component thread that reports events 0, 1, ... n-1.
    void pushEvents(int from, int n)
    {
        std::thread component([this, from, n] {
            for (int i = from; i < from + n; ++i)
                EXPECT_EQ(site->ExternalEvent(text(L"Fake"), text(L"Event"), text(std::to_wstring(i))), S_OK);
        });
        component.join();
    }

    Listener listener;
    IAddInServiceExt* service = nullptr;
    IInnerListener* site = nullptr;
};

TEST_F(BrowserTest, CallsFromAComponentThreadReachTheListenerOnTheBrowserThreadInOrderOnce)
{
    std::thread component([this] {
        for (int i = 0; i < 300; ++i)
            site->ExternalEvent(text(L"Fake"), text(L"Event"), text(std::to_wstring(i)));
        site->AddError(1003, text(L"Fake"), text(L"broken"), 7);
        site->SetStatusLine(text(L"busy"));
        site->ResetStatusLine();
    });
    component.join();
    ASSERT_TRUE(pumpUntil([this] { return listener.calls.size() >= 303; })) << listener.calls.size();
    pumpFor(100);
    ASSERT_EQ(listener.calls.size(), 303u);
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(listener.calls[i].method, L"externalEvent");
        EXPECT_EQ(listener.calls[i].args, (std::vector<std::wstring>{L"Fake", L"Event", std::to_wstring(i)}));
    }
    EXPECT_EQ(listener.calls[300].args, (std::vector<std::wstring>{L"1003", L"Fake", L"broken", L"7"}));
    EXPECT_EQ(listener.calls[301].method, L"setStatusLine");
    EXPECT_EQ(listener.calls[302].method, L"resetStatusLine");
    for (const Listener::Call& c : listener.calls)
        EXPECT_EQ(c.thread, GetCurrentThreadId());
}

TEST_F(BrowserTest, OnTheBrowserThreadCallsReachTheListenerAtOnce)
{
    EXPECT_EQ(site->ExternalEvent(text(L"Fake"), text(L"Event"), text(L"now")), S_OK);
    ASSERT_EQ(listener.calls.size(), 1u);
    VARIANT value;
    VariantInit(&value);
    EXPECT_EQ(site->Read(L"key", &value, nullptr, nullptr), S_OK);
    EXPECT_EQ(std::wstring(V_VT(&value) == VT_BSTR ? V_BSTR(&value) : L""), L"read");
    VariantClear(&value);
    EXPECT_EQ(site->RegisterProfileAs(L"profile"), S_OK);
    EXPECT_EQ(listener.count(L"registerProfileAs"), 1u);
}

TEST_F(BrowserTest, WhatNeedsThePagesAnswerFailsFromAnotherThread)
{
    std::thread component([this] {
        VARIANT value;
        VariantInit(&value);
        EXPECT_EQ(site->Read(L"key", &value, nullptr, nullptr), E_FAIL);
        EXPECT_EQ(site->Write(L"key", &value), E_FAIL);
        EXPECT_EQ(site->RegisterProfileAs(L"profile"), E_FAIL);
    });
    component.join();
    pumpFor(50);
    EXPECT_TRUE(listener.calls.empty());
}

TEST_F(BrowserTest, APushReturnsWhileTheListenerIsBusy)
{
    HANDLE pushed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread second;
    bool waited = false;
    listener.onCall = [&](const Listener::Call& call) {
        if (call.args.at(2) != L"0")
            return;
        // The page is busy in this call; a component thread must not wait for it.
        second = std::thread([&] {
            site->ExternalEvent(text(L"Fake"), text(L"Event"), text(L"1"));
            SetEvent(pushed);
        });
        waited = WaitForSingleObject(pushed, kDeadlineMs) == WAIT_OBJECT_0;
    };
    pushEvents(0, 1);
    ASSERT_TRUE(pumpUntil([this] { return listener.calls.size() >= 2; }));
    second.join();
    CloseHandle(pushed);
    EXPECT_TRUE(waited);
    EXPECT_EQ(listener.calls[1].args.at(2), L"1");
}

TEST_F(BrowserTest, AListenerThatPumpsGetsNoNestedDeliveryAndTwoServicesDeliverOnce)
{
    IAddInServiceExt* other = create<IAddInServiceExt>(L"KestruneIE64.AddInServiceEx", IID_IAddInServiceExt);
    ASSERT_NE(other, nullptr);
    listener.onCall = [](const Listener::Call& call) {
        // As a message box would.
        if (call.args.at(2) == L"0")
            pumpFor(100);
    };
    pushEvents(0, 50);
    ASSERT_TRUE(pumpUntil([this] { return listener.calls.size() >= 50; }));
    pumpFor(100);
    EXPECT_EQ(listener.calls.size(), 50u);
    EXPECT_EQ(listener.deepest, 1);
    for (std::size_t i = 0; i < listener.calls.size(); ++i)
        EXPECT_EQ(listener.calls[i].args.at(2), std::to_wstring(i));
    other->Release();
}

TEST_F(BrowserTest, ARecordKeepsAReleasedSiteUntilItsCallIsMade)
{
    pushEvents(0, 20);
    // The page lets the site go before the queue drains: the records still hold it.
    site->Release();
    site = nullptr;
    ASSERT_TRUE(pumpUntil([this] { return listener.calls.size() >= 20; }));
    EXPECT_EQ(listener.calls.back().args.at(2), L"19");
}

TEST_F(BrowserTest, TempDllPathIsANewNameWithoutFolderAndLeavesNoFile)
{
    BSTR path = nullptr;
    ASSERT_EQ(service->makeTempDllPath(&path), S_OK);
    const std::wstring name(path);
    SysFreeString(path);
    ASSERT_GT(name.size(), 7u);
    EXPECT_EQ(name.substr(0, 3), L"QZW");
    EXPECT_EQ(name.substr(name.size() - 4), L".dll");
    EXPECT_EQ(name.find_first_not_of(L"0123456789ABCDEFabcdef", 3), name.size() - 4) << std::string(name.begin(), name.end());
    wchar_t folder[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, folder);
    const std::wstring stem = name.substr(0, name.size() - 4);
    for (const wchar_t* extension : {L".tmp", L".dll"})
        EXPECT_EQ(GetFileAttributesW((std::wstring(folder) + stem + extension).c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(service->reserved(nullptr), E_NOTIMPL);
}

// The dialogs' most-recent lists: one value per letter, MRUList the letters, newest first.
TEST_F(BrowserTest, MruPathIsTheNewestExistingEntryNamingTheFile)
{
    wchar_t folder[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, folder);
    const std::wstring existing = std::wstring(folder) + L"kestrune-mru-scan.xyz";
    HANDLE file = CreateFileW(existing.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    const std::wstring key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ComDlg32\\OpenSaveMRU\\xyz";
    HKEY mru = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &mru, nullptr),
              ERROR_SUCCESS);
    auto set = [mru](const wchar_t* name, const std::wstring& value) {
        RegSetValueExW(mru, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    };
    // Newest first: a, a missing file of that name, then b, the existing one.
    set(L"a", std::wstring(folder) + L"gone\\kestrune-mru-scan.xyz");
    set(L"b", existing);
    set(L"c", std::wstring(folder) + L"other.xyz");
    set(L"MRUList", L"cab");
    RegCloseKey(mru);

    struct Row
    {
        const wchar_t* file;
        HRESULT answer;
        std::wstring path;
    };
    const Row rows[] = {
        {L"kestrune-mru-scan.xyz", S_OK, existing},
        {L"unknown.xyz", HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), L""},
        // No list at all: RegRead's own failure.
        {L"nothing.none", E_FAIL, L""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.file, r.file + wcslen(r.file)));
        BSTR name = SysAllocString(r.file);
        BSTR path = nullptr;
        const HRESULT hr = service->findMruPath(name, &path);
        SysFreeString(name);
        if (r.answer == E_FAIL)
            EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
        else
            EXPECT_EQ(hr, r.answer) << std::hex << hr;
        EXPECT_EQ(std::wstring(path ? path : L""), r.path);
        SysFreeString(path);
    }
    RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
    DeleteFileW(existing.c_str());
}

} // namespace
