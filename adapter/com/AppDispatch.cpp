#include "AppDispatch.h"

#include <cstring>
#include <cwchar>
#include <string>

namespace com {

namespace {

struct Member
{
    DISPID id;
    const wchar_t* name;
    // 0 for the row naming the object itself, which cannot be called.
    int kind;
    int count;
    VARTYPE types[16];
};

constexpr VARTYPE kVariantRef = VT_VARIANT | VT_BYREF;
constexpr VARTYPE kI4Ref = VT_I4 | VT_BYREF;

// Add-ins look members up by these names and call them by these identifiers.
const Member kMembers[] = {
    {1, L"AppDispatch", 0, 0, {}},
    {2, L"RegisterProfileAs", 1, 1, {VT_BSTR}},
    {3, L"Read", 1, 3, {VT_BSTR, kVariantRef, VT_UNKNOWN}},
    {4, L"Write", 1, 2, {VT_BSTR, VT_VARIANT}},
    {5, L"AddError", 1, 4, {VT_I2, VT_BSTR, VT_BSTR, VT_I4}},
    {6, L"SetEventBufferDepth", 1, 1, {VT_I4}},
    {7, L"GetEventBufferDepth", 1, 1, {kI4Ref}},
    {8, L"CleanEventBuffer", 1, 0, {}},
    {9, L"ExternalEvent", 1, 3, {VT_BSTR, VT_BSTR, VT_BSTR}},
    {10, L"SetStatusLine", 1, 1, {VT_BSTR}},
    {11, L"ResetStatusLine", 1, 0, {}},
    {12, L"GetAppMainFrame", 1, 1, {kI4Ref}},
    {13, L"GetAppMDIFrame", 1, 1, {kI4Ref}},
    {14, L"CreateAddInWindow", 1, 0, {}},
    {15, L"call", 1, 2, {VT_BSTR, kVariantRef}},
    {16, L"getPropVal", 1, 2, {VT_BSTR, VT_EMPTY}},
    {17, L"setPropVal", 1, 2, {VT_BSTR, VT_VARIANT}},
    {-1, nullptr, 0, 0, {}},
};

const Member* findMember(DISPID id)
{
    for (const Member* m = kMembers; m->id != -1; ++m) {
        if (m->id == id)
            return m;
    }
    return nullptr;
}

// The converted arguments of one call, cleared however the call ends.
class Arguments
{
public:
    explicit Arguments(int count) : count_(count)
    {
        // Zeroed, so that a parameter the add-in left out reads as a null text or 0.
        std::memset(values_, 0, sizeof values_);
    }
    ~Arguments()
    {
        for (int i = 0; i < count_; ++i)
            VariantClear(&values_[i]);
    }
    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;

