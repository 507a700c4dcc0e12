#pragma once
// The page's entry object. Scripts reach it through IDispatch, answered with the type
// information of IAddInServiceEx; its own table (IAddInServiceExt) adds three operations that
// have no dispatch identifiers.

#include "AddInIE.h"
#include "ComObject.h"
#include "ObjectSafety.h"

class CAddInServiceEx : public com::DispatchImpl<IAddInServiceExt, &IID_IAddInServiceEx>,
                        public com::ObjectSafetyImpl<INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA>
{
public:
    static const com::InterfaceEntry* interfaces();

    STDMETHODIMP init(IDispatch* listener) override;
    STDMETHODIMP loadAddIn(BSTR name, BSTR url, short type) override;
    STDMETHODIMP createInstance(BSTR name, IAddInSite** ppvObject) override;
    STDMETHODIMP releaseObject(IUnknown* src) override;
    STDMETHODIMP setLocale(BSTR locale) override;
    STDMETHODIMP makeTempDllPath(BSTR* path) override;
    STDMETHODIMP findMruPath(BSTR fileName, BSTR* path) override;
    STDMETHODIMP reserved(BSTR argument) override;

protected:
    CAddInServiceEx() = default;
    virtual ~CAddInServiceEx() = default;
};
