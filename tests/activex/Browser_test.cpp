// Plays the browser in front of the registered adapter: an apartment thread with its message
// loop and a page listener, while other threads play the component or a second tab. Exact
// threads and order of what the cross-thread queue delivers, the sites' lifetime, and what the
// add-in service's operations without dispatch identifiers answer.
#include "AddInIE.h"
#include "ComAddIn.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <utility>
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
        auto answer = answers.find(call.method);
        if (result && answer != answers.end())
            VariantCopy(result, &answer->second);
        return S_OK;
    }

    std::size_t count(const std::wstring& method) const
    {
        std::size_t n = 0;
        for (const Call& c : calls)
            n += c.method == method;
        return n;
    }

    void answer(const std::wstring& method, VARIANT value)
    {
        VariantClear(&answers[method]);
        answers[method] = value;
    }
    void answer(const std::wstring& method, const wchar_t* value)
    {
        VARIANT v;
        V_VT(&v) = VT_BSTR;
        V_BSTR(&v) = SysAllocString(value);
        answer(method, v);
    }
    Listener() { answer(L"readValue", L"read"); }
    ~Listener()
    {
        for (auto& a : answers)
            VariantClear(&a.second);
    }

    const std::vector<std::wstring> kMethods{L"externalEvent", L"addError",         L"setStatusLine",
                                             L"resetStatusLine", L"readValue",     L"writeValue",
                                             L"registerProfileAs", L"messageBox", L"queryBox",
                                             L"getUserAgent",   L"getVersion"};
    std::map<std::wstring, VARIANT> answers;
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

template <class I>
I* query(IUnknown* object, REFIID iid)
{
    I* found = nullptr;
    if (!object || FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(&found))))
        return nullptr;
    return found;
}

// The fake component beside the registered adapter, the only file a site loads.
std::wstring componentPath()
{
    wchar_t adapter[MAX_PATH + 1] = {};
    GetModuleFileNameW(GetModuleHandleW(L"KestruneIE64.dll"), adapter, MAX_PATH);
    std::wstring path(adapter);
    return path.substr(0, path.find_last_of(L'\\') + 1) + KESTRUNE_COMPONENT_FILE;
}

// A site on this thread, set up as the service sets it up and connected to the fake component.
IAddInSite* connectedSite(IDispatch* listener)
{
    IAddInSite* site = create<IAddInSite>(L"KestruneIE64.AddInSite", IID_IAddInSite);
    ISiteEx* ex = query<ISiteEx>(site, IID_ISiteEx);
    if (!ex) {
        if (site)
            site->Release();
        return nullptr;
    }
    ex->setListener(listener);
    ex->Release();
    BSTR name = SysAllocString(L"Fake");
    BSTR file = SysAllocString(componentPath().c_str());
    const HRESULT hr = site->initialize(name, 0, 2, file);
    SysFreeString(name);
    SysFreeString(file);
    if (FAILED(hr)) {
        site->Release();
        return nullptr;
    }
    return site;
}

std::wstring variantText(VARIANT& v)
{
    return V_VT(&v) == VT_BSTR && V_BSTR(&v) ? std::wstring(V_BSTR(&v), SysStringLen(V_BSTR(&v))) : L"#" + std::to_wstring(V_VT(&v));
}

// A tab's page on the calling thread: its add-in service and a site, both with the listener.
struct Tab
{
    explicit Tab(IDispatch* listener)
    {
        service = create<IAddInServiceExt>(L"KestruneIE64.AddInServiceEx", IID_IAddInServiceExt);
        ISiteEx* ex = create<ISiteEx>(L"KestruneIE64.AddInSite", IID_ISiteEx);
        if (service && ex) {
            service->init(listener);
            ex->setListener(listener);
            site = query<IInnerListener>(ex, IID_IInnerListener);
        }
        if (ex)
            ex->Release();
    }

    // The page lets go.
    void close()
    {
        if (site)
            site->Release();
        if (service)
            service->Release();
        site = nullptr;
        service = nullptr;
    }

    IAddInServiceExt* service = nullptr;
    IInnerListener* site = nullptr;
};

// A thread of its own apartment running body: a second tab of the browser.
std::thread apartmentThread(std::function<void()> body)
{
    return std::thread([body] {
        if (FAILED(CoInitialize(nullptr))) {
            ADD_FAILURE() << "no apartment";
            return;
        }
        body();
        CoUninitialize();
    });
}

