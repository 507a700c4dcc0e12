// The add-in's connection object as add-ins reach it late-bound: member names, argument
// conversion and which platform operation each identifier performs, against a host that
// records what reaches it.
#include "AppDispatch.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// A null BSTR reads as "<null>" so a missing argument shows in the recorded line. SysStringLen
// keeps the whole length, embedded nulls included.
std::wstring text(BSTR value)
{
    return value ? std::wstring(value, SysStringLen(value)) : L"<null>";
}

// Each member the dispatcher reaches appends one line to calls through note and answers S_OK. The
// tests compare those lines to learn which member ran and with what converted arguments.
class RecordingHost : public com::AppDispatchHost
{
public:
    HRESULT registerProfileAs(BSTR name) override { return note(L"RegisterProfileAs " + text(name)); }
    HRESULT read(BSTR name, VARIANT* value, IErrorLog* log) override
    {
        // Read fills the result with VT_I4 42 so a test can see the value arrive in the caller's
        // result variant.
        V_VT(value) = VT_I4;
        V_I4(value) = 42;
        return note(L"Read " + text(name) + (log ? L" log" : L" nolog"));
    }
    HRESULT write(BSTR name, VARIANT* value) override
    {
        return note(L"Write " + text(name) + L" vt" + std::to_wstring(V_VT(value)));
    }
    // The tests expect the dispatcher to answer S_FALSE when this returns true and S_OK when it
    // returns false.
    bool addError(unsigned short code, BSTR source, BSTR description, long status) override
    {
        note(L"AddError " + std::to_wstring(code) + L" " + text(source) + L" " + text(description) + L" " +
             std::to_wstring(status));
        return acceptErrors;
    }
    HRESULT setEventBufferDepth(long depth) override { return note(L"SetEventBufferDepth " + std::to_wstring(depth)); }
    HRESULT getEventBufferDepth(long* depth) override
    {
        *depth = 77;
        return note(L"GetEventBufferDepth");
    }
    HRESULT cleanEventBuffer() override { return note(L"CleanEventBuffer"); }
    HRESULT externalEvent(BSTR source, BSTR message, BSTR data) override
    {
        return note(L"ExternalEvent " + text(source) + L" " + text(message) + L" " + text(data));
    }
    HRESULT setStatusLine(BSTR line) override { return note(L"SetStatusLine " + text(line)); }
    HRESULT resetStatusLine() override { return note(L"ResetStatusLine"); }
    HRESULT contextCall(BSTR name, VARIANT* params, VARIANT*) override
    {
        return note(L"call " + text(name) + L" vt" + std::to_wstring(V_VT(params)));
    }
    HRESULT contextGetPropVal(BSTR name, VARIANT*) override { return note(L"getPropVal " + text(name)); }
    HRESULT contextSetPropVal(BSTR name, VARIANT*) override { return note(L"setPropVal " + text(name)); }

    HRESULT note(const std::wstring& call)
    {
        calls.push_back(call);
        return S_OK;
    }

    std::vector<std::wstring> calls;
    // Switched off by ErrorTheSiteRefusesAnswersZero to take the refusing path of AddError.
    bool acceptErrors = true;
};

