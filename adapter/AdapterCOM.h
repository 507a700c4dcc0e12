#pragma once
// Plays the platform towards one COM add-in object: creates it by ProgID, is its connection
// object ("AppDispatch") and answers the platform's callback interfaces it asks for, each
// forwarded to the owning site on the calling thread. The site reaches the add-in through
// IAdapterContext.

#include "AppDispatch.h"
#include "ComAddIn.h"
#include "ComObject.h"
#include "IAdapterContext.h"
#include "KeptAppInfo.h"

#include <string>

// The first three operations of the platform's context interface: an add-in's own properties
// and methods by name. (The system headers have an unrelated IContext.)
inline constexpr IID IID_IAddInContext = {0xDC2D1A61, 0x4031, 0x41D9, {0x87, 0x84, 0x45, 0x83, 0x4B, 0xDC, 0xC4, 0xE2}};
struct IAddInContext : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE getPropVal(BSTR name, VARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE setPropVal(BSTR name, VARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE call(BSTR name, VARIANT* params, VARIANT* result) = 0;
};

// The connection object's own dispatch interface; it adds no members.
inline constexpr IID IID_IAdapterCOM = {0x42750485, 0x0A79, 0x4DD1, {0xB7, 0xE8, 0x23, 0x81, 0x42, 0x89, 0xA3, 0x72}};
struct IAdapterCOM : IDispatch
{
};

class AdapterCOM : public com::AppDispatch<IAdapterCOM>,
                   public IAsyncEvent,
                   public IStatusLine,
                   public IPropertyProfile,
                   public IAddInContext,
                   public IErrorLog,
                   public IExtWndsSupport,
                   public IMsgBox,
                   public IPlatformInfo,
                   public IConnectInfo,
                   public IAdapterContext
{
public:
    static const com::InterfaceEntry* interfaces();

    // A new object holding one reference, which destroy gives back.
    static IAdapterContext* create();

    // The host's message box, owned by the browser's window when one is found: kind 0 asks
    // yes or no (true for yes), kind 1 informs (true when acknowledged).
    static bool showMessageBox(const WCHAR_T* text, int kind);

    // IAdapterContext
    void initialize(AddInSite* site) override;
    void connect(const std::u16string& progId, const std::u16string& file) override;
    bool isComponentLoaded() override;
    void setLocale(const std::u16string& locale) override;
    void setLangCode(const std::u16string& langCode) override;
    long getInfo() override;
    bool registerExtensionAs(std::u16string& name) override;
    void disconnect() override;
    void destroy() override;
    long GetNProps() override;
    void GetPropName(long prop, long alias, std::u16string& name) override;
    bool IsPropReadable(long prop) override;
    bool IsPropWritable(long prop) override;
    long FindProp(const std::u16string& name) override;
    long GetNMethods() override;
    void GetMethodName(long method, long alias, std::u16string& name) override;
    long GetNParams(long method) override;
    bool IsParamIn(long method, long param) override;
    bool IsParamOut(long method, long param) override;
    bool GetParamDefValue(long method, long param, CNPVariant& value) override;
    bool HasRetVal(long method) override;
    long FindMethod(const std::u16string& name) override;
    void getPropVal(const std::u16string& name, CNPVariant& value) override;
    void setPropVal(const std::u16string& name, const CNPVariant& value) override;
    void call(const std::u16string& name, CNPVariant& params, CNPVariant& result) override;

    // com::AppDispatchHost
    HRESULT registerProfileAs(BSTR name) override { return RegisterProfileAs(name); }
    HRESULT read(BSTR name, VARIANT* value, IErrorLog* log) override { return Read(name, value, log); }
    HRESULT write(BSTR name, VARIANT* value) override { return Write(name, value); }
    bool addError(unsigned short code, BSTR source, BSTR description, long status) override;
    HRESULT setEventBufferDepth(long depth) override { return SetEventBufferDepth(depth); }
    HRESULT getEventBufferDepth(long* depth) override { return GetEventBufferDepth(depth); }
    HRESULT cleanEventBuffer() override { return CleanEventBuffer(); }
    HRESULT externalEvent(BSTR source, BSTR message, BSTR data) override { return ExternalEvent(source, message, data); }
    HRESULT setStatusLine(BSTR text) override { return SetStatusLine(text); }
    HRESULT resetStatusLine() override { return ResetStatusLine(); }
    HRESULT contextCall(BSTR name, VARIANT* params, VARIANT* result) override { return call(name, params, result); }
    HRESULT contextGetPropVal(BSTR name, VARIANT* value) override { return getPropVal(name, value); }
    HRESULT contextSetPropVal(BSTR name, VARIANT* value) override { return setPropVal(name, value); }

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
    // IAddInContext
    STDMETHODIMP getPropVal(BSTR name, VARIANT* value) override;
    STDMETHODIMP setPropVal(BSTR name, VARIANT* value) override;
    STDMETHODIMP call(BSTR name, VARIANT* params, VARIANT* result) override;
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

protected:
    AdapterCOM() = default;
    virtual ~AdapterCOM();

private:
    IComLanguageExtender* extender() const;
    template <class Op, class... Args>
    long askNumber(long unknown, Op op, Args... args);
    template <class Op, class... Args>
    bool askFlag(Op op, Args... args);
    template <class Op>
    void askName(Op op, long index, long alias, std::u16string& name);

    AddInSite* m_site = nullptr;
    std::u16string m_progId;
    std::u16string m_locale;
    std::u16string m_langCode;
    IUnknown* m_object = nullptr;
    IComInitDone* m_initDone = nullptr;
    IComLanguageExtender* m_extender = nullptr;
    CLSID m_clsid = CLSID_NULL;

    // Asked on whatever thread the add-in calls from.
    KeptAppInfo m_info{-1};
};
