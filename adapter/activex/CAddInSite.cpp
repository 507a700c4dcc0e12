#include "CAddInSite.h"

const com::InterfaceEntry* CAddInSite::interfaces()
{
    static const com::InterfaceEntry table[] = {
        com::entry<CAddInSite, IAddInSiteEx>(IID_IAddInSite),
        com::entry<CAddInSite, IAddInSiteEx>(IID_IDispatch),
        com::entry<CAddInSite, IInnerListener>(IID_IInnerListener),
        com::entry<CAddInSite, ISiteEx>(IID_ISiteEx),
        {nullptr, nullptr},
    };
    return table;
}

STDMETHODIMP CAddInSite::initialize(BSTR, LONG, short, BSTR) { return E_NOTIMPL; }
STDMETHODIMP CAddInSite::getName(BSTR*) { return E_NOTIMPL; }
STDMETHODIMP CAddInSite::getObject(IUnknown**) { return E_NOTIMPL; }
STDMETHODIMP CAddInSite::getPropertyValue(BSTR, VARIANT*) { return E_NOTIMPL; }
STDMETHODIMP CAddInSite::setPropertyValue(BSTR, VARIANT*) { return E_NOTIMPL; }
STDMETHODIMP CAddInSite::call(BSTR, VARIANT*, VARIANT*) { return E_NOTIMPL; }
STDMETHODIMP CAddInSite::done() { return E_NOTIMPL; }
STDMETHODIMP CAddInSite::getVersion(LONG*) { return E_NOTIMPL; }
STDMETHODIMP CAddInSite::getInfo(BSTR*) { return E_NOTIMPL; }
STDMETHODIMP CAddInSite::callback(VARIANT*) { return E_NOTIMPL; }

STDMETHODIMP CAddInSite::SetEventBufferDepth(LONG) { return E_NOTIMPL; }
STDMETHODIMP CAddInSite::GetEventBufferDepth(LONG*) { return E_NOTIMPL; }
STDMETHODIMP CAddInSite::CleanEventBuffer() { return E_NOTIMPL; }
STDMETHODIMP CAddInSite::ExternalEvent(LPCWSTR, LPCWSTR, LPCWSTR) { return E_NOTIMPL; }
STDMETHODIMP CAddInSite::AddError(unsigned short, LPCWSTR, LPCWSTR, LONG) { return E_NOTIMPL; }
STDMETHODIMP CAddInSite::Read(LPCWSTR, VARIANT*, LONG*, BSTR*) { return E_NOTIMPL; }
STDMETHODIMP CAddInSite::Write(LPCWSTR, VARIANT*) { return E_NOTIMPL; }
STDMETHODIMP CAddInSite::RegisterProfileAs(LPCWSTR) { return E_NOTIMPL; }
STDMETHODIMP CAddInSite::SetStatusLine(LPCWSTR) { return E_NOTIMPL; }
STDMETHODIMP CAddInSite::ResetStatusLine() { return E_NOTIMPL; }

STDMETHODIMP CAddInSite::setListener(IDispatch*) { return E_NOTIMPL; }
STDMETHODIMP CAddInSite::setLocale(LPCWSTR) { return E_NOTIMPL; }
STDMETHODIMP CAddInSite::setLangCode(LPCWSTR) { return E_NOTIMPL; }
STDMETHODIMP CAddInSite::addError(unsigned short, LPCWSTR, LPCWSTR, LONG) { return E_NOTIMPL; }
STDMETHODIMP CAddInSite::readValue(LPCWSTR, VARIANT*) { return E_NOTIMPL; }
STDMETHODIMP CAddInSite::writeValue(LPCWSTR, VARIANT*) { return E_NOTIMPL; }
STDMETHODIMP CAddInSite::registerProfileAs(LPCWSTR) { return E_NOTIMPL; }
STDMETHODIMP CAddInSite::setStatusLine(LPCWSTR) { return E_NOTIMPL; }
STDMETHODIMP CAddInSite::resetStatusLine() { return E_NOTIMPL; }
STDMETHODIMP CAddInSite::externalEvent(LPCWSTR, LPCWSTR, LPCWSTR) { return E_NOTIMPL; }
STDMETHODIMP CAddInSite::getObject(LPCWSTR) { return E_NOTIMPL; }
STDMETHODIMP CAddInSite::registerClassName(LPCWSTR) { return E_NOTIMPL; }
STDMETHODIMP CAddInSite::messageBox(LPCWSTR) { return E_NOTIMPL; }
STDMETHODIMP CAddInSite::queryBox(LPCWSTR, VARIANT*) { return E_NOTIMPL; }
STDMETHODIMP CAddInSite::getUserAgent(VARIANT*) { return E_NOTIMPL; }
STDMETHODIMP CAddInSite::createObject(LPCWSTR, VARIANT*) { return E_NOTIMPL; }
STDMETHODIMP CAddInSite::getVersion(BSTR*) { return E_NOTIMPL; }
