// The page's code runs inside a site's calls into its component: getters the site reads and the
// listener methods the component reaches during its method or its Done. An end asked there (a
// "done", or the end of the component a new "initialize" replaces), for that site or another site
// of the component, waits until the outermost call has returned; the new component is connected at
// once; the call answers as usual and every component made goes exactly once. Runs beside the
// registered adapter with the fake component and the test COM add-in, or (with
// INSIDE_CALL_COMPONENT=nodestroy) one that exports no DestroyObject.
#include "AddInIE.h"

#include "../support/SiteEndings.h"
#include "../support/Watchdog.h"

#include <dispex.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Script objects answer it; the import libraries here do not define it.
const IID kIDispatchEx = {0xA6EF9860, 0xC720, 0x11D0, {0x93, 0x37, 0x00, 0xA0, 0xC9, 0x0D, 0xCA, 0xA9}};

VARIANT textValue(const wchar_t* text)
{
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_BSTR;
    V_BSTR(&v) = SysAllocString(text);
    return v;
}

VARIANT numberValue(LONG n)
{
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_I4;
    V_I4(&v) = n;
    return v;
}

std::wstring asText(const VARIANT& v)
{
    VARIANT t;
    VariantInit(&t);
    std::wstring out = L"<" + std::to_wstring(V_VT(&v)) + L">";
    if (SUCCEEDED(VariantChangeType(&t, const_cast<VARIANT*>(&v), 0, VT_BSTR)))
        out = V_BSTR(&t) ? V_BSTR(&t) : L"";
    VariantClear(&t);
    return out;
}

bool isTrue(const VARIANT& v)
{
    return V_VT(&v) == VT_BOOL && V_BOOL(&v) != VARIANT_FALSE;
}

// A page object: methods by name answered by scripts, properties by name with getters.
// Reference counts are kept only to see that the adapter lets go of it.
class PageObject : public IDispatchEx
{
public:
    using Method = std::function<void(VARIANT* result)>;

    ~PageObject()
    {
        for (auto& p : properties)
            VariantClear(&p.second);
    }

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, kIDispatchEx)) {
            *out = static_cast<IDispatchEx*>(this);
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
        return GetDispID(names[0], 0, ids);
    }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                        UINT*) override
    {
        return InvokeEx(id, 0, flags, params, result, nullptr, nullptr);
    }
    STDMETHODIMP GetDispID(BSTR name, DWORD, DISPID* id) override
    {
        auto found = std::find(m_names.begin(), m_names.end(), std::wstring(name));
        if (found == m_names.end())
            found = m_names.insert(m_names.end(), name);
        *id = static_cast<DISPID>(found - m_names.begin()) + 1;
        return S_OK;
    }
    STDMETHODIMP InvokeEx(DISPID id, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                          IServiceProvider*) override
    {
        if (id < 1 || static_cast<std::size_t>(id) > m_names.size())
            return DISP_E_MEMBERNOTFOUND;
        const std::wstring name = m_names[static_cast<std::size_t>(id) - 1];
        if (flags & DISPATCH_METHOD) {
            calls.push_back(name);
            auto method = methods.find(name);
            if (method == methods.end())
                return DISP_E_MEMBERNOTFOUND;
            const Method run = method->second;
            if (run)
                run(result);
            return S_OK;
        }
        if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
            VARIANT& stored = properties[name];
            VariantClear(&stored);
            return VariantCopy(&stored, &params->rgvarg[0]);
        }
        auto getter = getters.find(name);
        if (getter != getters.end()) {
            const std::function<VARIANT()> get = getter->second;
            *result = get();
            return S_OK;
        }
        auto property = properties.find(name);
        if (property == properties.end())
            return DISP_E_MEMBERNOTFOUND;
        return result ? VariantCopy(result, &property->second) : S_OK;
    }
    STDMETHODIMP DeleteMemberByName(BSTR, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP DeleteMemberByDispID(DISPID) override { return E_NOTIMPL; }
    STDMETHODIMP GetMemberProperties(DISPID, DWORD, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP GetMemberName(DISPID, BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP GetNextDispID(DWORD, DISPID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP GetNameSpaceParent(IUnknown**) override { return E_NOTIMPL; }

    // A script array: "length" and the numbered elements.
    void setElements(const std::vector<VARIANT>& elements)
    {
        for (std::size_t i = 0; i < elements.size(); ++i)
            properties[std::to_wstring(i)] = elements[i];
        properties[L"length"] = numberValue(static_cast<LONG>(elements.size()));
    }

    std::map<std::wstring, Method> methods;
    std::map<std::wstring, std::function<VARIANT()>> getters;
    std::map<std::wstring, VARIANT> properties;
    std::vector<std::wstring> calls;
    ULONG refs = 1;

private:
    std::vector<std::wstring> m_names;
};

class InsideCallTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        prepare();
        ASSERT_FALSE(HasFatalFailure());
        openService();
    }
    // The page's service with its listener, the component loaded.
    void openService()
    {
        service = create<IAddInServiceExt>(L"KestruneIE64.AddInServiceEx", IID_IAddInServiceExt);
        ASSERT_NE(service, nullptr);
        ASSERT_EQ(service->init(&listener), S_OK);
        BSTR name = SysAllocString(L"AddIn"), url = SysAllocString(L"");
        ASSERT_EQ(service->loadAddIn(name, url, 2), S_OK);
        SysFreeString(name);
        SysFreeString(url);
    }
    // COM, the journal and the page's listener, without a component.
    void prepare()
    {
        // The COM kind's host initialises COM once more for each add-in it connects, for good.
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        wchar_t journal[MAX_PATH] = {};
        ASSERT_GT(GetEnvironmentVariableW(L"FAKE_JOURNAL", journal, MAX_PATH), 0u);
        m_journal = journal;
        DeleteFileW(m_journal.c_str());
        for (const auto& answer : usualAnswers())
            listener.methods[answer.first] = answer.second;
        for (const wchar_t* name : {L"addError", L"writeValue", L"registerProfileAs", L"messageBox",
                                    L"registerClassName"})
            listener.methods[name] = nullptr;
    }
    void TearDown() override
    {
        closePage();
        SetEnvironmentVariableW(L"FAKE_FAIL", nullptr);
        SetEnvironmentVariableW(L"FAKE_REFUSE", nullptr);
        SetEnvironmentVariableW(L"COMADDIN_JOURNAL", nullptr);
        CoUninitialize();
    }

    // What the page answers when it does nothing else.
    static std::map<std::wstring, PageObject::Method> usualAnswers()
    {
        return {
            {L"readValue", [](VARIANT* r) { *r = textValue(L"stored"); }},
            {L"queryBox",
             [](VARIANT* r) {
                 V_VT(r) = VT_BOOL;
                 V_BOOL(r) = VARIANT_TRUE;
             }},
            {L"getUserAgent", [](VARIANT* r) { *r = textValue(L"Agent/1"); }},
            {L"getVersion", [](VARIANT* r) { *r = textValue(L"8.3"); }},
        };
    }

    // A new site of the fake component, as the page gets it.
    IAddInSite* site()
    {
        BSTR name = SysAllocString(L"AddIn.Fake");
        IAddInSite* s = nullptr;
        EXPECT_EQ(service->createInstance(name, &s), S_OK);
        SysFreeString(name);
        if (s)
            m_sites.push_back(s);
        return s;
    }

    // A site the page makes itself, without the service.
    IAddInSite* pageSite()
    {
        IAddInSite* s = create<IAddInSite>(L"KestruneIE64.AddInSite", IID_IAddInSite);
        EXPECT_NE(s, nullptr);
        if (s)
            m_sites.push_back(s);
        return s;
    }

    // A new object of the adapter's class, as a page creates it by its ProgID; null when none.
    template <class Interface>
    static Interface* create(const wchar_t* progId, REFIID iid)
    {
        CLSID clsid;
        Interface* made = nullptr;
        if (FAILED(CLSIDFromProgID(progId, &clsid)) ||
            FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, reinterpret_cast<void**>(&made))))
            return nullptr;
        return made;
    }

    // The page lets go of everything; every component made must have gone exactly once.
    void closePage()
    {
        for (IAddInSite* s : m_sites)
            s->Release();
        m_sites.clear();
        if (service)
            service->Release();
        service = nullptr;
    }

    int journalCount(const std::string& line) const { return linesIn(m_journal, line); }

    std::vector<std::string> journalLines() const { return linesOf(m_journal); }

    // The test COM add-in's journal, from now on.
    std::wstring addInJournal() const
    {
        const std::wstring file = m_journal + L".addin";
        DeleteFileW(file.c_str());
        SetEnvironmentVariableW(L"COMADDIN_JOURNAL", file.c_str());
        return file;
    }

    static int linesIn(const std::wstring& file, const std::string& line)
    {
        const std::vector<std::string> lines = linesOf(file);
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }

    static std::vector<std::string> linesOf(const std::wstring& file)
    {
        std::vector<std::string> lines;
        if (std::FILE* f = _wfopen(file.c_str(), L"rb")) {
            char buffer[256];
            while (std::fgets(buffer, sizeof buffer, f)) {
                std::string read(buffer);
                while (!read.empty() && (read.back() == '\n' || read.back() == '\r'))
                    read.pop_back();
                lines.push_back(read);
            }
            std::fclose(f);
        }
        return lines;
    }

    // A site's initialize with the page's own texts.
    static HRESULT initialize(IAddInSite* s, const wchar_t* className, short type, const std::wstring& file)
    {
        BSTR name = SysAllocString(className), path = SysAllocString(file.c_str());
        const HRESULT hr = s->initialize(name, 1, type, path);
        SysFreeString(name);
        SysFreeString(path);
        return hr;
    }

    // The page's call with a script array of the arguments; the out values are left in it.
    HRESULT call(IAddInSite* s, const wchar_t* method, PageObject& params, VARIANT* result)
    {
        VARIANT argument;
        VariantInit(&argument);
        V_VT(&argument) = VT_DISPATCH;
        V_DISPATCH(&argument) = &params;
        BSTR name = SysAllocString(method);
        const HRESULT hr = s->call(name, &argument, result);
        SysFreeString(name);
        return hr;
    }

    HRESULT call(IAddInSite* s, const wchar_t* method, const std::vector<VARIANT>& args, VARIANT* result)
    {
        PageObject params;
        params.setElements(args);
        return call(s, method, params, result);
    }

    // The page ends the site from its own code; how often the component's Done had run then.
    void endFromPage(IAddInSite* s)
    {
        EXPECT_EQ(s->done(), S_OK);
        doneSeenInside.push_back(journalCount("Done"));
    }

    // The page's code ends the site, or initialises it anew with the component beside the
    // adapter.
    void doneOrInitialize(IAddInSite* s, bool reinitialize)
    {
        if (!reinitialize) {
            EXPECT_EQ(s->done(), S_OK);
            return;
        }
        BSTR name = SysAllocString(L"Fake"), file = SysAllocString(componentPath().c_str());
        EXPECT_EQ(s->initialize(name, 1, 2, file), S_OK);
        // The page's texts are its own again at once.
        SysFreeString(name);
        SysFreeString(file);
    }

    std::wstring componentPath() const
    {
        wchar_t path[MAX_PATH] = {};
        GetModuleFileNameW(GetModuleHandleW(L"KestruneIE64.dll"), path, MAX_PATH);
        std::wstring file(path);
        return file.substr(0, file.find_last_of(L'\\') + 1) + L"KestruneNativeWin64_10_6_2_1.dll";
    }

    bool componentLoaded() const { return GetModuleHandleW(componentPath().c_str()) != nullptr; }

    // The site answers as one whose component has gone.
    void expectAnsweredAsEnded(IAddInSite* s)
    {
        EXPECT_EQ(call(s, L"None", {}, nullptr), E_FAIL);
        BSTR name = SysAllocString(L"ReadWrite");
        VARIANT value;
        VariantInit(&value);
        EXPECT_EQ(s->getPropertyValue(name, &value), E_FAIL);
        VariantClear(&value);
        VARIANT written = numberValue(42);
        EXPECT_EQ(s->setPropertyValue(name, &written), E_FAIL);
        SysFreeString(name);
    }

    // What a page's initialize may ask for: its answer, and what the site's Defaults(42) answers
    // then (null: the site answers as without component).
    struct Outcome
    {
        const char* name;
        const wchar_t* className;
        short type;
        std::wstring file;
        HRESULT answer;
        const wchar_t* defaults;
    };
    // "Refused" is refused only with FAKE_REFUSE set so.
    std::vector<Outcome> outcomes() const
    {
        const std::wstring beside = componentPath();
        return {
            {"a file that is not the component", L"Fake", 2, L"Z:\\nowhere\\KestruneNativeWin64_10_6_2_1.dll",
             E_ACCESSDENIED, nullptr},
            {"no kind a host serves", L"Fake", 3, L"", E_NOTIMPL, nullptr},
            {"a class the component does not make", L"Refused", 2, beside, E_FAIL, nullptr},
            {"an unregistered ProgID of the COM kind", L"Kestrune.NoSuchAddIn", 1, L"", CO_E_CLASSSTRING, nullptr},
            {"a class the component makes", L"Fake", 2, beside, S_OK, L"3:42,def,7"},
            {"the COM add-in beside the adapter", L"AddIn.TestAddIn", 1, L"", S_OK, L"42,def,7"},
        };
    }

    // The site answers by what an initialize of that outcome connected: Defaults(42) by the new
    // component, or nothing as a site without component.
    void expectAnsweredAs(IAddInSite* s, const Outcome& o)
    {
        if (!o.defaults) {
            EXPECT_EQ(call(s, L"None", {}, nullptr), E_FAIL);
            return;
        }
        VARIANT result;
        VariantInit(&result);
        EXPECT_EQ(call(s, L"Defaults", {numberValue(42)}, &result), S_OK);
        EXPECT_EQ(asText(result), o.defaults);
        VariantClear(&result);
    }

    // The thread's messages, one at a time, until the condition holds (at most the limit's
    // milliseconds): none is made once it does.
    template <class Condition>
    static bool pumpUntil(Condition&& condition, DWORD limit = 2000)
    {
        const DWORD start = GetTickCount();
        for (;;) {
            if (condition())
                return true;
            if (GetTickCount() - start > limit)
                return false;
            MSG message;
            if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&message);
            else
                Sleep(1);
        }
    }

    // What the adapter's DLL answers COM, which frees it on S_OK.
    static HRESULT canUnloadNow()
    {
        const HMODULE adapter = GetModuleHandleW(L"KestruneIE64.dll");
        auto entry = adapter ? reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
                                   reinterpret_cast<void (*)()>(GetProcAddress(adapter, "DllCanUnloadNow")))
                             : nullptr;
        return entry ? entry() : E_FAIL;
    }

    // A site the page makes itself, listened to by the page and connected to the component beside
    // the adapter, or another class of a kind; null when it could not be.
    IAddInSite* listenedSite(const wchar_t* className = L"Fake", short type = 2)
    {
        IAddInSite* s = pageSite();
        ISiteEx* ex = nullptr;
        if (!s || FAILED(s->QueryInterface(IID_ISiteEx, reinterpret_cast<void**>(&ex))))
            return nullptr;
        ex->setListener(&listener);
        ex->Release();
        return initialize(s, className, type, type == 2 ? componentPath() : L"") == S_OK ? s : nullptr;
    }

    // The page lets go of a site it holds alone.
    void releaseSite(IAddInSite* s)
    {
        m_sites.erase(std::find(m_sites.begin(), m_sites.end(), s));
        s->Release();
    }

    PageObject listener;
    IAddInServiceExt* service = nullptr;
    std::vector<int> doneSeenInside;

