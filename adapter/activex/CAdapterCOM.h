/*
 * Declares one COM object that plays two roles: the adapter the site drives, and the connection
 * object an add-in is given. Its methods come in two layers. The capitalised interface methods do
 * the work, and the com::AppDispatchHost overrides further down forward to them, so a call through
 * the dispatch base and one through an interface run the same code. The add-in's objects are held
 * as raw interface pointers beside the site link, and the add-in's name, locale and language code
 * are held as owned wide text.
 */
#pragma once
// The component host a site creates for a COM add-in: connects an in-process add-in class of
// the adapter's folder, answers the site's IAdapterDefBase and IComContext from the add-in's
// IComLanguageExtender, and is the add-in's connection object ("AppDispatch") with the
// platform's callback interfaces, which pass everything on to the site's IInnerListener on
// the calling thread.

#include "AddInIE.h"
#include "AppDispatch.h"
#include "ComAddIn.h"
#include "ComObject.h"
#include "KeptAppInfo.h"
#include "SiteLink.h"

#include <string>

// IAdapterCOM is the dispatch interface of the com::AppDispatch base. The ten other bases are what
// the site and the add-in reach through QueryInterface.
class CAdapterCOM : public com::AppDispatch<IAdapterCOM>,
                    public IAdapterDefBase,
                    public IComContext,
                    public IAsyncEvent,
                    public IStatusLine,
                    public IPropertyProfile,
                    public IErrorLog,
                    public IExtWndsSupport,
                    public IMsgBox,
                    public IPlatformInfo,
                    public IConnectInfo
{
public:
    static const com::InterfaceEntry* interfaces();

    // IAdapterDefBase
    STDMETHODIMP initialize(IUnknown* site) override;
    STDMETHODIMP getInfo(LONG* version) override;
    STDMETHODIMP registerExtensionAs(BSTR* name) override;
    STDMETHODIMP isComponentLoaded(LONG* loaded) override;
    STDMETHODIMP connect(LPCWSTR name, LPCWSTR file) override;
    STDMETHODIMP disconnect() override;
    // These two slots keep the interface's layout and always answer E_NOTIMPL.
    STDMETHODIMP unused1() override { return E_NOTIMPL; }
    STDMETHODIMP unused2() override { return E_NOTIMPL; }
    STDMETHODIMP setLocale(LPCWSTR locale) override;
    STDMETHODIMP setLangCode(LPCWSTR code) override;

    // IComContext (its first three operations are the add-in's by-name calls)
    STDMETHODIMP getPropVal(BSTR name, VARIANT* value) override;
    STDMETHODIMP setPropVal(BSTR name, VARIANT* value) override;
    STDMETHODIMP call(BSTR name, VARIANT* params, VARIANT* result) override;
    STDMETHODIMP GetNProps(LONG* count) override;
    STDMETHODIMP GetPropName(LONG prop, LONG alias, BSTR* name) override;
    STDMETHODIMP IsPropReadable(LONG prop, LONG* flag) override;
    STDMETHODIMP IsPropWritable(LONG prop, LONG* flag) override;
    STDMETHODIMP FindProp(BSTR name, LONG* index) override;
    STDMETHODIMP GetNMethods(LONG* count) override;
    STDMETHODIMP GetMethodName(LONG method, LONG alias, BSTR* name) override;
    STDMETHODIMP GetNParams(LONG method, LONG* count) override;
    // Parameter direction is never reported, so a caller cannot learn from here which parameters
    // are inputs and which are outputs.
    STDMETHODIMP IsParamIn(LONG, LONG, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP IsParamOut(LONG, LONG, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetParamDefValue(LONG method, LONG param, LONG* hasDefault) override;
    STDMETHODIMP HasRetVal(LONG method, LONG* flag) override;
    STDMETHODIMP FindMethod(BSTR name, LONG* index) override;

    // IAsyncEvent
    STDMETHODIMP SetEventBufferDepth(long depth) override;
    STDMETHODIMP GetEventBufferDepth(long* depth) override;
    STDMETHODIMP ExternalEvent(BSTR source, BSTR message, BSTR data) override;
    STDMETHODIMP CleanEventBuffer() override;
    // IStatusLine
    STDMETHODIMP SetStatusLine(BSTR text) override;
    STDMETHODIMP ResetStatusLine() override;
    // IPropertyProfile
    STDMETHODIMP Read(BSTR name, VARIANT* value, IErrorLog* log) override;
    STDMETHODIMP Write(BSTR name, VARIANT* value) override;
    STDMETHODIMP RegisterProfileAs(BSTR name) override;
    // IErrorLog
    STDMETHODIMP AddError(LPCOLESTR name, EXCEPINFO* error) override;
    // IExtWndsSupport
    STDMETHODIMP GetAppMainFrame(HWND*) override { return E_NOTIMPL; }
    STDMETHODIMP GetAppMDIFrame(HWND*) override { return E_NOTIMPL; }
    STDMETHODIMP CreateAddInWindow(BSTR, BSTR, DWORD, DWORD, RECT*, DWORD, HWND*, IDispatch**) override
    {
        return E_NOTIMPL;
    }
    // IMsgBox
    STDMETHODIMP Confirm(BSTR text, VARIANT* result) override;
    STDMETHODIMP Alert(BSTR text) override;
    // IPlatformInfo
    STDMETHODIMP GetPlatformInfo(comaddin::AppInfo** info) override;
    // IConnectInfo
    STDMETHODIMP GetConnectInfo(LONG* info) override;

    // com::AppDispatchHost: the members through the interfaces above.
    HRESULT registerProfileAs(BSTR name) override { return RegisterProfileAs(name); }
    HRESULT read(BSTR name, VARIANT* value, IErrorLog* log) override { return Read(name, value, log); }
    HRESULT write(BSTR name, VARIANT* value) override { return Write(name, value); }
    // addError returns bool and addErrorAnswer returns HRESULT. Both are defined out of line,
    // unlike the one-line forwarders around them.
    bool addError(unsigned short code, BSTR source, BSTR description, long status) override;
    HRESULT addErrorAnswer(unsigned short code, BSTR source, BSTR description, long status) override;
    HRESULT setEventBufferDepth(long depth) override { return SetEventBufferDepth(depth); }
    HRESULT getEventBufferDepth(long* depth) override { return GetEventBufferDepth(depth); }
    HRESULT cleanEventBuffer() override { return CleanEventBuffer(); }
    HRESULT externalEvent(BSTR source, BSTR message, BSTR data) override
    {
        return ExternalEvent(source, message, data);
    }
    HRESULT setStatusLine(BSTR text) override { return SetStatusLine(text); }
    HRESULT resetStatusLine() override { return ResetStatusLine(); }
    // The add-in's by-name calls through its connection object reach the same getPropVal,
    // setPropVal and call that the site uses through IComContext.
    HRESULT contextCall(BSTR name, VARIANT* params, VARIANT* result) override { return call(name, params, result); }
    HRESULT contextGetPropVal(BSTR name, VARIANT* value) override { return getPropVal(name, value); }
    HRESULT contextSetPropVal(BSTR name, VARIANT* value) override { return setPropVal(name, value); }

protected:
    // Because construction is protected, only a derived class can create the object.
    CAdapterCOM() = default;
    // The destructor is virtual and protected, so the object cannot be deleted from outside
    // through a CAdapterCOM pointer.
    virtual ~CAdapterCOM();

private:
    SiteLink m_site;
    // The wstring members own their copies, so the caller's text need not outlive the call that
    // set it.
    std::wstring m_progId;
    std::wstring m_locale;
    std::wstring m_langCode;
    // These raw interface pointers all start null.
    IUnknown* m_addIn = nullptr;
    IComInitDone* m_initDone = nullptr;
    IComLanguageExtender* m_extender = nullptr;
    KeptAppInfo m_info{-1};
};