// Arrays a page may pass as a call's arguments: 1 and "a"; two decimals that, read as VARIANTs,
// are texts at a wild address; and the 2 x 2 matrix {11, 12; 21, 22}.
SAFEARRAY* argumentArray()
{
    SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, 2);
    VARIANT* data = nullptr;
    SafeArrayAccessData(array, reinterpret_cast<void**>(&data));
    V_VT(&data[0]) = VT_I4;
    V_I4(&data[0]) = 1;
    V_VT(&data[1]) = VT_BSTR;
    V_BSTR(&data[1]) = SysAllocString(L"a");
    SafeArrayUnaccessData(array);
    return array;
}

SAFEARRAY* decimalArray()
{
    SAFEARRAY* array = SafeArrayCreateVector(VT_DECIMAL, 0, 2);
    DECIMAL* data = nullptr;
    SafeArrayAccessData(array, reinterpret_cast<void**>(&data));
    for (int i = 0; i < 2; ++i) {
        data[i].wReserved = VT_BSTR;
        data[i].Lo64 = 0x10;
    }
    SafeArrayUnaccessData(array);
    return array;
}

SAFEARRAY* variantMatrix()
{
    SAFEARRAYBOUND square[2] = {{2, 0}, {2, 0}};
    SAFEARRAY* array = SafeArrayCreate(VT_VARIANT, 2, square);
    for (LONG row = 0; row < 2; ++row) {
        for (LONG column = 0; column < 2; ++column) {
            LONG at[2] = {row, column};
            VARIANT v;
            V_VT(&v) = VT_I4;
            V_I4(&v) = (row + 1) * 10 + column + 1;
            SafeArrayPutElement(array, at, &v);
        }
    }
    return array;
}

class BrowserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // S_FALSE once a COM add-in's host has initialised this apartment again.
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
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

TEST_F(BrowserTest, AListenerThatPumpsGetsNoNestedDelivery)
{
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
}

// Two tabs of one browser process: two apartment threads, each with its service and site. A
// component thread reports to both; each site's records reach its page on its own thread only,
// even while the other thread's timer runs and this one does not pump.
TEST_F(BrowserTest, EachRecordIsMadeOnTheThreadOfItsSite)
{
    Listener other;
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE otherDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> stop{false};
    IInnerListener* otherSite = nullptr;
    DWORD otherThread = 0;
    std::thread tab = apartmentThread([&] {
        otherThread = GetCurrentThreadId();
        Tab page(&other);
        otherSite = page.site;
        other.onCall = [&](const Listener::Call&) {
            if (other.calls.size() == 20)
                SetEvent(otherDone);
        };
        SetEvent(ready);
        pumpUntil([&] { return stop.load(); });
        page.close();
        pumpFor(50);
    });
    if (WaitForSingleObject(ready, kDeadlineMs) != WAIT_OBJECT_0 || !otherSite) {
        stop = true;
        tab.join();
        FAIL() << "the other tab has no site";
    }
    std::thread component([&] {
        for (int i = 0; i < 20; ++i)
            site->ExternalEvent(text(L"Fake"), text(L"Event"), text(L"this " + std::to_wstring(i)));
        for (int i = 0; i < 20; ++i)
            otherSite->ExternalEvent(text(L"Fake"), text(L"Event"), text(L"other " + std::to_wstring(i)));
    });
    component.join();
    // This thread does not pump meanwhile: only the other tab's timer runs.
    EXPECT_EQ(WaitForSingleObject(otherDone, kDeadlineMs), WAIT_OBJECT_0);
    Sleep(100);
    EXPECT_TRUE(listener.calls.empty()) << "delivered on the other tab's thread";
    EXPECT_TRUE(pumpUntil([this] { return listener.calls.size() >= 20; }));
    stop = true;
    tab.join();
    CloseHandle(ready);
    CloseHandle(otherDone);
    ASSERT_EQ(listener.calls.size(), 20u);
    ASSERT_EQ(other.calls.size(), 20u);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(listener.calls[i].args.at(2), L"this " + std::to_wstring(i));
        EXPECT_EQ(listener.calls[i].thread, GetCurrentThreadId());
        EXPECT_EQ(other.calls[i].args.at(2), L"other " + std::to_wstring(i));
        EXPECT_EQ(other.calls[i].thread, otherThread);
    }
}