private:
    std::wstring m_journal;
    std::vector<IAddInSite*> m_sites;
};

struct CallbackCase
{
    const wchar_t* callback;
    const wchar_t* method;
    std::vector<const wchar_t*> texts; // the arguments after the first, when texts
    LONG number;                       // appended when not 0
};

const CallbackCase kCallbacks[] = {
    {L"addError", L"Connection", {L"AddError", L"text"}, 5},
    {L"readValue", L"Connection", {L"Read", L"key", L""}, 0},
    {L"writeValue", L"Connection", {L"Write", L"key"}, 12},
    {L"registerProfileAs", L"Connection", {L"RegisterProfileAs", L"prof", L""}, 0},
    {L"messageBox", L"Alert", {L"Look"}, 0},
    {L"queryBox", L"Confirm", {L"Sure?"}, 0},
    {L"getUserAgent", L"GetPlatformInfo", {L"", L"", L""}, 0},
    {L"getVersion", L"GetPlatformInfo", {L"", L"", L""}, 0},
};

std::vector<VARIANT> argumentsOf(const CallbackCase& c)
{
    std::vector<VARIANT> args;
    for (const wchar_t* t : c.texts)
        args.push_back(textValue(t));
    if (c.number)
        args.push_back(numberValue(c.number));
    return args;
}

// The end a done asks, or the end of the component a new initialize replaces: the new component is
// made at once, the earlier one ends once the call has returned.
TEST_F(InsideCallTest, AnEndAskedFromAListenerMethodWaitsForTheCallToReturn)
{
    for (const bool reinitialize : {false, true}) {
        for (const CallbackCase& c : kCallbacks) {
            SCOPED_TRACE(std::string(reinitialize ? "initialize from " : "done from ") +
                         std::string(c.callback, c.callback + wcslen(c.callback)));
            IAddInSite* s = site();
            ASSERT_NE(s, nullptr);
            const int doneBefore = journalCount("Done");
            const int madeBefore = journalCount("GetClassObject Fake");
            const int destroyedBefore = journalCount("DestroyObject");
            std::vector<int> seenInside;
            const PageObject::Method answer = listener.methods[c.callback];
            listener.methods[c.callback] = [&, s, answer](VARIANT* result) {
                doneOrInitialize(s, reinitialize);
                seenInside = {journalCount("Done"), journalCount("GetClassObject Fake")};
                if (answer)
                    answer(result);
            };
            VARIANT result;
            VariantInit(&result);
            EXPECT_EQ(call(s, c.method, argumentsOf(c), &result), S_OK);
            EXPECT_TRUE(isTrue(result));
            VariantClear(&result);
            EXPECT_EQ(seenInside, (std::vector<int>{doneBefore, madeBefore + (reinitialize ? 1 : 0)}))
                << "the component ended inside its own call, or its successor was not made at once";
            EXPECT_EQ(journalCount("Done"), doneBefore + 1);
            EXPECT_EQ(journalCount("DestroyObject"), destroyedBefore + 1);
            EXPECT_EQ(journalCount("GetClassObject Fake"), madeBefore + (reinitialize ? 1 : 0));
            // The site stays and answers by its component: gone, or the new one.
            EXPECT_EQ(call(s, L"None", {}, nullptr), reinitialize ? S_OK : E_FAIL);
            EXPECT_EQ(s->done(), S_OK);
            listener.methods[c.callback] = answer;
        }
    }
    closePage();
    EXPECT_EQ(journalCount("DestroyObject"), journalCount("GetClassObject Fake"));
    EXPECT_EQ(listener.refs, 1u);
}

