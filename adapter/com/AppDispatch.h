#pragma once
// The connection object an add-in receives in Init ("AppDispatch"): its members by name, and
// the late-bound calls that reach the platform's side. The members are fixed by the add-in
// protocol; what each one does belongs to the object that plays the platform.

#include <windows.h>
#include <oaidl.h>

namespace com {

// The platform's side of the members, as the connection object's own callback interfaces
// perform them. Text arguments may be null (an argument the add-in left out).
class AppDispatchHost
{
public:
    virtual HRESULT registerProfileAs(BSTR name) = 0;
    virtual HRESULT read(BSTR name, VARIANT* value, IErrorLog* log) = 0;
    virtual HRESULT write(BSTR name, VARIANT* value) = 0;
    // True when the site took the error.
    virtual bool addError(unsigned short code, BSTR source, BSTR description, long status) = 0;
    // What the member "AddError" answers: by default whether the site took the error, as the
    // number 1 (S_FALSE) or 0.
    virtual HRESULT addErrorAnswer(unsigned short code, BSTR source, BSTR description, long status)
    {
        return addError(code, source, description, status) ? S_FALSE : S_OK;
    }
    virtual HRESULT setEventBufferDepth(long depth) = 0;
    virtual HRESULT getEventBufferDepth(long* depth) = 0;
    virtual HRESULT cleanEventBuffer() = 0;
    virtual HRESULT externalEvent(BSTR source, BSTR message, BSTR data) = 0;
    virtual HRESULT setStatusLine(BSTR text) = 0;
    virtual HRESULT resetStatusLine() = 0;
    // The add-in's own members by name.
    virtual HRESULT contextCall(BSTR name, VARIANT* params, VARIANT* result) = 0;
    virtual HRESULT contextGetPropVal(BSTR name, VARIANT* value) = 0;
    virtual HRESULT contextSetPropVal(BSTR name, VARIANT* value) = 0;

protected:
    ~AppDispatchHost() = default;
};

// What a profile read the site refused tells the add-in's error log: source "Tovik" and
// "Fail to read property '<name>'", the name cut to fit a text of at most 200 characters.
// E_FAIL, the answer of such a read.
HRESULT reportUnreadProperty(IErrorLog* log, LPCOLESTR name) noexcept;

// Member identifiers by name, compared without regard to case. A name not found gets -1 and
// makes the answer DISP_E_UNKNOWNNAME.
HRESULT appDispatchIDsOfNames(LPOLESTR* names, UINT count, DISPID* ids) noexcept;

// One late-bound call: the arguments converted to the member's parameter types, then the
// member performed on host.
HRESULT appDispatchInvoke(AppDispatchHost& host, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                          UINT* argError) noexcept;

// IDispatch of a connection object: Dispatch is IDispatch or a dispatch interface without
// members of its own; the derived object implements AppDispatchHost. No type information.
template <class Dispatch>
class AppDispatch : public Dispatch, public AppDispatchHost
{
public:
    STDMETHODIMP GetTypeInfoCount(UINT* count) override
    {
        if (count)
            *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_FAIL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
    {
        return appDispatchIDsOfNames(names, count, ids);
    }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                        UINT* argError) override
    {
        return appDispatchInvoke(*this, id, flags, params, result, argError);
    }
};

} // namespace com