// Arguments in the order the add-in writes them; DISPPARAMS holds them reversed.
class Args
{
public:
    Args() = default;
    // Only values is cleared. reversed holds bitwise copies of the same VARIANTs, so clearing it
    // too would free each BSTR twice.
    ~Args()
    {
        for (VARIANT& v : values)
            VariantClear(&v);
    }
    Args& str(const wchar_t* s)
    {
        VARIANT v;
        VariantInit(&v);
        V_VT(&v) = VT_BSTR;
        V_BSTR(&v) = SysAllocString(s);
        return push(v);
    }
    Args& i4(long n)
    {
        VARIANT v;
        VariantInit(&v);
        V_VT(&v) = VT_I4;
        V_I4(&v) = n;
        return push(v);
    }
    // The variant only points at the caller's storage. Clearing a VT_BYREF variant leaves the
    // target alone, so the caller keeps ownership.
    Args& ref(VARTYPE type, void* target)
    {
        VARIANT v;
        VariantInit(&v);
        V_VT(&v) = VT_BYREF | type;
        V_BYREF(&v) = target;
        return push(v);
    }
    // Rebuilds the reversed copy on each call, so the last argument pushed sits at rgvarg[0]. For
    // example, str(L"k").i4(3) gives rgvarg[0] = I4 3 and rgvarg[1] = BSTR "k". The returned
    // pointer lasts until the next call or until Args is destroyed.
    DISPPARAMS* params()
    {
        reversed.assign(values.rbegin(), values.rend());
        // No arguments gives a null rgvarg with a count of zero, and no named arguments.
        dp = DISPPARAMS{reversed.empty() ? nullptr : reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
        return &dp;
    }

private:
    Args& push(const VARIANT& v)
    {
        values.push_back(v);
        return *this;
    }
    std::vector<VARIANT> values;
    std::vector<VARIANT> reversed;
    DISPPARAMS dp{};
};

// The HRESULT is ignored; an unknown name is seen through the -1 the lookup writes.
DISPID idOf(const wchar_t* name)
{
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = 0;
    com::appDispatchIDsOfNames(names, 1, &id);
    return id;
}

TEST(AppDispatchNames, AreFoundWithoutRegardToCaseAndUnknownOnesMarked)
{
    // Lookup ignores case: "externalevent" finds 9 and "SETPROPVAL" finds 17, while a longer name
    // such as "ExternalEventX" is not a prefix match.
    EXPECT_EQ(idOf(L"externalevent"), 9);
    EXPECT_EQ(idOf(L"AppDispatch"), 1);
    EXPECT_EQ(idOf(L"SETPROPVAL"), 17);
    EXPECT_EQ(idOf(L"ExternalEventX"), -1);

    LPOLESTR names[] = {const_cast<LPOLESTR>(L"Nope"), const_cast<LPOLESTR>(L"Read")};
    DISPID ids[2] = {0, 0};
    // One unknown name fails the whole call, yet every slot is still written.
    EXPECT_EQ(com::appDispatchIDsOfNames(names, 2, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], -1);
    EXPECT_EQ(ids[1], 3) << "every name is looked up, the later ones too";
    // Zero names with null arrays is accepted and touches nothing.
    EXPECT_EQ(com::appDispatchIDsOfNames(nullptr, 0, nullptr), S_OK);
}

HRESULT invoke(RecordingHost& host, DISPID id, Args& args, WORD flags = DISPATCH_METHOD, VARIANT* result = nullptr,
               UINT* argError = nullptr)
{
    return com::appDispatchInvoke(host, id, flags, args.params(), result, argError);
}

TEST(AppDispatchInvoke, PerformsEachMemberWithConvertedArguments)
{
    struct Case
    {
        DISPID id;
        std::function<void(Args&)> fill;
        HRESULT expected;
        std::wstring call;
    };
    // Text converts to numbers where a member takes them ("7" becomes code 7, "10" becomes depth
    // 10), and numbers convert to text: i4(12) is recorded as source "12". A third argument left
    // out reaches ExternalEvent as a null BSTR. DISPIDs 12 to 14 answer E_NOTIMPL without reaching
    // the host.
    const Case cases[] = {
        {2, [](Args& a) { a.str(L"prof"); }, S_OK, L"RegisterProfileAs prof"},
        {4, [](Args& a) { a.str(L"k").i4(3); }, S_OK, L"Write k vt3"},
        {5, [](Args& a) { a.str(L"7").str(L"src").str(L"descr").i4(-5); }, S_FALSE, L"AddError 7 src descr -5"},
        {6, [](Args& a) { a.str(L"10"); }, S_OK, L"SetEventBufferDepth 10"},
        {8, [](Args&) {}, S_OK, L"CleanEventBuffer"},
        {9, [](Args& a) { a.str(L"s").str(L"m").str(L"d"); }, S_OK, L"ExternalEvent s m d"},
        {9, [](Args& a) { a.i4(12).str(L"m"); }, S_OK, L"ExternalEvent 12 m <null>"},
        {10, [](Args& a) { a.str(L"line"); }, S_OK, L"SetStatusLine line"},
        {11, [](Args&) {}, S_OK, L"ResetStatusLine"},
        {12, [](Args&) {}, E_NOTIMPL, L""},
        {13, [](Args&) {}, E_NOTIMPL, L""},
        {14, [](Args&) {}, E_NOTIMPL, L""},
        {16, [](Args& a) { a.str(L"P"); }, S_OK, L"getPropVal P"},
        {17, [](Args& a) { a.str(L"P").i4(1); }, S_OK, L"setPropVal P"},
    };
    for (const Case& c : cases) {
        // A fresh host for each case keeps calls down to that case's single line.
        RecordingHost host;
        Args args;
        c.fill(args);
        EXPECT_EQ(invoke(host, c.id, args), c.expected) << "DISPID " << c.id;
        // An empty call text means nothing may reach the host.
        const std::vector<std::wstring> expected = c.call.empty() ? std::vector<std::wstring>{}
                                                                   : std::vector<std::wstring>{c.call};
        EXPECT_EQ(host.calls, expected) << "DISPID " << c.id;
    }
}

TEST(AppDispatchInvoke, ErrorTheSiteRefusesAnswersZero)
{
    RecordingHost host;
    host.acceptErrors = false;
    Args args;
    args.i4(1).str(L"s").str(L"d").i4(0);
    EXPECT_EQ(invoke(host, 5, args), S_OK);
}

TEST(AppDispatchInvoke, ReadAnswersIntoTheResultWithoutLog)
{
    RecordingHost host;
    Args args;
    VARIANT ignored;
    VariantInit(&ignored);
    // The second, by-reference argument is passed but the host is told no log: "nolog".
    args.str(L"name").ref(VT_VARIANT, &ignored);
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(invoke(host, 3, args, DISPATCH_METHOD, &result), S_OK);
    EXPECT_EQ(host.calls, std::vector<std::wstring>{L"Read name nolog"});
    EXPECT_EQ(V_VT(&result), VT_I4);
    EXPECT_EQ(V_I4(&result), 42);

    // No result wanted: the member still has somewhere to write.
    Args again;
    again.str(L"name");
    EXPECT_EQ(invoke(host, 3, again), S_OK);
}

TEST(AppDispatchInvoke, DepthReachesTheCallersReference)
{
    RecordingHost host;
    long depth = 0;
    Args args;
    // A by-reference long and a by-reference VARIANT both receive the depth. The variant also gets
    // its type set to VT_I4.
    args.ref(VT_I4, &depth);
    EXPECT_EQ(invoke(host, 7, args), S_OK);
    EXPECT_EQ(depth, 77);

    VARIANT inner;
    VariantInit(&inner);
    Args byVariant;
    byVariant.ref(VT_VARIANT, &inner);
    EXPECT_EQ(invoke(host, 7, byVariant), S_OK);
    EXPECT_EQ(V_VT(&inner), VT_I4);
    EXPECT_EQ(V_I4(&inner), 77);
}

TEST(AppDispatchInvoke, CallGetsTheVariantTheAddInPassedByReference)
{
    RecordingHost host;
    VARIANT params;
    VariantInit(&params);
    V_VT(&params) = VT_I4;
    Args args;
    // The host receives the add-in's own variant: its VT_I4 type shows as "vt3".
    args.str(L"Method").ref(VT_VARIANT, &params);
    EXPECT_EQ(invoke(host, 15, args), S_OK);
    EXPECT_EQ(host.calls, std::vector<std::wstring>{L"call Method vt3"});
}

TEST(AppDispatchInvoke, RefusesWhatCannotBeCalled)
{
    struct Case
    {
        const char* what;
        DISPID id;
        WORD flags;
        bool named;
        HRESULT expected;
    };
    const Case cases[] = {
        {"the object's own row", 1, DISPATCH_METHOD, false, DISP_E_MEMBERNOTFOUND},
        {"an unknown identifier", 99, DISPATCH_METHOD, false, DISP_E_MEMBERNOTFOUND},
        {"a property read alone", 9, DISPATCH_PROPERTYGET, false, DISP_E_MEMBERNOTFOUND},
        {"a named argument", 9, DISPATCH_METHOD, true, DISP_E_NONAMEDARGS},
    };
    for (const Case& c : cases) {
        RecordingHost host;
        Args args;
        args.str(L"a");
        // Named arguments are patched in after params(), since a later params() call would
        // overwrite dp.
        DISPPARAMS* params = args.params();
        DISPID named = 0;
        if (c.named) {
            params->rgdispidNamedArgs = &named;
            params->cNamedArgs = 1;
        }
        // Each refusal must happen before any host member runs.
        EXPECT_EQ(com::appDispatchInvoke(host, c.id, c.flags, params, nullptr, nullptr), c.expected) << c.what;
        EXPECT_TRUE(host.calls.empty()) << c.what;
    }
}

TEST(AppDispatchInvoke, ArgumentThatDoesNotConvertIsNamedAndNothingCalled)
{
    RecordingHost host;
    Args args;
    args.str(L"x");
    UINT argError = 99;
    EXPECT_EQ(invoke(host, 6, args, DISPATCH_METHOD, nullptr, &argError), DISP_E_TYPEMISMATCH);
    // The bad argument's index counts in the order the add-in wrote the arguments, not the
    // reversed DISPPARAMS order. "x" is at index 0.
    EXPECT_EQ(argError, 0u);

    Args second;
    second.str(L"1").str(L"s").str(L"d").str(L"not a number");
    // The fourth argument sits at rgvarg[0] yet is reported as 3. The first three converted, and
    // still nothing reaches the host.
    EXPECT_EQ(invoke(host, 5, second, DISPATCH_METHOD, nullptr, &argError), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argError, 3u);
    EXPECT_TRUE(host.calls.empty());
}

// Lives on the stack, so AddRef and Release return fixed counts and never delete. AddError keeps
// only the texts the tests compare.
class RecordingLog : public IErrorLog
{
public:
    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP AddError(LPCOLESTR name, EXCEPINFO* error) override
    {
        property = name;
        source = text(error->bstrSource);
        description = text(error->bstrDescription);
        return S_OK;
    }
    std::wstring property, source, description;
};

// The name is inserted as text, so "%s%n%x" appears literally. A 300-character name is cut to 176
// characters after the 23-character prefix "Fail to read property '". That makes 199 characters in
// all, with no closing quote.
TEST(UnreadProperty, ReachesTheLogWithTheNameAsTextNeverAsFormat)
{
    const struct
    {
        std::wstring name;
        std::wstring description;
    } cases[] = {
        {L"X", L"Fail to read property 'X'"},
        {L"%s%n%x", L"Fail to read property '%s%n%x'"},
        {std::wstring(300, L'n'), L"Fail to read property '" + std::wstring(199 - 23, L'n')},
    };
    for (const auto& c : cases) {
        RecordingLog log;
        // The report always answers E_FAIL and names "Tovik" as the source.
        EXPECT_EQ(com::reportUnreadProperty(&log, c.name.c_str()), E_FAIL);
        EXPECT_EQ(log.property, c.name);
        EXPECT_EQ(log.source, L"Tovik");
        EXPECT_EQ(log.description, c.description);
    }
}

} // namespace