// The component's Done reaches the page, whose code ends the site again or initialises it anew:
// both are answered at once, a new component is made at once, and the end under way is done only
// once, so Done and DestroyObject run once, on the living object.
TEST_F(InsideCallTest, AnEndAskedFromAListenerMethodDuringDoneWaitsForTheEnd)
{
    struct Case
    {
        const wchar_t* doneCalls;
        const wchar_t* callback;
    };
    const Case cases[] = {
        {L"Confirm", L"queryBox"},   {L"Alert", L"messageBox"},         {L"Read", L"readValue"},
        {L"Write", L"writeValue"}, {L"PlatformInfo", L"getUserAgent"},
    };
    for (const bool reinitialize : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(reinitialize ? "initialize from " : "done from ") +
                         std::string(c.callback, c.callback + wcslen(c.callback)));
            IAddInSite* s = site();
            ASSERT_NE(s, nullptr);
            const int doneBefore = journalCount("Done");
            const int madeBefore = journalCount("GetClassObject Fake");
            const int destroyedBefore = journalCount("DestroyObject");
            std::vector<int> seenInside;
            bool asked = false;
            const PageObject::Method answer = listener.methods[c.callback];
            listener.methods[c.callback] = [&, s, answer](VARIANT* result) {
                // Once: a component that ended twice would ask again.
                if (!asked) {
                    asked = true;
                    doneOrInitialize(s, reinitialize);
                    seenInside = {journalCount("Done"), journalCount("GetClassObject Fake"),
                                  journalCount("DestroyObject")};
                }
                if (answer)
                    answer(result);
            };
            SetEnvironmentVariableW(L"FAKE_DONE_CALLS", c.doneCalls);
            EXPECT_EQ(s->done(), S_OK);
            SetEnvironmentVariableW(L"FAKE_DONE_CALLS", nullptr);
            listener.methods[c.callback] = answer;
            EXPECT_TRUE(asked) << "the page was not asked during Done";
            EXPECT_EQ(seenInside,
                      (std::vector<int>{doneBefore + 1, madeBefore + (reinitialize ? 1 : 0), destroyedBefore}))
                << "the component was destroyed while it ended, or its successor was not made at once";
            EXPECT_EQ(journalCount("Done"), doneBefore + 1);
            EXPECT_EQ(journalCount("DestroyObject"), destroyedBefore + 1);
            EXPECT_EQ(journalCount("GetClassObject Fake"), madeBefore + (reinitialize ? 1 : 0));
            // The site answers by its component: gone, or the new one.
            EXPECT_EQ(call(s, L"None", {}, nullptr), reinitialize ? S_OK : E_FAIL);
            EXPECT_EQ(s->done(), S_OK);
        }
    }
    closePage();
    EXPECT_EQ(journalCount("DestroyObject"), journalCount("GetClassObject Fake"));
    EXPECT_EQ(listener.refs, 1u);
}

TEST_F(InsideCallTest, DoneFromTheParametersLengthWaitsForTheCallToReturn)
{
    IAddInSite* s = site();
    ASSERT_NE(s, nullptr);
    PageObject params;
    params.setElements({numberValue(4)});
    params.getters[L"length"] = [&] {
        endFromPage(s);
        return numberValue(1);
    };
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(call(s, L"Defaults", params, &result), S_OK);
    EXPECT_EQ(asText(result), L"3:4,def,7");
    VariantClear(&result);
    ASSERT_FALSE(doneSeenInside.empty());
    EXPECT_EQ(doneSeenInside.front(), 0) << "the component ended before its call";
    EXPECT_EQ(journalCount("Done"), 1);
    closePage();
    EXPECT_EQ(journalCount("DestroyObject"), journalCount("GetClassObject Fake"));
}

TEST_F(InsideCallTest, DoneInANestedCallWaitsForTheOutermost)
{
    IAddInSite* s = site();
    ASSERT_NE(s, nullptr);
    listener.methods[L"messageBox"] = [&](VARIANT*) { endFromPage(s); };
    int doneAfterInner = -1;
    listener.methods[L"readValue"] = [&](VARIANT* result) {
        EXPECT_EQ(call(s, L"Alert", {textValue(L"Look")}, nullptr), S_OK);
        doneAfterInner = journalCount("Done");
        *result = textValue(L"stored");
    };
    PageObject params;
    params.setElements({textValue(L"Read"), textValue(L"key"), textValue(L"outer page text")});
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(call(s, L"Connection", params, &result), S_OK);
    EXPECT_TRUE(isTrue(result));
    EXPECT_EQ(asText(params.properties[L"2"]), L"stored");
    EXPECT_EQ(doneAfterInner, 0) << "the end ran before the outermost call returned";
    EXPECT_EQ(journalCount("Done"), 1);
    closePage();
    EXPECT_EQ(journalCount("DestroyObject"), journalCount("GetClassObject Fake"));
}

// Once the page has had the answer to its done, the site answers as one whose component has gone,
// while the end is still to run or under way: the page's code reaches no component through it.
TEST_F(InsideCallTest, ASiteAnswersAsEndedFromItsDoneOn)
{
    enum Where { DuringTheEndsOwnDone, InTheSitesOwnCall };
    for (const Where where : {DuringTheEndsOwnDone, InTheSitesOwnCall}) {
        SCOPED_TRACE(where == DuringTheEndsOwnDone ? "during the end's own Done" : "in the site's own call");
        IAddInSite* s = site();
        ASSERT_NE(s, nullptr);
        const int doneBefore = journalCount("Done");
        int asked = 0;
        const PageObject::Method answer = listener.methods[L"queryBox"];
        listener.methods[L"queryBox"] = [&, s, answer](VARIANT* result) {
            if (asked++ == 0) {
                if (where == InTheSitesOwnCall) {
                    EXPECT_EQ(s->done(), S_OK);
                }
                expectAnsweredAsEnded(s);
            }
            answer(result);
        };
        VARIANT result;
        VariantInit(&result);
        if (where == DuringTheEndsOwnDone) {
            SetEnvironmentVariableW(L"FAKE_DONE_CALLS", L"Confirm");
            EXPECT_EQ(s->done(), S_OK);
            SetEnvironmentVariableW(L"FAKE_DONE_CALLS", nullptr);
        } else {
            EXPECT_EQ(call(s, L"Confirm", {textValue(L"Sure?")}, &result), S_OK);
        }
        VariantClear(&result);
        listener.methods[L"queryBox"] = answer;
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(journalCount("Done"), doneBefore + 1);
    }
    closePage();
    EXPECT_EQ(journalCount("DestroyObject"), journalCount("GetClassObject Fake"));
}

// A load or an initialize that leaves no object of the component lets its library go at once,
// however often the page tries: a class list that throws, or a class the component refuses, also
// by a library that exports no DestroyObject. Nothing else of the component is loaded before.
class LibraryGoes : public InsideCallTest
{
protected:
    void SetUp() override
    {
        prepare();
        // The adapter's own library, which names the component's file.
        ASSERT_NE(pageSite(), nullptr);
    }
};

TEST_F(LibraryGoes, WithALoadThatLeavesNoObject)
{
    struct Case
    {
        const char* name;
        const wchar_t* variable;
        const wchar_t* value;
        // The page's attempt, with the object it made, which it lets go of afterwards.
        std::function<HRESULT(IUnknown*& made)> attempt;
        HRESULT answer;
        // Journalled once by each attempt.
        const char* line;
    };
    const Case cases[] = {
        {"a class list that throws", L"FAKE_FAIL", L"ClassNames",
         [](IUnknown*& made) {
             auto* loader = create<IAddInServiceExt>(L"KestruneIE64.AddInServiceEx", IID_IAddInServiceExt);
             if (!(made = loader))
                 return E_UNEXPECTED;
             BSTR name = SysAllocString(L"AddIn"), url = SysAllocString(L"");
             const HRESULT hr = loader->loadAddIn(name, url, 2);
             SysFreeString(name);
             SysFreeString(url);
             return hr;
         },
         E_FAIL,
         // Counted since the library was loaded: each load met it loaded anew.
         "GetClassNames 1"},
        {"a class the component refuses", L"FAKE_REFUSE", L"Refused",
         [this](IUnknown*& made) {
             auto* s = create<IAddInSite>(L"KestruneIE64.AddInSite", IID_IAddInSite);
             if (!(made = s))
                 return E_UNEXPECTED;
             return initialize(s, L"Refused", 2, componentPath());
         },
         E_FAIL, "GetClassObject Refused"},
    };
    ASSERT_FALSE(componentLoaded());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = journalCount(c.line);
        SetEnvironmentVariableW(c.variable, c.value);
        for (int attempt = 1; attempt <= 2; ++attempt) {
            IUnknown* made = nullptr;
            EXPECT_EQ(c.attempt(made), c.answer);
            EXPECT_FALSE(componentLoaded()) << "the library stayed after attempt " << attempt;
            if (made)
                made->Release();
        }
        SetEnvironmentVariableW(c.variable, nullptr);
        EXPECT_EQ(journalCount(c.line), before + 2);
    }
    EXPECT_EQ(journalCount("GetClassObject Fake"), 0);
}

