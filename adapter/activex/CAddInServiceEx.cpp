#include "CAddInServiceEx.h"

const com::InterfaceEntry* CAddInServiceEx::interfaces()
{
    static const com::InterfaceEntry table[] = {
        com::entry<CAddInServiceEx, IAddInServiceExt>(IID_IAddInServiceExt),
        com::entry<CAddInServiceEx, IAddInServiceExt>(IID_IDispatch),
        com::entry<CAddInServiceEx, IObjectSafety>(IID_IObjectSafety),
        {nullptr, nullptr},
    };
    return table;
}

STDMETHODIMP CAddInServiceEx::init(IDispatch*) { return E_NOTIMPL; }
STDMETHODIMP CAddInServiceEx::loadAddIn(BSTR, BSTR, short) { return E_NOTIMPL; }
STDMETHODIMP CAddInServiceEx::createInstance(BSTR, IAddInSite** ppvObject)
{
    if (ppvObject)
        *ppvObject = nullptr;
    return E_NOTIMPL;
}
STDMETHODIMP CAddInServiceEx::releaseObject(IUnknown*) { return E_NOTIMPL; }
STDMETHODIMP CAddInServiceEx::setLocale(BSTR) { return E_NOTIMPL; }
STDMETHODIMP CAddInServiceEx::makeTempDllPath(BSTR* path)
{
    if (path)
        *path = nullptr;
    return E_NOTIMPL;
}
STDMETHODIMP CAddInServiceEx::findMruPath(BSTR, BSTR* path)
{
    if (path)
        *path = nullptr;
    return E_NOTIMPL;
}
STDMETHODIMP CAddInServiceEx::reserved(BSTR) { return E_NOTIMPL; }
