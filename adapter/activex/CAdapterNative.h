#pragma once
// Plays the platform towards one Native API component object for a site: loads the component
// beside the adapter, creates and starts the object, answers the site's IAdapterDefBase and
// IComContext with COM values, and passes what the component asks of the platform to the
// site's IInnerListener on the calling thread (the site queues what must wait for the page).

#include "AddInDefBase.h"
#include "AddInIE.h"
#include "ComObject.h"
#include "SiteLink.h"
#include "ComponentLink.h"

#include <atomic>
#include <mutex>
#include <string>

class CAdapterNative : public com::DispatchImpl<IAdapterNative, &IID_IAdapterNative>,
                       public IAdapterDefBase,
                       public IComContext,
                       public IAddInDefBaseEx,
                       public IMemoryManager,
                       public IPlatformInfoN,
                       public IMsgBoxN,
                       public IAttachedInfoN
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
    STDMETHODIMP unused1() override { return E_NOTIMPL; }
    STDMETHODIMP unused2() override { return E_NOTIMPL; }
    STDMETHODIMP setLocale(LPCWSTR locale) override;
    STDMETHODIMP setLangCode(LPCWSTR code) override;

    // IComContext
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
    STDMETHODIMP IsParamIn(LONG, LONG, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP IsParamOut(LONG, LONG, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetParamDefValue(LONG method, LONG param, LONG* hasDefault) override;
    STDMETHODIMP HasRetVal(LONG method, LONG* flag) override;
    STDMETHODIMP FindMethod(BSTR name, LONG* index) override;

    // IAddInDefBaseEx
    bool ADDIN_API AddError(unsigned short code, const WCHAR_T* source, const WCHAR_T* description,
                            long status) override;
    bool ADDIN_API Read(WCHAR_T* name, tVariant* value, long* errorCode, WCHAR_T** errorText) override;
    bool ADDIN_API Write(WCHAR_T* name, tVariant* value) override;
    bool ADDIN_API RegisterProfileAs(WCHAR_T* name) override;
    bool ADDIN_API SetEventBufferDepth(long depth) override;
    long ADDIN_API GetEventBufferDepth() override;
    bool ADDIN_API ExternalEvent(const WCHAR_T* source, const WCHAR_T* message, const WCHAR_T* data) override;
    void ADDIN_API CleanEventBuffer() override;
    bool ADDIN_API SetStatusLine(const WCHAR_T* text) override;
    void ADDIN_API ResetStatusLine() override;
    void* ADDIN_API GetInterface(Interfaces iface) override;

    // IMemoryManager
    bool ADDIN_API AllocMemory(void** memory, unsigned long size) override;
    void ADDIN_API FreeMemory(void** memory) override;

    // IPlatformInfoN, IMsgBoxN, IAttachedInfoN
    const AppInfo* ADDIN_API GetPlatformInfo() override;
    bool ADDIN_API Confirm(const WCHAR_T* text, tVariant* answer) override;
    bool ADDIN_API Alert(const WCHAR_T* text) override;
    AttachedType ADDIN_API GetAttachedInfo() override;

    // Its last reference gone: freed, unless its object was kept (it could not be destroyed),
    // which may call it as long as the process lives.
    void freeWhenOut(void (*freeNow)(CAdapterNative*));

protected:
    CAdapterNative() = default;
    virtual ~CAdapterNative();

private:
    bool connected() const { return m_link.component() != nullptr; }

    ComponentLink m_link;
    HMODULE m_lib = nullptr;
    SiteLink m_site;

    PlatformInfoRecord m_platformInfo;
};