// An initialize answers its own outcome wherever the page's code asks it: outside any call, inside
// another site's call into the component, inside the site's own call or during its component's
// Done. It connects at once, so a new component answers at once; only the end of the site's
// earlier component waits for the outermost call, and that end, once, leaves the new one alone.
TEST_F(InsideCallTest, AnInitializeAnswersItsOwnOutcomeWhereverItIsAsked)
{
    SetEnvironmentVariableW(L"FAKE_REFUSE", L"Refused");
    enum Where { Outside, InAnotherSitesCall, InItsOwnCall, DuringItsOwnDone };
    const char* const whereNames[] = {" outside", " in another site's call", " in its own call", " during its Done"};
    for (const Outcome& o : outcomes()) {
        for (const Where where : {Outside, InAnotherSitesCall, InItsOwnCall, DuringItsOwnDone}) {
            SCOPED_TRACE(std::string(o.name) + whereNames[where]);
            // P's object is made right after S's: P's "Previous" reaches S's.
            IAddInSite* s = site();
            ASSERT_NE(s, nullptr);
            IAddInSite* p = where == InAnotherSitesCall ? site() : nullptr;
            const int doneBefore = journalCount("Done");
            const int destroyedBefore = journalCount("DestroyObject");
            HRESULT answered = S_OK;
            int asked = 0;
            std::vector<int> endedInside;
            const PageObject::Method answer = listener.methods[L"queryBox"];
            listener.methods[L"queryBox"] = [&, s, answer](VARIANT* result) {
                if (asked++ == 0) {
                    answered = initialize(s, o.className, o.type, o.file);
                    expectAnsweredAs(s, o);
                    endedInside = {journalCount("Done"), journalCount("DestroyObject")};
                }
                answer(result);
            };
            VARIANT result;
            VariantInit(&result);
            if (where == Outside) {
                answered = initialize(s, o.className, o.type, o.file);
            } else if (where == InAnotherSitesCall) {
                VARIANT flag;
                VariantInit(&flag);
                V_VT(&flag) = VT_BOOL;
                V_BOOL(&flag) = VARIANT_FALSE;
                EXPECT_EQ(call(p, L"Connection", {textValue(L"Previous"), textValue(L"Confirm"), flag}, &result), S_OK);
            } else if (where == InItsOwnCall) {
                EXPECT_EQ(call(s, L"Confirm", {textValue(L"Sure?")}, &result), S_OK);
            } else {
                SetEnvironmentVariableW(L"FAKE_DONE_CALLS", L"Confirm");
                EXPECT_EQ(s->done(), S_OK);
                SetEnvironmentVariableW(L"FAKE_DONE_CALLS", nullptr);
            }
            VariantClear(&result);
            listener.methods[L"queryBox"] = answer;
            EXPECT_EQ(answered, o.answer);
            if (where != Outside) {
                EXPECT_EQ(asked, 1);
                // The earlier component's end waits: during its own Done, until that is over.
                EXPECT_EQ(endedInside, (std::vector<int>{doneBefore + (where == DuringItsOwnDone ? 1 : 0),
                                                         destroyedBefore}))
                    << "the earlier component ended inside the call";
            }
            // The earlier component has ended once, and the new one is still there.
            EXPECT_EQ(journalCount("Done"), doneBefore + 1);
            EXPECT_EQ(journalCount("DestroyObject"), destroyedBefore + 1);
            expectAnsweredAs(s, o);
        }
    }
    closePage();
    EXPECT_EQ(journalCount("DestroyObject"), journalCount("GetClassObject Fake"));
    EXPECT_EQ(listener.refs, 1u);
}

// The page's code that reads a call's arguments (their "length", or the first) initialises the site
// anew, whatever that answers, and calls the site then. The call goes on with the component it
// began on, the native component or the COM add-in, whose end waits for it and runs once after;
// the site then answers by what that initialize connected. A method only the other component has
// is not found, and the page's answer to that component, which would end the site, is never asked.
TEST_F(InsideCallTest, ACallGoesOnWithTheComponentItBeganOn)
{
    const std::wstring addIn = addInJournal();
    SetEnvironmentVariableW(L"FAKE_REFUSE", L"Refused");
    struct Began
    {
        const char* name;
        bool comAddIn;
        const wchar_t* method;
        const wchar_t* argument;
        HRESULT answer;
        const wchar_t* text;
    };
    const Began began[] = {
        {"on the native component", false, L"Defaults", L"x", S_OK, L"3:x,def,7"},
        {"on the COM add-in", true, L"Defaults", L"x", S_OK, L"x,def,7"},
        {"on the COM add-in, a method of the native component", true, L"Confirm", L"Sure?", DISP_E_MEMBERNOTFOUND,
         L""},
    };
    for (const Began& b : began) {
        for (const Outcome& o : outcomes()) {
            for (const wchar_t* getter : {L"length", L"0"}) {
                SCOPED_TRACE(std::string(b.name) + ", " + o.name + " read with " +
                             std::string(getter, getter + wcslen(getter)));
                IAddInSite* s = site();
                ASSERT_NE(s, nullptr);
                if (b.comAddIn) {
                    ASSERT_EQ(initialize(s, L"AddIn.TestAddIn", 1, L""), S_OK);
                }
                // Ends of the component the call begins on.
                const auto ended = [&] { return b.comAddIn ? linesIn(addIn, "Done") : journalCount("Done"); };
                const int endedBefore = ended();
                int asked = 0;
                listener.methods[L"queryBox"] = [&, s](VARIANT*) {
                    ++asked;
                    EXPECT_EQ(s->done(), S_OK);
                };
                HRESULT answered = S_OK;
                int endedInside = -1, read = 0;
                PageObject params;
                params.setElements({textValue(b.argument)});
                params.getters[getter] = [&, s, getter] {
                    if (read++ == 0) {
                        answered = initialize(s, o.className, o.type, o.file);
                        expectAnsweredAs(s, o);
                        endedInside = ended();
                    }
                    return std::wstring(getter) == L"length" ? numberValue(1) : textValue(b.argument);
                };
                VARIANT result;
                VariantInit(&result);
                EXPECT_EQ(call(s, b.method, params, &result), b.answer);
                EXPECT_EQ(asText(result), b.text);
                VariantClear(&result);
                listener.methods[L"queryBox"] = usualAnswers()[L"queryBox"];
                EXPECT_EQ(asked, 0) << "the page was asked by a component the call did not begin on";
                EXPECT_EQ(answered, o.answer);
                EXPECT_EQ(endedInside, endedBefore) << "the component the call began on ended inside it";
                EXPECT_EQ(ended(), endedBefore + 1);
                expectAnsweredAs(s, o);
            }
        }
    }
    closePage();
    EXPECT_EQ(journalCount("DestroyObject"), journalCount("GetClassObject Fake"));
    EXPECT_EQ(journalCount("Destroyed inside its own call"), 0);
    EXPECT_EQ(linesIn(addIn, "Done"), linesIn(addIn, "Init 1"));
    EXPECT_EQ(listener.refs, 1u);
}

// The page's code initialises a site again while an initialize of it is under way: twice in the
// site's own call, or from the Done of the component the first one replaces. Each connects at once
// and answers S_OK, every component replaced ends once and after the call, and the site goes on
// with the last one connected.
TEST_F(InsideCallTest, AnInitializeAskedAgainEndsEachComponentItReplacesOnce)
{
    enum Where { TwiceInItsOwnCall, DuringTheEndOfTheComponentItReplaces };
    for (const Where where : {TwiceInItsOwnCall, DuringTheEndOfTheComponentItReplaces}) {
        SCOPED_TRACE(where == TwiceInItsOwnCall ? "twice in its own call" : "during the end it asks");
        IAddInSite* s = site();
        ASSERT_NE(s, nullptr);
        const int doneBefore = journalCount("Done");
        const int madeBefore = journalCount("GetClassObject Fake");
        const int destroyedBefore = journalCount("DestroyObject");
        std::vector<HRESULT> answers;
        std::vector<int> seenInside;
        int asked = 0;
        const PageObject::Method answer = listener.methods[L"queryBox"];
        listener.methods[L"queryBox"] = [&, s, answer](VARIANT* result) {
            if (asked++ == 0) {
                answers.push_back(initialize(s, L"Fake", 2, componentPath()));
                if (where == TwiceInItsOwnCall)
                    answers.push_back(initialize(s, L"Fake", 2, componentPath()));
                seenInside = {journalCount("Done"), journalCount("GetClassObject Fake")};
            }
            answer(result);
        };
        VARIANT result;
        VariantInit(&result);
        if (where == TwiceInItsOwnCall) {
            EXPECT_EQ(call(s, L"Confirm", {textValue(L"Sure?")}, &result), S_OK);
            EXPECT_EQ(seenInside, (std::vector<int>{doneBefore, madeBefore + 2}));
        } else {
            SetEnvironmentVariableW(L"FAKE_DONE_CALLS", L"Confirm");
            answers.push_back(initialize(s, L"Fake", 2, componentPath()));
            SetEnvironmentVariableW(L"FAKE_DONE_CALLS", nullptr);
        }
        VariantClear(&result);
        listener.methods[L"queryBox"] = answer;
        EXPECT_EQ(answers, (std::vector<HRESULT>{S_OK, S_OK}));
        EXPECT_EQ(journalCount("GetClassObject Fake"), madeBefore + 2);
        EXPECT_EQ(journalCount("Done"), doneBefore + 2);
        EXPECT_EQ(journalCount("DestroyObject"), destroyedBefore + 2);
        EXPECT_EQ(call(s, L"None", {}, nullptr), S_OK);
    }
    closePage();
    EXPECT_EQ(journalCount("DestroyObject"), journalCount("GetClassObject Fake"));
    EXPECT_EQ(journalCount("Destroyed inside its own call"), 0);
    EXPECT_EQ(listener.refs, 1u);
}