    VARIANT& operator[](int i) { return values_[i]; }

private:
    int count_;
    VARIANT values_[16];
};

// Where the depth goes: the caller's long, or the VARIANT it handed by reference.
void storeDepth(VARIANT& target, long depth)
{
    if (V_VT(&target) == (VT_I4 | VT_BYREF) && V_I4REF(&target)) {
        *V_I4REF(&target) = depth;
    } else if (V_VT(&target) == (VT_VARIANT | VT_BYREF) && V_VARIANTREF(&target)) {
        VARIANT* inner = V_VARIANTREF(&target);
        VariantClear(inner);
        V_VT(inner) = VT_I4;
        V_I4(inner) = depth;
    }
}

} // namespace

HRESULT reportUnreadProperty(IErrorLog* log, LPCOLESTR name) noexcept
{
    try {
        // The name is an argument of a bounded text, never a format of its own.
        std::wstring description = L"Fail to read property '";
        description += name ? name : L"";
        description += L"'";
        if (description.size() > 199)
            description.resize(199);
        EXCEPINFO error = {};
        error.bstrSource = SysAllocString(L"Tovik");
        error.bstrDescription = SysAllocStringLen(description.data(), static_cast<UINT>(description.size()));
        log->AddError(name, &error);
        SysFreeString(error.bstrSource);
        SysFreeString(error.bstrDescription);
    } catch (...) {
    }
    return E_FAIL;
}

HRESULT appDispatchIDsOfNames(LPOLESTR* names, UINT count, DISPID* ids) noexcept
{
    if (count == 0)
        return S_OK;
    if (!names || !ids)
        return E_INVALIDARG;
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
        ids[i] = -1;
        for (const Member* m = kMembers; m->id != -1 && names[i]; ++m) {
            if (_wcsicmp(names[i], m->name) == 0) {
                ids[i] = m->id;
                break;
            }
        }
        if (ids[i] == -1)
            hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT appDispatchInvoke(AppDispatchHost& host, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                          UINT* argError) noexcept
{
    const Member* member = findMember(id);
    if (!member || member->kind == 0 || !(flags & DISPATCH_METHOD))
        return DISP_E_MEMBERNOTFOUND;
    const UINT given = params ? params->cArgs : 0;
    if (params && params->cNamedArgs > 0)
        return DISP_E_NONAMEDARGS;
    if (given > 0 && !params->rgvarg)
        return E_INVALIDARG;

    Arguments p(member->count);
    for (int i = 0; i < member->count && static_cast<UINT>(i) < given; ++i) {
        // The caller's arguments lie in reverse order.
        VARIANT& argument = params->rgvarg[given - 1 - i];
        const VARTYPE type = member->types[i];
        const HRESULT hr = (type == VT_VARIANT || (type & VT_BYREF)) ? VariantCopy(&p[i], &argument)
                                                                      : VariantChangeType(&p[i], &argument, 0, type);
        if (FAILED(hr)) {
            if (argError)
                *argError = static_cast<UINT>(i);
            return DISP_E_TYPEMISMATCH;
        }
    }

    // Members that answer into the result still need somewhere to write when the caller
    // wants none.
    VARIANT scratch;
    VariantInit(&scratch);
    VARIANT* answer = result ? result : &scratch;
    HRESULT hr = E_INVALIDARG;
    switch (id) {
    case 2: hr = host.registerProfileAs(V_BSTR(&p[0])); break;
    case 3: hr = host.read(V_BSTR(&p[0]), answer, nullptr); break;
    case 4: hr = host.write(V_BSTR(&p[0]), &p[1]); break;
    case 5:
        hr = host.addErrorAnswer(static_cast<unsigned short>(V_I2(&p[0])), V_BSTR(&p[1]), V_BSTR(&p[2]), V_I4(&p[3]));
        break;
    case 6: hr = host.setEventBufferDepth(V_I4(&p[0])); break;
    case 7: {
        long depth = 0;
        hr = host.getEventBufferDepth(&depth);
        if (SUCCEEDED(hr))
            storeDepth(p[0], depth);
        break;
    }
    case 8: hr = host.cleanEventBuffer(); break;
    case 9: hr = host.externalEvent(V_BSTR(&p[0]), V_BSTR(&p[1]), V_BSTR(&p[2])); break;
    case 10: hr = host.setStatusLine(V_BSTR(&p[0])); break;
    case 11: hr = host.resetStatusLine(); break;
    case 12:
    case 13:
    case 14: hr = E_NOTIMPL; break;
    case 15: {
        // The parameters go to the add-in's call and come back with its out-values: the
        // caller's own VARIANT when it passed one by reference.
        VARIANT* values = &p[1];
        if (V_VT(values) == (VT_VARIANT | VT_BYREF) && V_VARIANTREF(values))
            values = V_VARIANTREF(values);
        hr = host.contextCall(V_BSTR(&p[0]), values, answer);
        break;
    }
    case 16: hr = host.contextGetPropVal(V_BSTR(&p[0]), answer); break;
    case 17: hr = host.contextSetPropVal(V_BSTR(&p[0]), &p[1]); break;
    }
    VariantClear(&scratch);
    return hr;
}

} // namespace com
