#pragma once
// The component host a site creates for a COM add-in. The site reaches it through
// IAdapterDefBase and IComContext; scripts see an empty dispatch interface.

#include "AddInIE.h"
#include "ComObject.h"

template <class Dual, const IID* DualIid>
class CAdapterHost : public com::DispatchImpl<Dual, DualIid>, public IAdapterDefBase, public IComContext
{
public:
    static const com::InterfaceEntry* interfaces()
    {
        static const com::InterfaceEntry table[] = {
            com::entry<CAdapterHost, Dual>(*DualIid),
            com::entry<CAdapterHost, Dual>(IID_IDispatch),
            com::entry<CAdapterHost, IAdapterDefBase>(IID_IAdapterDefBase),
            com::entry<CAdapterHost, IComContext>(IID_IComContext),
            {nullptr, nullptr},
        };
        return table;
    }

    // IAdapterDefBase
    STDMETHODIMP initialize(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP getInfo(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP registerExtensionAs(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP isComponentLoaded(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP connect(LPCWSTR, LPCWSTR) override { return E_NOTIMPL; }
    STDMETHODIMP disconnect() override { return E_NOTIMPL; }
    STDMETHODIMP unused1() override { return E_NOTIMPL; }
    STDMETHODIMP unused2() override { return E_NOTIMPL; }
    STDMETHODIMP setLocale(LPCWSTR) override { return E_NOTIMPL; }
    STDMETHODIMP setLangCode(LPCWSTR) override { return E_NOTIMPL; }

    // IComContext
    STDMETHODIMP getPropVal(BSTR, VARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP setPropVal(BSTR, VARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP call(BSTR, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetNProps(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetPropName(LONG, LONG, BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP IsPropReadable(LONG, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP IsPropWritable(LONG, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP FindProp(BSTR, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetNMethods(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetMethodName(LONG, LONG, BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP GetNParams(LONG, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP IsParamIn(LONG, LONG, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP IsParamOut(LONG, LONG, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetParamDefValue(LONG, LONG, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP HasRetVal(LONG, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP FindMethod(BSTR, LONG*) override { return E_NOTIMPL; }

protected:
    CAdapterHost() = default;
    virtual ~CAdapterHost() = default;
};

using CAdapterCOM = CAdapterHost<IAdapterCOM, &IID_IAdapterCOM>;