// Sites of one COM add-in share its calls however the page spells its ProgID: the end of one, asked
// inside a call into the add-in through the other, waits for that call to return.
TEST_F(InsideCallTest, TwoSpellingsOfOneComAddInAreOneComponent)
{
    const std::wstring journal = addInJournal();
    IAddInSite* s = pageSite();
    IAddInSite* p = pageSite();
    ASSERT_TRUE(s && p);
    ASSERT_EQ(initialize(s, L"AddIn.TestAddIn", 1, L""), S_OK);
    ASSERT_EQ(initialize(p, L"addin.testaddin", 1, L""), S_OK);
    PageObject params;
    params.setElements({numberValue(42)});
    int doneInside = -1;
    params.getters[L"length"] = [&] {
        EXPECT_EQ(s->done(), S_OK);
        doneInside = linesIn(journal, "Done");
        return numberValue(1);
    };
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(call(p, L"Defaults", params, &result), S_OK);
    EXPECT_EQ(asText(result), L"42,def,7");
    VariantClear(&result);
    EXPECT_EQ(doneInside, 0) << "an object of the add-in ended inside a call into it";
    EXPECT_EQ(linesIn(journal, "Done"), 1);
    closePage();
    EXPECT_EQ(linesIn(journal, "Done"), 2);
}

// Two sites of one component, A and P: the page calls a method of P, which makes A's object ask
// the page for a confirmation, and the page's answer ends A, both, or lets go of everything.
// Whatever the component does at its end, the call returns, each object ends once after it has
// returned and never inside a call of its own, and a site whose end was asked answers as ended.
class EndAcrossSites;
using Component = siteendings::Component;
using Ending = siteendings::Ending<EndAcrossSites>;

// The ways of ending the staged library plays.
std::vector<Component> components()
{
    wchar_t kind[32] = {};
    GetEnvironmentVariableW(L"INSIDE_CALL_COMPONENT", kind, 32);
    return siteendings::componentsWith(std::wstring(kind) != L"nodestroy");
}

class EndAcrossSites : public InsideCallTest, public ::testing::WithParamInterface<std::tuple<Ending, Component>>
{
public:
    static std::vector<Ending> endings()
    {
        std::vector<Ending> endings = siteendings::doneEndings<EndAcrossSites>();
        endings.insert(endings.end(), {
            // The page goes: it lets go of the service and every site.
            {"PageGone", [](EndAcrossSites& t) { t.closePage(); }, false, 2},
            // An event of A's reader thread waits for the page's thread; the page goes, and the
            // thread's timer makes the event while the call is still running.
            {"PageGoneWhileAnEventWaits",
             [](EndAcrossSites& t) {
                 t.closePage();
                 EXPECT_TRUE(t.pumpUntilTheListenerHas(L"externalEvent")) << "A's event never came";
             },
             false, 2,
             [](EndAcrossSites& t) {
                 EXPECT_EQ(t.call(t.a, L"Events", {numberValue(1), numberValue(0), numberValue(0)}, nullptr), S_OK);
             }},
        });
        return endings;
    }

    // The thread's messages until the listener has been called so (at most two seconds).
    bool pumpUntilTheListenerHas(const wchar_t* method)
    {
        return pumpUntil([&] { return std::count(listener.calls.begin(), listener.calls.end(), method) > 0; });
    }

    void done(IAddInSite* s)
    {
        EXPECT_EQ(s->done(), S_OK);
        expectAnsweredAsEnded(s);
    }

    IAddInSite* a = nullptr;
    IAddInSite* p = nullptr;

protected:
    static const Ending& ending() { return std::get<0>(GetParam()); }
    static const Component& component() { return std::get<1>(GetParam()); }

    void SetUp() override
    {
        InsideCallTest::SetUp();
        if (component().destroyThrows)
            SetEnvironmentVariableW(L"FAKE_FAIL", L"Destroy");
        // The first site is the one made while loading, so A's object is made before P's.
        a = site();
        p = site();
    }
};

TEST_P(EndAcrossSites, EachObjectEndsOnceTheCallHasReturned)
{
    ASSERT_NE(a, nullptr);
    ASSERT_NE(p, nullptr);
    if (ending().before)
        ending().before(*this);
    int asked = 0;
    int doneInside = -1;
    listener.methods[L"queryBox"] = [this, &asked, &doneInside](VARIANT* result) {
        if (asked++ == 0) {
            ending().inAnswer(*this);
            doneInside = journalCount("Done");
        }
        V_VT(result) = VT_BOOL;
        V_BOOL(result) = VARIANT_TRUE;
    };
    VARIANT fails;
    VariantInit(&fails);
    V_VT(&fails) = VT_BOOL;
    V_BOOL(&fails) = ending().outerFails ? VARIANT_TRUE : VARIANT_FALSE;
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(call(p, L"Connection", {textValue(L"Previous"), textValue(L"Confirm"), fails}, &result),
              ending().outerFails ? E_FAIL : S_OK);
    VariantClear(&result);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(doneInside, 0) << "an object ended inside the call";
    EXPECT_EQ(journalCount("Destroyed inside its own call"), 0);
    EXPECT_EQ(journalCount("Done"), ending().ended);
    EXPECT_EQ(journalCount("DestroyObject"), component().hasDestroy ? ending().ended : 0);

    // Whatever is left ends with the page, each object once.
    closePage();
    EXPECT_EQ(journalCount("GetClassObject Fake"), 2);
    EXPECT_EQ(journalCount("Done"), 2);
    EXPECT_EQ(journalCount("DestroyObject"), component().hasDestroy ? 2 : 0);
    EXPECT_EQ(journalCount("Destroyed inside its own call"), 0);
    EXPECT_EQ(listener.refs, 1u);
}

INSTANTIATE_TEST_SUITE_P(PageEndings, EndAcrossSites,
                         ::testing::Combine(::testing::ValuesIn(EndAcrossSites::endings()),
                                            ::testing::ValuesIn(components())),
                         siteendings::caseName<EndAcrossSites>);

// A component calls its connection from a timer of its own on the page's thread, outside any call of
// the page's, and the page's answer ends the site: its done, its release, or an initialize anew. The
// end waits until the component's timer procedure has returned to the thread's loop, which then
// runs it: nothing waits for its own thread, the procedure goes on with its object and library, and
// each object ends once. An initialize connects at once and answers its own outcome, also one of
// the other kind, after which no site holds the component whose code is running. A second site
// of the component works on meanwhile and keeps the library loaded. Each component in a process of
// its own: one that keeps its objects keeps the library for the process.
struct TimerCase
{
    std::string name;
    // What the component's timer calls, and the listener method that answers it.
    const wchar_t* call;
    const wchar_t* callback;
    // InitializeElsewhere: an initialize of the other kind. PageGone: the page lets go of its
    // service and every site.
    enum Answer { Done, Release, Initialize, InitializeElsewhere, PageGone } answer;
    // A second site of the component is there throughout.
    bool second;
};

