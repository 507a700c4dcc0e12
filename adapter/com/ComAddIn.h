#pragma once
// The COM add-in protocol: the interfaces an add-in object offers the platform, and the
// platform's callback interfaces an add-in may ask its connection object (the IDispatch handed
// to Init) for. All of them are in-process only and never marshalled, so they are plain C++
// declarations; every operation answers an HRESULT.

#include <windows.h>
#include <oaidl.h>
#include <ocidl.h>

namespace comaddin {

// The platform information record: the platform's version, the user agent and the application
// type, in this order.
struct AppInfo
{
    BSTR AppVersion;
    BSTR UserAgentInformation;
    LONG Application;
};

} // namespace comaddin

// --- Offered by the add-in object.

// {AB634001-F13D-11D0-A459-004095E1DAEA}
struct IComInitDone : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE Init(IDispatch* connection) = 0;
    virtual HRESULT STDMETHODCALLTYPE Done() = 0;
    // The host passes a one-dimensional array of VARIANTs; element 0 is the add-in's version.
    virtual HRESULT STDMETHODCALLTYPE GetInfo(SAFEARRAY** info) = 0;
};

// {AB634003-F13D-11D0-A459-004095E1DAEA}
struct IComLanguageExtender : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE RegisterExtensionAs(BSTR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetNProps(long* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindProp(BSTR name, long* index) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPropName(long prop, long alias, BSTR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPropVal(long prop, VARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPropVal(long prop, VARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsPropReadable(long prop, BOOL* readable) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsPropWritable(long prop, BOOL* writable) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetNMethods(long* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindMethod(BSTR name, long* index) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMethodName(long method, long alias, BSTR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetNParams(long method, long* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetParamDefValue(long method, long param, VARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE HasRetVal(long method, BOOL* has) = 0;
    virtual HRESULT STDMETHODCALLTYPE CallAsProc(long method, SAFEARRAY** params) = 0;
    virtual HRESULT STDMETHODCALLTYPE CallAsFunc(long method, VARIANT* result, SAFEARRAY** params) = 0;
};

// {E84D42D7-E111-4453-8594-1F57016F50E6}
struct IComLanguageCode : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE SetUserInterfaceLanguageCode(LPCWSTR code) = 0;
};

// {E88A191E-8F52-4261-9FAE-FF7AA84F5D7E}
struct IComLocale : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE SetLocale(LPCWSTR locale) = 0;
};

// --- Offered by the platform's connection object.

// {AB634004-F13D-11D0-A459-004095E1DAEA}
struct IAsyncEvent : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE SetEventBufferDepth(long depth) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetEventBufferDepth(long* depth) = 0;
    virtual HRESULT STDMETHODCALLTYPE ExternalEvent(BSTR source, BSTR message, BSTR data) = 0;
    virtual HRESULT STDMETHODCALLTYPE CleanEventBuffer() = 0;
};

// {AB634005-F13D-11D0-A459-004095E1DAEA}
struct IStatusLine : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE SetStatusLine(BSTR text) = 0;
    virtual HRESULT STDMETHODCALLTYPE ResetStatusLine() = 0;
};

// {AB634002-F13D-11D0-A459-004095E1DAEA}
struct IPropertyProfile : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE Read(BSTR name, VARIANT* value, IErrorLog* log) = 0;
    virtual HRESULT STDMETHODCALLTYPE Write(BSTR name, VARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE RegisterProfileAs(BSTR name) = 0;
};

// {EFE19EA0-09E4-11D2-A601-008048DA00DE}: windows of the platform; a browser host has none.
struct IExtWndsSupport : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE GetAppMainFrame(HWND* window) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAppMDIFrame(HWND* window) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateAddInWindow(BSTR progId, BSTR name, DWORD style, DWORD exStyle,
                                                         RECT* rect, DWORD flags, HWND* window,
                                                         IDispatch** object) = 0;
};

// {3C2136B5-B35A-4FAC-9AC3-F77F361E9467}
struct IMsgBox : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE Confirm(BSTR text, VARIANT* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE Alert(BSTR text) = 0;
};

// {AAABE126-2230-4A7D-9DDA-8987FD2A62BA}: the record stays the platform's.
struct IPlatformInfo : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE GetPlatformInfo(comaddin::AppInfo** info) = 0;
};

// {6C269247-815E-42D9-9B17-5F17DF11B98F}
struct IConnectInfo : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE GetConnectInfo(LONG* info) = 0;
};

namespace comaddin {

constexpr IID IID_IComInitDone{0xAB634001, 0xF13D, 0x11D0, {0xA4, 0x59, 0x00, 0x40, 0x95, 0xE1, 0xDA, 0xEA}};
constexpr IID IID_IComLanguageExtender{0xAB634003, 0xF13D, 0x11D0, {0xA4, 0x59, 0x00, 0x40, 0x95, 0xE1, 0xDA, 0xEA}};
constexpr IID IID_IComLanguageCode{0xE84D42D7, 0xE111, 0x4453, {0x85, 0x94, 0x1F, 0x57, 0x01, 0x6F, 0x50, 0xE6}};
constexpr IID IID_IComLocale{0xE88A191E, 0x8F52, 0x4261, {0x9F, 0xAE, 0xFF, 0x7A, 0xA8, 0x4F, 0x5D, 0x7E}};
constexpr IID IID_IAsyncEvent{0xAB634004, 0xF13D, 0x11D0, {0xA4, 0x59, 0x00, 0x40, 0x95, 0xE1, 0xDA, 0xEA}};
constexpr IID IID_IStatusLine{0xAB634005, 0xF13D, 0x11D0, {0xA4, 0x59, 0x00, 0x40, 0x95, 0xE1, 0xDA, 0xEA}};
constexpr IID IID_IPropertyProfile{0xAB634002, 0xF13D, 0x11D0, {0xA4, 0x59, 0x00, 0x40, 0x95, 0xE1, 0xDA, 0xEA}};
constexpr IID IID_IExtWndsSupport{0xEFE19EA0, 0x09E4, 0x11D2, {0xA6, 0x01, 0x00, 0x80, 0x48, 0xDA, 0x00, 0xDE}};
constexpr IID IID_IMsgBox{0x3C2136B5, 0xB35A, 0x4FAC, {0x9A, 0xC3, 0xF7, 0x7F, 0x36, 0x1E, 0x94, 0x67}};
constexpr IID IID_IPlatformInfo{0xAAABE126, 0x2230, 0x4A7D, {0x9D, 0xDA, 0x89, 0x87, 0xFD, 0x2A, 0x62, 0xBA}};
constexpr IID IID_IConnectInfo{0x6C269247, 0x815E, 0x42D9, {0x9B, 0x17, 0x5F, 0x17, 0xDF, 0x11, 0xB9, 0x8F}};

} // namespace comaddin
