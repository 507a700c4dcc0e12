// The page's code runs inside a site's calls into its component: getters the site reads and the
// listener methods the component reaches during its method or its Done. A "done" or a new
// "initialize" asked there waits until the outermost call has returned; the call answers as
// usual and every component made goes exactly once. Runs beside the registered adapter with the
// fake component.
#include "AddInIE.h"

#include <dispex.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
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
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        wchar_t journal[MAX_PATH] = {};
        ASSERT_GT(GetEnvironmentVariableW(L"FAKE_JOURNAL", journal, MAX_PATH), 0u);
        m_journal = journal;
        DeleteFileW(m_journal.c_str());
        for (const auto& answer : usualAnswers())
            listener.methods[answer.first] = answer.second;
        for (const wchar_t* name : {L"addError", L"writeValue", L"registerProfileAs", L"messageBox",
                                    L"registerClassName"})
            listener.methods[name] = nullptr;

        CLSID clsid;
        ASSERT_EQ(CLSIDFromProgID(L"KestruneIE64.AddInServiceEx", &clsid), S_OK);
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IAddInServiceExt,
                                   reinterpret_cast<void**>(&service)),
                  S_OK);
        ASSERT_EQ(service->init(&listener), S_OK);
        BSTR name = SysAllocString(L"AddIn"), url = SysAllocString(L"");
        ASSERT_EQ(service->loadAddIn(name, url, 2), S_OK);
        SysFreeString(name);
        SysFreeString(url);
    }
    void TearDown() override
    {
        closePage();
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

    int journalCount(const std::string& line) const
    {
        int n = 0;
        if (std::FILE* f = _wfopen(m_journal.c_str(), L"rb")) {
            char buffer[256];
            while (std::fgets(buffer, sizeof buffer, f)) {
                std::string read(buffer);
                while (!read.empty() && (read.back() == '\n' || read.back() == '\r'))
                    read.pop_back();
                n += read == line;
            }
            std::fclose(f);
        }
        return n;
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

TEST_F(InsideCallTest, DoneOrInitializeFromAListenerMethodWaitsForTheCallToReturn)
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
            EXPECT_EQ(seenInside, (std::vector<int>{doneBefore, madeBefore}))
                << "the component ended or was replaced inside its own call";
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
// the end under way answers either at once and does it only once it is over, so Done and
// DestroyObject run once, on the living object.
TEST_F(InsideCallTest, DoneOrInitializeFromAListenerMethodDuringDoneWaitsForTheEnd)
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
                    seenInside = {journalCount("Done"), journalCount("GetClassObject Fake")};
                }
                if (answer)
                    answer(result);
            };
            SetEnvironmentVariableW(L"FAKE_DONE_CALLS", c.doneCalls);
            EXPECT_EQ(s->done(), S_OK);
            SetEnvironmentVariableW(L"FAKE_DONE_CALLS", nullptr);
            listener.methods[c.callback] = answer;
            EXPECT_TRUE(asked) << "the page was not asked during Done";
            EXPECT_EQ(seenInside, (std::vector<int>{doneBefore + 1, madeBefore}))
                << "the component was replaced while it ended";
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

} // namespace