void PrintTo(const TimerCase& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<TimerCase> timerCases()
{
    std::vector<TimerCase> cases;
    for (const bool second : {false, true}) {
        const std::string with = second ? "WithASecondSite" : "";
        const TimerCase alone[] = {
            {"ConfirmDone", L"Confirm", L"queryBox", TimerCase::Done, second},
            {"ConfirmRelease", L"Confirm", L"queryBox", TimerCase::Release, second},
            {"ConfirmInitialize", L"Confirm", L"queryBox", TimerCase::Initialize, second},
            {"ConfirmInitializeElsewhere", L"Confirm", L"queryBox", TimerCase::InitializeElsewhere, second},
            {"ConfirmPageGone", L"Confirm", L"queryBox", TimerCase::PageGone, second},
            {"EventDone", L"ExternalEvent", L"externalEvent", TimerCase::Done, second},
            {"PlatformInfoDone", L"PlatformInfo", L"getUserAgent", TimerCase::Done, second},
            {"ReadDone", L"Read", L"readValue", TimerCase::Done, second},
            {"AlertDone", L"Alert", L"messageBox", TimerCase::Done, second},
        };
        for (TimerCase c : alone) {
            c.name += with;
            cases.push_back(c);
        }
    }
    return cases;
}

// Sites the page makes itself, without the service, whose first site would hold an object of the
// library.
class TimerEndTest : public InsideCallTest
{
protected:
    void SetUp() override { prepare(); }

    // The page's answer; what it answered. An initialize connects the class of that kind anew; one
    // elsewhere connects the component beside the adapter in place of an add-in, and in place of
    // the component a ProgID that no class has: its host is made and connects nothing.
    HRESULT answer(IAddInSite* s, TimerCase::Answer answer, const wchar_t* className, short type)
    {
        switch (answer) {
        case TimerCase::Done:
            return s->done();
        case TimerCase::Release:
            releaseSite(s);
            return S_OK;
        case TimerCase::Initialize:
            return initialize(s, className, type, type == 2 ? componentPath() : L"");
        case TimerCase::InitializeElsewhere:
            return type == 1 ? initialize(s, L"Fake", 2, componentPath())
                             : initialize(s, L"Kestrune.NoSuchAddIn", 1, L"");
        case TimerCase::PageGone:
            closePage();
            return S_OK;
        }
        return E_UNEXPECTED;
    }

    // Where the first line of the file that begins so is; -1 when there is none.
    static int firstIn(const std::vector<std::string>& lines, const std::string& begins)
    {
        const auto found = std::find_if(lines.begin(), lines.end(),
                                        [&](const std::string& line) { return line.rfind(begins, 0) == 0; });
        return found == lines.end() ? -1 : static_cast<int>(found - lines.begin());
    }
};

class EndFromTheComponentsTimer : public TimerEndTest,
                                  public ::testing::WithParamInterface<std::tuple<TimerCase, Component>>
{
protected:
    static const TimerCase& timerCase() { return std::get<0>(GetParam()); }
    static const Component& component() { return std::get<1>(GetParam()); }

    void SetUp() override
    {
        TimerEndTest::SetUp();
        if (component().destroyThrows)
            SetEnvironmentVariableW(L"FAKE_FAIL", L"Destroy");
    }
};

TEST_P(EndFromTheComponentsTimer, EndsOnceTheComponentsCodeHasLeftTheThread)
{
    const TimerCase& c = timerCase();
    // The page that goes has a service, whose first site holds the library's first object.
    const bool served = c.answer == TimerCase::PageGone;
    if (served) {
        openService();
        ASSERT_FALSE(HasFatalFailure());
    }
    IAddInSite* s = served ? site() : listenedSite();
    ASSERT_NE(s, nullptr);
    IAddInSite* other = !c.second ? nullptr : served ? site() : listenedSite();
    if (c.second) {
        ASSERT_NE(other, nullptr);
    }
    const int made = journalCount("GetClassObject Fake");
    int asked = 0;
    HRESULT answered = E_UNEXPECTED;
    std::vector<int> seenInside;
    const PageObject::Method usual = listener.methods[c.callback];
    listener.methods[c.callback] = [&](VARIANT* result) {
        if (asked++ == 0) {
            answered = answer(s, c.answer, L"Fake", 2);
            seenInside = {journalCount("Done"), journalCount("GetClassObject Fake")};
            if (c.answer == TimerCase::Done)
                expectAnsweredAsEnded(s);
        }
        if (usual)
            usual(result);
    };
    VARIANT armed;
    VariantInit(&armed);
    EXPECT_EQ(call(s, L"Connection", {textValue(L"Timer"), textValue(c.call)}, &armed), S_OK);
    ASSERT_TRUE(isTrue(armed)) << "the component armed no timer";
    {
        // An end that waits for its own thread never returns from the timer's message.
        const Watchdog watchdog("The component's timer procedure, with the page's answer to it,");
        EXPECT_TRUE(pumpUntil([&] { return journalCount("Timer went on Fake") > 0; }, 5000))
            << "the timer procedure did not go on";
    }
    // The procedure has returned to the loop, which has not turned since.
    EXPECT_EQ(journalCount("Done"), 0) << "the component ended before the loop turned";
    if (served) {
        // Whatever COM frees now, the adapter stays for the end still to run.
        EXPECT_EQ(canUnloadNow(), S_FALSE);
        CoFreeUnusedLibraries();
        EXPECT_NE(GetModuleHandleW(L"KestruneIE64.dll"), nullptr) << "the adapter went before the end ran";
    }
    EXPECT_TRUE(pumpUntil([&] { return journalCount("Done") > 0; }, 5000)) << "the end never ran";
    listener.methods[c.callback] = usual;
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(answered, c.answer == TimerCase::InitializeElsewhere ? CO_E_CLASSSTRING : S_OK);
    EXPECT_EQ(seenInside, (std::vector<int>{0, made + (c.answer == TimerCase::Initialize ? 1 : 0)}))
        << "the component ended inside its own call, or its successor was not made at once";
    const int wentOn = firstIn(journalLines(), "Timer went on Fake");
    EXPECT_NE(wentOn, -1) << "the timer procedure did not go on";
    EXPECT_LT(wentOn, firstIn(journalLines(), "Done")) << "the component ended before its timer procedure had returned";
    EXPECT_EQ(journalCount("Destroyed inside its own call"), 0);
    // The page that went ended both sites' components.
    const int ends = served && c.second ? 2 : 1;
    if (ends == 2) {
        EXPECT_TRUE(pumpUntil([&] { return journalCount("Done") == 2; })) << "the second end never ran";
    }
    EXPECT_EQ(journalCount("Done"), ends);
    EXPECT_EQ(journalCount("DestroyObject"), component().hasDestroy ? ends : 0);
    // Freed once the end has run, when no object of it is left; kept with a kept object.
    const bool objectLeft = (c.second && !served) || c.answer == TimerCase::Initialize;
    const bool destroyed = component().hasDestroy && !component().destroyThrows;
    EXPECT_EQ(componentLoaded(), objectLeft || !destroyed) << "the component's library went, or stayed";
    if (other && !served) {
        EXPECT_EQ(call(other, L"None", {}, nullptr), S_OK) << "the second site stopped working";
    }
    if (c.answer == TimerCase::Initialize) {
        EXPECT_EQ(call(s, L"None", {}, nullptr), S_OK) << "the new component does not answer";
    } else if (c.answer == TimerCase::Done || c.answer == TimerCase::InitializeElsewhere) {
        expectAnsweredAsEnded(s);
    }

    closePage();
    EXPECT_EQ(journalCount("Done"), journalCount("GetClassObject Fake"));
    EXPECT_EQ(journalCount("DestroyObject"), component().hasDestroy ? journalCount("GetClassObject Fake") : 0);
    EXPECT_EQ(journalCount("Destroyed inside its own call"), 0);
    EXPECT_EQ(listener.refs, 1u);
}

INSTANTIATE_TEST_SUITE_P(Timer, EndFromTheComponentsTimer,
                         ::testing::Combine(::testing::ValuesIn(timerCases()), ::testing::ValuesIn(components())),
                         [](const ::testing::TestParamInfo<std::tuple<TimerCase, Component>>& info) {
                             return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name;
                         });

// The component's timer procedure calls the page twice before the loop turns: the first answer
// lets go of the site's component (its done, its release, an initialize anew or of the other kind),
// the second ends a second site of the same component. The procedure's object is still running
// either way, whatever component the site has gone on to: both ends wait for the loop.
class CallsAgainBeforeTheLoopTurns
    : public TimerEndTest,
      public ::testing::WithParamInterface<std::tuple<TimerCase::Answer, Component>>
{
protected:
    void SetUp() override
    {
        TimerEndTest::SetUp();
        if (std::get<1>(GetParam()).destroyThrows)
            SetEnvironmentVariableW(L"FAKE_FAIL", L"Destroy");
    }
};

TEST_P(CallsAgainBeforeTheLoopTurns, EveryEndWaitsForTheLoop)
{
    const TimerCase::Answer first = std::get<0>(GetParam());
    const Component& component = std::get<1>(GetParam());
    IAddInSite* s = listenedSite();
    IAddInSite* other = listenedSite();
    ASSERT_TRUE(s && other);
    std::vector<int> seenInside;
    listener.methods[L"queryBox"] = [&](VARIANT* result) {
        if (seenInside.empty())
            answer(s, first, L"Fake", 2);
        else
            EXPECT_EQ(other->done(), S_OK);
        seenInside.push_back(journalCount("Done"));
        V_VT(result) = VT_BOOL;
        V_BOOL(result) = VARIANT_TRUE;
    };
    VARIANT armed;
    VariantInit(&armed);
    EXPECT_EQ(call(s, L"Connection", {textValue(L"Timer"), textValue(L"Confirm+Confirm")}, &armed), S_OK);
    ASSERT_TRUE(isTrue(armed)) << "the component armed no timer";
    {
        const Watchdog watchdog("The component's timer procedure, with the page's answers to it,");
        EXPECT_TRUE(pumpUntil([&] { return journalCount("Timer went on Fake") > 0; }, 5000))
            << "the timer procedure did not go on";
    }
    EXPECT_EQ(journalCount("Done"), 0) << "an end ran before the loop turned";
    EXPECT_TRUE(pumpUntil([&] { return journalCount("Done") == 2; }, 5000)) << "an end never ran";
    listener.methods[L"queryBox"] = usualAnswers()[L"queryBox"];
    EXPECT_EQ(seenInside, (std::vector<int>{0, 0})) << "an object ended inside the component's call";
    EXPECT_LT(firstIn(journalLines(), "Timer went on Fake"), firstIn(journalLines(), "Done"))
        << "an object ended before the timer procedure had returned";
    EXPECT_EQ(journalCount("Destroyed inside its own call"), 0);
    EXPECT_EQ(journalCount("Done"), 2);
    EXPECT_EQ(journalCount("DestroyObject"), component.hasDestroy ? 2 : 0);

    closePage();
    EXPECT_EQ(journalCount("Done"), journalCount("GetClassObject Fake"));
    EXPECT_EQ(journalCount("Destroyed inside its own call"), 0);
    EXPECT_EQ(listener.refs, 1u);
}

std::string againCaseName(const ::testing::TestParamInfo<std::tuple<TimerCase::Answer, Component>>& info)
{
    static const char* const answers[] = {"Done", "Release", "Initialize", "InitializeElsewhere", "PageGone"};
    return std::string(answers[std::get<0>(info.param)]) + "_" + std::get<1>(info.param).name;
}

// Named Timer/..._<component>, run with the component's timer rows.
INSTANTIATE_TEST_SUITE_P(Timer, CallsAgainBeforeTheLoopTurns,
                         ::testing::Combine(::testing::Values(TimerCase::Done, TimerCase::Release,
                                                              TimerCase::Initialize, TimerCase::InitializeElsewhere),
                                            ::testing::ValuesIn(components())),
                         againCaseName);

// The adapter's SetTimer fails while refused, as on a system out of timers: its import of it points
// here for the rest of the process.
class RefusedTimers
{
public:
    RefusedTimers() : m_installed(install()) {}
    ~RefusedTimers() { s_refused = false; }
    bool installed() const { return m_installed; }
    void refuse(bool refused) const { s_refused = refused; }

private:
    static UINT_PTR WINAPI setTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc)
    {
        if (!s_refused)
            return s_real(window, id, elapse, proc);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    static bool install()
    {
        auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(L"KestruneIE64.dll"));
        FARPROC real = GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetTimer");
        if (!base || !real)
            return false;
        const LONG headers = reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew;
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + headers);
        const DWORD imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
        for (auto* library = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports); library->Name; ++library) {
            auto* entry = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
            for (; entry->u1.Function; ++entry) {
                if (entry->u1.Function != reinterpret_cast<ULONG_PTR>(real) &&
                    entry->u1.Function != reinterpret_cast<ULONG_PTR>(&setTimer))
                    continue;
                s_real = reinterpret_cast<decltype(s_real)>(reinterpret_cast<void (*)()>(real));
                DWORD was = 0;
                VirtualProtect(&entry->u1.Function, sizeof entry->u1.Function, PAGE_READWRITE, &was);
                entry->u1.Function = reinterpret_cast<ULONG_PTR>(&setTimer);
                VirtualProtect(&entry->u1.Function, sizeof entry->u1.Function, was, &was);
                return true;
            }
        }
        return false;
    }

    static inline std::atomic<bool> s_refused{false};
    static inline UINT_PTR(WINAPI* s_real)(HWND, UINT_PTR, UINT, TIMERPROC) = nullptr;
    const bool m_installed;
};