// A tab's thread ends while its page still holds a service and a site, whose component goes on
// reporting; the system gives the ended thread's id to a later thread. That thread's own service
// and site get their records there, and the ended thread's records never reach it.
TEST_F(BrowserTest, AThreadWithTheIdOfAnEndedOneGetsItsOwnRecordsOnly)
{
    Listener ended, later;
    Tab* endedTab = nullptr;
    DWORD endedId = 0;
    // The thread ends with its page's objects still held.
    apartmentThread([&] {
        endedId = GetCurrentThreadId();
        endedTab = new Tab(&ended);
    }).join();
    if (!endedTab->site) {
        endedTab->close();
        delete endedTab;
        FAIL() << "the ended tab has no site";
    }
    std::thread([&] {
        for (int i = 0; i < 5; ++i)
            endedTab->site->ExternalEvent(text(L"Fake"), text(L"Event"), text(L"ended " + std::to_wstring(i)));
    }).join();

    // Threads come and go, a batch at a time, until one has the ended thread's id (wine hands out
    // an ended thread's id again after a few hundred others); that one plays the later tab.
    auto laterTab = [&] {
        if (FAILED(CoInitialize(nullptr))) {
            ADD_FAILURE() << "no apartment";
            return;
        }
        Tab page(&later);
        if (page.site) {
            IInnerListener* inner = page.site;
            std::thread([inner] {
                for (int i = 0; i < 20; ++i)
                    inner->ExternalEvent(text(L"Fake"), text(L"Event"), text(L"later " + std::to_wstring(i)));
            }).join();
            EXPECT_TRUE(pumpUntil([&] { return later.calls.size() >= 20; })) << later.calls.size() << " of 20";
            pumpFor(100);
        } else {
            ADD_FAILURE() << "no service or site on the later thread";
        }
        page.close();
        CoUninitialize();
    };
    std::atomic<bool> reused{false};
    const ULONGLONG end = GetTickCount64() + 4 * kDeadlineMs;
    while (!reused && GetTickCount64() < end) {
        std::vector<std::thread> batch;
        for (int i = 0; i < 32; ++i) {
            batch.emplace_back([&] {
                if (GetCurrentThreadId() == endedId && !reused.exchange(true))
                    laterTab();
            });
        }
        for (std::thread& t : batch)
            t.join();
    }
    endedTab->close();
    delete endedTab;
    ASSERT_TRUE(reused) << "no later thread had the ended thread's id";
    ASSERT_EQ(later.calls.size(), 20u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(later.calls[i].args.at(2), L"later " + std::to_wstring(i));
    EXPECT_TRUE(ended.calls.empty()) << "the ended thread's records were made on another thread";
}

// A page may create and initialise a site where no add-in service runs: the site's own timer
// delivers there.
TEST_F(BrowserTest, ASiteOnAThreadWithoutServiceGetsItsRecordsThere)
{
    Listener alone;
    DWORD thread = 0;
    apartmentThread([&] {
        thread = GetCurrentThreadId();
        IAddInSite* page = connectedSite(&alone);
        ASSERT_NE(page, nullptr);
        IInnerListener* inner = query<IInnerListener>(page, IID_IInnerListener);
        std::thread component([inner] {
            for (int i = 0; i < 5; ++i)
                inner->ExternalEvent(text(L"Fake"), text(L"Event"), text(std::to_wstring(i)));
        });
        component.join();
        EXPECT_TRUE(pumpUntil([&] { return alone.calls.size() >= 5; }));
        inner->Release();
        page->Release();
    }).join();
    ASSERT_EQ(alone.calls.size(), 5u);
    for (const Listener::Call& c : alone.calls)
        EXPECT_EQ(c.thread, thread);
    EXPECT_EQ(alone.refs, 1u);
}

// Records never hold their site: a site the page lets go is freed at once and its waiting
// records are dropped.
TEST_F(BrowserTest, RecordsOfAReleasedSiteAreDropped)
{
    pushEvents(0, 20);
    const ULONG held = listener.refs;
    site->Release();
    site = nullptr;
    EXPECT_EQ(listener.refs, held - 1) << "the site outlived the page's last reference";
    pumpFor(100);
    EXPECT_TRUE(listener.calls.empty());
}

// The page's last reference ends the component on the site's thread: Done and DestroyObject
// run and the component's library is freed, with no `done` from the page.
TEST_F(BrowserTest, ReleasingTheLastReferenceEndsTheComponent)
{
    wchar_t folder[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, folder);
    const std::wstring journal = std::wstring(folder) + L"kestrune-browser-journal.txt";
    DeleteFileW(journal.c_str());
    SetEnvironmentVariableW(L"FAKE_JOURNAL", journal.c_str());
    IAddInSite* page = connectedSite(&listener);
    ASSERT_NE(page, nullptr);
    const std::wstring file = KESTRUNE_COMPONENT_FILE;
    EXPECT_NE(GetModuleHandleW(file.c_str()), nullptr);
    page->Release();
    SetEnvironmentVariableW(L"FAKE_JOURNAL", nullptr);
    EXPECT_EQ(GetModuleHandleW(file.c_str()), nullptr) << "the component's library stays loaded";
    std::ifstream in(journal.c_str());
    const std::string lines((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    DeleteFileW(journal.c_str());
    EXPECT_NE(lines.find("DestroyObject"), std::string::npos) << lines;
}

// The page's listener is called on the site's thread only. Elsewhere the message boxes fail as
// the other immediate operations do, and the platform texts are those the page last gave on
// the site's thread (empty before, and for an answer that is no text).
TEST_F(BrowserTest, OffItsThreadTheSiteNeverCallsThePage)
{
    ISiteEx* ex = query<ISiteEx>(site, IID_ISiteEx);
    ASSERT_NE(ex, nullptr);
    struct Texts
    {
        std::wstring agent, version;
        HRESULT box = S_OK, query = S_OK;
    };
    auto ask = [ex](Texts& t) {
        VARIANT agent;
        VariantInit(&agent);
        EXPECT_EQ(ex->getUserAgent(&agent), S_OK);
        t.agent = variantText(agent);
        VariantClear(&agent);
        BSTR version = nullptr;
        EXPECT_EQ(ex->getVersion(&version), S_OK);
        t.version = version ? version : L"(null)";
        SysFreeString(version);
        t.box = ex->messageBox(L"hello");
        VARIANT answer;
        VariantInit(&answer);
        t.query = ex->queryBox(L"sure?", &answer);
        VariantClear(&answer);
    };
    auto offThread = [&ask] {
        Texts t;
        std::thread component([&] { ask(t); });
        component.join();
        return t;
    };

    const Texts before = offThread();
    EXPECT_EQ(before.agent, L"");
    EXPECT_EQ(before.version, L"");
    EXPECT_EQ(before.box, E_FAIL);
    EXPECT_EQ(before.query, E_FAIL);
    EXPECT_TRUE(listener.calls.empty());

    listener.answer(L"getUserAgent", L"Agent/1");
    listener.answer(L"getVersion", L"11.0");
    Texts on;
    ask(on);
    EXPECT_EQ(on.agent, L"Agent/1");
    EXPECT_EQ(on.version, L"11.0");
    EXPECT_EQ(on.box, S_OK);
    const Texts after = offThread();
    EXPECT_EQ(after.agent, L"Agent/1");
    EXPECT_EQ(after.version, L"11.0");
    EXPECT_EQ(after.box, E_FAIL);
    EXPECT_EQ(after.query, E_FAIL);

    VARIANT number;
    V_VT(&number) = VT_I4;
    V_I4(&number) = 7;
    listener.answer(L"getUserAgent", number);
    ask(on);
    EXPECT_EQ(offThread().agent, L"") << "an answer that is no text";

    for (const Listener::Call& c : listener.calls)
        EXPECT_EQ(c.thread, GetCurrentThreadId()) << std::string(c.method.begin(), c.method.end());
    ex->Release();
}

// A COM add-in may keep the platform record and its texts and read them on a thread of its own
// while the page's answers change on the browser thread: every record handed out keeps its
// texts until the host ends.
TEST_F(BrowserTest, TheComHostsPlatformRecordsKeepTheirTexts)
{
    IAdapterDefBase* host = create<IAdapterDefBase>(L"KestruneIE64.AdapterCOM", IID_IAdapterDefBase);
    ASSERT_NE(host, nullptr);
    ASSERT_EQ(host->initialize(site), S_OK);
    IPlatformInfo* platform = query<IPlatformInfo>(host, comaddin::IID_IPlatformInfo);
    ASSERT_NE(platform, nullptr);
    struct Texts
    {
        std::wstring version, agent;
        LONG type;
        bool operator==(const Texts& o) const { return version == o.version && agent == o.agent && type == o.type; }
    };
    auto textsOf = [](const comaddin::AppInfo* info) {
        auto textOf = [](BSTR b) { return b ? std::wstring(b, SysStringLen(b)) : std::wstring(L"(null)"); };
        return Texts{textOf(info->AppVersion), textOf(info->UserAgentInformation), info->Application};
    };
    // Of one length, as a freed text's memory would be taken again for the next.
    const std::wstring agents[] = {L"Mozilla/5.0 (Windows NT 10.0; Trident/7.0; rv:11.0) like Gecko one",
                                   L"Mozilla/5.0 (Windows NT 10.0; Trident/7.0; rv:11.0) like Gecko two",
                                   L"Mozilla/5.0 (Windows NT 10.0; Trident/7.0; rv:11.0) like Gecko six"};
    const std::wstring versions[] = {L"11.0.19041.1 one", L"11.0.19041.1 two"};
    auto answer = [&](int i) {
        listener.answer(L"getUserAgent", agents[i % 3].c_str());
        listener.answer(L"getVersion", versions[i % 2].c_str());
    };

    answer(0);
    comaddin::AppInfo* first = nullptr;
    ASSERT_EQ(platform->GetPlatformInfo(&first), S_OK);
    ASSERT_NE(first, nullptr);
    const Texts firstTexts = textsOf(first);
    EXPECT_TRUE(firstTexts == (Texts{versions[0], agents[0], -1}));
    answer(1);
    comaddin::AppInfo* second = nullptr;
    ASSERT_EQ(platform->GetPlatformInfo(&second), S_OK);
    EXPECT_TRUE(textsOf(second) == (Texts{versions[1], agents[1], -1}));
    EXPECT_TRUE(textsOf(first) == firstTexts) << "the record handed out first changed";

    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    long changed = 0;
    std::thread component([&] {
        std::vector<std::pair<comaddin::AppInfo*, Texts>> kept;
        while (!stop) {
            comaddin::AppInfo* info = nullptr;
            if (SUCCEEDED(platform->GetPlatformInfo(&info)) && info) {
                bool known = false;
                for (const auto& k : kept)
                    known = known || k.first == info;
                if (!known && kept.size() < 64)
                    kept.push_back({info, textsOf(info)});
            }
            for (const auto& k : kept)
                changed += !(textsOf(k.first) == k.second);
            ++reads;
        }
    });
    const ULONGLONG end = GetTickCount64() + kDeadlineMs;
    for (int i = 0; (i < 2000 || reads < 2000) && GetTickCount64() < end; ++i) {
        answer(i);
        comaddin::AppInfo* info = nullptr;
        EXPECT_EQ(platform->GetPlatformInfo(&info), S_OK);
    }
    stop = true;
    component.join();
    EXPECT_GE(reads, 2000);
    EXPECT_EQ(changed, 0) << "a record the add-in's thread was handed changed under it";
    EXPECT_TRUE(textsOf(first) == firstTexts);
    platform->Release();
    EXPECT_EQ(host->disconnect(), S_OK);
    host->Release();
}

// A COM add-in's host reads its arguments and what the add-in leaves in their place as a
// one-dimensional array of VARIANTs only.
TEST_F(BrowserTest, TheComHostTakesOnlyOneDimensionalArraysOfVariants)
{
    IAdapterDefBase* host = create<IAdapterDefBase>(L"KestruneIE64.AdapterCOM", IID_IAdapterDefBase);
    ASSERT_NE(host, nullptr);
    ASSERT_EQ(host->initialize(site), S_OK);
    ASSERT_EQ(host->connect(L"AddIn.TestAddIn", nullptr), S_OK);
    IComContext* context = query<IComContext>(host, IID_IComContext);
    ASSERT_NE(context, nullptr);

    const struct
    {
        const char* what;
        std::function<SAFEARRAY*()> make;
        VARTYPE type;
        const wchar_t* replaced;
        HRESULT answer;
    } cases[] = {
        {"arguments", argumentArray, VT_VARIANT, L"", S_OK},
        {"decimals from the page", decimalArray, VT_DECIMAL, L"", E_INVALIDARG},
        {"a matrix from the page", variantMatrix, VT_VARIANT, L"", E_INVALIDARG},
        {"decimals from the add-in", argumentArray, VT_VARIANT, L"decimal", E_INVALIDARG},
        {"a matrix from the add-in", argumentArray, VT_VARIANT, L"matrix", E_INVALIDARG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetEnvironmentVariableW(L"COMADDIN_REPLACE_ARGS", c.replaced);
        VARIANT params, result;
        VariantInit(&params);
        VariantInit(&result);
        V_VT(&params) = VT_ARRAY | c.type;
        V_ARRAY(&params) = c.make();
        BSTR name = SysAllocString(L"OutParam");
        EXPECT_EQ(context->call(name, &params, &result), c.answer);
        SysFreeString(name);
        if (c.answer == S_OK) {
            LONG index = 1;
            VARIANT out;
            VariantInit(&out);
            ASSERT_EQ(SafeArrayGetElement(V_ARRAY(&params), &index, &out), S_OK);
            EXPECT_EQ(V_VT(&out), VT_I4);
            EXPECT_EQ(V_I4(&out), 5);
        }
        VariantClear(&params);
        VariantClear(&result);
    }
    SetEnvironmentVariableW(L"COMADDIN_REPLACE_ARGS", nullptr);
    context->Release();
    EXPECT_EQ(host->disconnect(), S_OK);
    host->Release();
}

// The Native API host reads an argument array as a one-dimensional array of VARIANTs only and
// refuses any other before its component is called; a value that is no array passes nothing.
TEST_F(BrowserTest, TheNativeHostTakesOnlyOneDimensionalArraysOfVariants)
{
    IAdapterDefBase* host = create<IAdapterDefBase>(L"KestruneIE64.AdapterNative", IID_IAdapterDefBase);
    ASSERT_NE(host, nullptr);
    ASSERT_EQ(host->initialize(site), S_OK);
    ASSERT_EQ(host->connect(L"Fake", componentPath().c_str()), S_OK);
    IComContext* context = query<IComContext>(host, IID_IComContext);
    ASSERT_NE(context, nullptr);

    auto array = [](SAFEARRAY* (*make)()) {
        VARIANT v;
        V_VT(&v) = VT_ARRAY | VT_VARIANT;
        V_ARRAY(&v) = make();
        return v;
    };
    VARIANT number;
    V_VT(&number) = VT_I4;
    V_I4(&number) = 7;
    // "Defaults" answers the count and each argument it received: the second and third
    // parameters have the defaults "def" and 7.
    const struct
    {
        const char* what;
        VARIANT params;
        HRESULT answer;
        const wchar_t* seen;
    } cases[] = {
        {"arguments", array(argumentArray), S_OK, L"3:1,a,7"},
        {"a matrix", array(variantMatrix), E_INVALIDARG, L"#0"},
        {"decimals said to be VARIANTs", array(decimalArray), E_INVALIDARG, L"#0"},
        {"a number", number, S_OK, L"3:#0,def,7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VARIANT params = c.params, result;
        VariantInit(&result);
        BSTR name = SysAllocString(L"Defaults");
        EXPECT_EQ(context->call(name, &params, &result), c.answer);
        SysFreeString(name);
        EXPECT_EQ(variantText(result), c.seen);
        VariantClear(&params);
        VariantClear(&result);
    }
    context->Release();
    EXPECT_EQ(host->disconnect(), S_OK);
    host->Release();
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

// The page lets go of a COM add-in's site while it is the adapter's only object: the add-in's
// host ends inside that release and has unused libraries freed, which must leave the adapter's
// own library, whose code is still running. Afterwards nothing holds the adapter any more: the
// browser frees it, and a new object loads it again.
TEST(LastObjectTest, AComAddInsSiteReleasedAsTheAdaptersLastObject)
{
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    const struct
    {
        const char* what;
        bool done;
        bool dispatchOnly;
    } cases[] = {
        {"released connected", false, false},
        {"released after done", true, false},
        {"held through IDispatch alone", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        IAddInSite* site = create<IAddInSite>(L"KestruneIE64.AddInSite", IID_IAddInSite);
        ASSERT_NE(site, nullptr);
        BSTR name = SysAllocString(L"AddIn.TestAddIn"), none = SysAllocString(L"");
        EXPECT_EQ(site->initialize(name, 1, 1, none), S_OK);
        SysFreeString(name);
        SysFreeString(none);
        if (c.done) {
            EXPECT_EQ(site->done(), S_OK);
        }
        IUnknown* last = site;
        if (c.dispatchOnly) {
            last = query<IDispatch>(site, IID_IDispatch);
            site->Release();
            ASSERT_NE(last, nullptr);
        }
        last->Release();
        CoFreeUnusedLibraries();
        EXPECT_EQ(GetModuleHandleW(L"KestruneIE64.dll"), nullptr) << "the released site still holds the adapter";

        IAddInSite* again = create<IAddInSite>(L"KestruneIE64.AddInSite", IID_IAddInSite);
        ASSERT_NE(again, nullptr);
        LONG version = 0;
        EXPECT_EQ(again->getVersion(&version), S_OK);
        EXPECT_EQ(version, -1);
        again->Release();
    }
    CoFreeUnusedLibraries();
    CoUninitialize();
}

} // namespace