// The timer that would run the end left for the thread's loop cannot be set: the end runs from the
// loop all the same, even when the page lets go of the only site of the component it ended and
// never calls the component again.
TEST_F(TimerEndTest, AnEndRunsFromTheLoopWhenItsOwnTimerIsRefused)
{
    IAddInSite* s = listenedSite();
    ASSERT_NE(s, nullptr);
    const RefusedTimers timers;
    ASSERT_TRUE(timers.installed()) << "the adapter imports no SetTimer";
    listener.methods[L"queryBox"] = [&](VARIANT* result) {
        EXPECT_EQ(s->done(), S_OK);
        // The call asks for its timer as it returns.
        timers.refuse(true);
        V_VT(result) = VT_BOOL;
        V_BOOL(result) = VARIANT_TRUE;
    };
    VARIANT armed;
    VariantInit(&armed);
    EXPECT_EQ(call(s, L"Connection", {textValue(L"Timer"), textValue(L"Confirm")}, &armed), S_OK);
    ASSERT_TRUE(isTrue(armed)) << "the component armed no timer";
    {
        const Watchdog watchdog("The component's timer procedure, with the page's answer to it,");
        EXPECT_TRUE(pumpUntil([&] { return journalCount("Timer went on Fake") > 0; }, 5000))
            << "the timer procedure did not go on";
    }
    timers.refuse(false);
    listener.methods[L"queryBox"] = usualAnswers()[L"queryBox"];
    EXPECT_EQ(journalCount("Done"), 0) << "the component ended before the loop turned";
    releaseSite(s);
    EXPECT_TRUE(pumpUntil([&] { return journalCount("Done") == 1; })) << "the end never ran";
    EXPECT_EQ(journalCount("DestroyObject"), 1);
    EXPECT_LT(firstIn(journalLines(), "Timer went on Fake"), firstIn(journalLines(), "Done"));
    EXPECT_FALSE(componentLoaded()) << "the component's library stayed";
    closePage();
    EXPECT_EQ(listener.refs, 1u);
}

// The same with the test COM add-in, whose timer makes the call through its callback interfaces
// and, once it returned, journals it: the add-in's end (Done, its release, the libraries COM frees)
// waits for its timer procedure too.
class EndFromAComAddInsTimer : public TimerEndTest, public ::testing::WithParamInterface<TimerCase>
{
protected:
    void SetUp() override
    {
        TimerEndTest::SetUp();
        m_addIn = addInJournal();
    }

    int ended() const { return linesIn(m_addIn, "Done"); }

    std::wstring m_addIn;
};

TEST_P(EndFromAComAddInsTimer, EndsOnceTheAddInsCodeHasLeftTheThread)
{
    const TimerCase& c = GetParam();
    IAddInSite* s = listenedSite(L"AddIn.TestAddIn", 1);
    ASSERT_NE(s, nullptr);
    IAddInSite* other = c.second ? listenedSite(L"AddIn.TestAddIn", 1) : nullptr;
    if (c.second) {
        ASSERT_NE(other, nullptr);
    }
    int asked = 0;
    HRESULT answered = E_UNEXPECTED;
    int endedInside = -1;
    const PageObject::Method usual = listener.methods[c.callback];
    listener.methods[c.callback] = [&](VARIANT* result) {
        if (asked++ == 0) {
            answered = answer(s, c.answer, L"AddIn.TestAddIn", 1);
            endedInside = ended();
        }
        if (usual)
            usual(result);
    };
    const std::wstring operation = std::wstring(c.call) == L"PlatformInfo" ? L"GetPlatformInfo" : c.call;
    VARIANT none;
    VariantInit(&none);
    EXPECT_EQ(call(s, L"Platform", {textValue(operation.c_str()), textValue(L"timer"), textValue(L"key"), none}, nullptr),
              S_OK);
    {
        const Watchdog watchdog("The add-in's timer procedure, with the page's answer to it,");
        EXPECT_TRUE(pumpUntil([&] { return ended() > 0; }, 5000)) << "the end never ran";
    }
    // The page that went ended both sites' add-ins.
    const bool gone = c.answer == TimerCase::PageGone;
    const int ends = gone && c.second ? 2 : 1;
    EXPECT_TRUE(pumpUntil([&] { return ended() == ends; })) << "an end never ran";
    listener.methods[c.callback] = usual;
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(answered, S_OK);
    EXPECT_EQ(endedInside, 0) << "the add-in ended inside its own call";
    const std::vector<std::string> lines = linesOf(m_addIn);
    const int returned = firstIn(lines, "Platform " + std::string(operation.begin(), operation.end()) + " timer");
    EXPECT_NE(returned, -1) << "the add-in's call never returned into its timer procedure";
    EXPECT_LT(returned, firstIn(lines, "Done")) << "the add-in ended before its timer procedure had returned";
    EXPECT_EQ(ended(), ends);
    if (other && !gone) {
        EXPECT_EQ(call(other, L"None", {}, nullptr), S_OK) << "the second site stopped working";
    }
    if (c.answer == TimerCase::Initialize) {
        EXPECT_EQ(call(s, L"None", {}, nullptr), S_OK) << "the new add-in does not answer";
    } else if (c.answer == TimerCase::InitializeElsewhere) {
        EXPECT_EQ(call(s, L"None", {}, nullptr), S_OK) << "the component put in its place does not answer";
    }
    closePage();
    EXPECT_EQ(ended(), linesIn(m_addIn, "Init 1"));
    EXPECT_EQ(listener.refs, 1u);
}

INSTANTIATE_TEST_SUITE_P(ComTimer, EndFromAComAddInsTimer, ::testing::ValuesIn(timerCases()),
                         [](const ::testing::TestParamInfo<TimerCase>& info) { return info.param.name; });

// An object that could not be destroyed lives on with its thread, which calls its connection round
// after round. The adapter keeps both for the rest of the process. Each test runs in a process of
// its own: what is kept stays for the process.

// The objects kept by the staged library: for want of DestroyObject, or as DestroyObject throws.
std::vector<Component> keptComponents()
{
    std::vector<Component> kept;
    for (const Component& c : components())
        if (!c.hasDestroy || c.destroyThrows)
            kept.push_back(c);
    return kept;
}

class KeptObjectTest : public InsideCallTest
{
public:
    void endCom()
    {
        if (m_comEnded)
            return;
        m_comEnded = true;
        CoUninitialize();
    }

protected:
    // The component keeps its objects: its DestroyObject throws, or its library has none.
    void keep(const Component& component)
    {
        if (component.destroyThrows)
            SetEnvironmentVariableW(L"FAKE_FAIL", L"Destroy");
    }
    void TearDown() override
    {
        if (!m_comEnded)
            closePage();
        SetEnvironmentVariableW(L"FAKE_FAIL", nullptr);
        endCom();
    }

    std::vector<std::string> workerLines() const
    {
        std::vector<std::string> lines;
        for (const std::string& line : journalLines())
            if (line.rfind("Worker", 0) == 0)
                lines.push_back(line);
        return lines;
    }

    // Two more of the worker's rounds have been journalled, the last one with this line: it made
    // at least one whole round from now. Meanwhile, with COM up, what it queued reaches the page.
    bool workerJournals(const std::string& line)
    {
        const std::size_t before = workerLines().size();
        const DWORD start = GetTickCount();
        for (;;) {
            const std::vector<std::string> lines = workerLines();
            if (lines.size() >= before + 2 && lines.back() == line)
                return true;
            if (GetTickCount() - start > 20000) {
                ADD_FAILURE() << "the worker did not journal \"" << line << "\" again; last: "
                              << (lines.empty() ? "none" : lines.back());
                return false;
            }
            MSG message;
            while (!m_comEnded && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&message);
            Sleep(2);
        }
    }

private:
    bool m_comEnded = false;
};

// However COM or the host lets go of the adapter once the page has gone, the object's thread
// calls on, answered as without a site, and the process ends as usual.
struct LettingGo
{
    const char* name;
    // COM's end is part of it.
    std::function<void(KeptObjectTest&)> run;
};

void PrintTo(const LettingGo& way, std::ostream* out)
{
    *out << way.name;
}

class KeptObject : public KeptObjectTest, public ::testing::WithParamInterface<std::tuple<LettingGo, Component>>
{
public:
    static std::vector<LettingGo> ways()
    {
        return {
            {"ApartmentEnds", [](KeptObjectTest& t) { t.endCom(); }},
            {"UnusedLibrariesFreed",
             [](KeptObjectTest& t) {
                 CoFreeUnusedLibraries();
                 t.endCom();
             }},
            // As a host that frees every library the apartment loaded, whatever they answer.
            {"HostFreesTheAdapter",
             [](KeptObjectTest& t) {
                 t.endCom();
                 for (int i = 0; i < 16; ++i) {
                     const HMODULE adapter = GetModuleHandleW(L"KestruneIE64.dll");
                     if (!adapter)
                         break;
                     FreeLibrary(adapter);
                 }
             }},
        };
    }

protected:
    static const LettingGo& way() { return std::get<0>(GetParam()); }
    static const Component& component() { return std::get<1>(GetParam()); }

    void SetUp() override
    {
        keep(component());
        InsideCallTest::SetUp();
    }
};

TEST_P(KeptObject, ItsThreadCallsOnWhenEverythingElseHasLetGo)
{
    IAddInSite* s = site();
    ASSERT_NE(s, nullptr);
    VARIANT none;
    VariantInit(&none);
    EXPECT_EQ(call(s, L"Connection", {textValue(L"Worker"), none, none}, nullptr), S_OK);
    ASSERT_TRUE(workerJournals("Worker true record"));
    EXPECT_EQ(s->done(), S_OK);
    ASSERT_TRUE(workerJournals("Worker false none"));
    closePage();
    EXPECT_EQ(listener.refs, 1u);

    way().run(*this);
    EXPECT_TRUE(workerJournals("Worker false none")) << "the object's thread stopped calling";
    EXPECT_NE(GetModuleHandleW(L"KestruneIE64.dll"), nullptr) << "the adapter went";
    EXPECT_EQ(canUnloadNow(), S_FALSE) << "the object's connection went";
    EXPECT_EQ(journalCount("Done"), 1);
    EXPECT_EQ(journalCount("DestroyObject"), component().destroyThrows ? 1 : 0);
    // The thread runs on while the process ends.
}

INSTANTIATE_TEST_SUITE_P(Kept, KeptObject,
                         ::testing::Combine(::testing::ValuesIn(KeptObject::ways()),
                                            ::testing::ValuesIn(keptComponents())),
                         [](const ::testing::TestParamInfo<std::tuple<LettingGo, Component>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// The site a host reports to, where the kept object's first call from its thread stays until the
// host has let the site go, or for two seconds. Whether the host let go meanwhile is kept.
class HeldSite : public IInnerListener
{
public:
    HeldSite()
        : m_inside(CreateEventW(nullptr, TRUE, FALSE, nullptr)), m_left(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          m_letGo(CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
    }
    ~HeldSite()
    {
        CloseHandle(m_inside);
        CloseHandle(m_left);
        CloseHandle(m_letGo);
    }
    HeldSite(const HeldSite&) = delete;
    HeldSite& operator=(const HeldSite&) = delete;

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IInnerListener)) {
            *out = static_cast<IInnerListener*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Not counted: it outlives the host's use.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }

    STDMETHODIMP SetEventBufferDepth(LONG) override { return S_OK; }
    STDMETHODIMP GetEventBufferDepth(LONG* depth) override
    {
        *depth = 1;
        return S_OK;
    }
    STDMETHODIMP CleanEventBuffer() override { return S_OK; }
    // The texts are handed over.
    STDMETHODIMP ExternalEvent(LPCWSTR source, LPCWSTR message, LPCWSTR data) override
    {
        SysFreeString(const_cast<BSTR>(source));
        SysFreeString(const_cast<BSTR>(message));
        SysFreeString(const_cast<BSTR>(data));
        if (m_calls++ == 0) {
            SetEvent(m_inside);
            m_letGoWhileInside = WaitForSingleObject(m_letGo, 2000) == WAIT_OBJECT_0;
            SetEvent(m_left);
        }
        return S_OK;
    }
    STDMETHODIMP AddError(unsigned short, LPCWSTR source, LPCWSTR description, LONG) override
    {
        SysFreeString(const_cast<BSTR>(source));
        SysFreeString(const_cast<BSTR>(description));
        return S_OK;
    }
    STDMETHODIMP Read(LPCWSTR, VARIANT*, LONG*, BSTR*) override { return E_FAIL; }
    STDMETHODIMP Write(LPCWSTR, VARIANT*) override { return E_FAIL; }
    STDMETHODIMP RegisterProfileAs(LPCWSTR) override { return E_FAIL; }
    STDMETHODIMP SetStatusLine(LPCWSTR text) override
    {
        SysFreeString(const_cast<BSTR>(text));
        return S_OK;
    }
    STDMETHODIMP ResetStatusLine() override { return S_OK; }

    bool waitInside() const { return WaitForSingleObject(m_inside, 20000) == WAIT_OBJECT_0; }
    bool waitLeft() const { return WaitForSingleObject(m_left, 20000) == WAIT_OBJECT_0; }
    void letGo() { SetEvent(m_letGo); }
    bool letGoWhileInside() const { return m_letGoWhileInside; }

private:
    const HANDLE m_inside, m_left, m_letGo;
    std::atomic<int> m_calls{0};
    std::atomic<bool> m_letGoWhileInside{false};
};

// The host lets its site go only once the kept object's calls have left it: the page may free the
// site then, while the object's thread calls on.
class KeptObjectHost : public KeptObjectTest, public ::testing::WithParamInterface<Component>
{
protected:
    void SetUp() override
    {
        keep(GetParam());
        prepare();
    }
};

TEST_P(KeptObjectHost, LetsItsSiteGoOnceTheObjectsCallsHaveLeftIt)
{
    IAdapterDefBase* host = create<IAdapterDefBase>(L"KestruneIE64.AdapterNative", IID_IAdapterDefBase);
    ASSERT_NE(host, nullptr);
    IComContext* context = nullptr;
    EXPECT_EQ(host->QueryInterface(IID_IComContext, reinterpret_cast<void**>(&context)), S_OK);
    HeldSite site;
    EXPECT_EQ(host->initialize(&site), S_OK);
    EXPECT_EQ(host->connect(L"Fake", componentPath().c_str()), S_OK);
    if (context) {
        SAFEARRAY* args = SafeArrayCreateVector(VT_VARIANT, 0, 3);
        VARIANT worker = textValue(L"Worker");
        LONG first = 0;
        SafeArrayPutElement(args, &first, &worker);
        VariantClear(&worker);
        VARIANT params;
        VariantInit(&params);
        V_VT(&params) = VT_ARRAY | VT_VARIANT;
        V_ARRAY(&params) = args;
        BSTR name = SysAllocString(L"Connection");
        VARIANT result;
        VariantInit(&result);
        EXPECT_EQ(context->call(name, &params, &result), S_OK);
        SysFreeString(name);
        VariantClear(&result);
        VariantClear(&params);
        context->Release();
    }

    const bool inside = site.waitInside();
    EXPECT_TRUE(inside) << "the object's thread never called";
    EXPECT_EQ(host->disconnect(), S_OK);
    site.letGo();
    if (inside) {
        ASSERT_TRUE(site.waitLeft()) << "the object's call never left the site";
        EXPECT_FALSE(site.letGoWhileInside()) << "the host let its site go while the object's call was inside it";
        EXPECT_TRUE(workerJournals("Worker false none")) << "the object's thread stopped calling";
    }
    host->Release();
}

INSTANTIATE_TEST_SUITE_P(Kept, KeptObjectHost, ::testing::ValuesIn(keptComponents()),
                         [](const ::testing::TestParamInfo<Component>& info) { return std::string(info.param.name); });


} // namespace
