/*
 * Declares the COM add-in protocol as pure abstract structs with fixed IIDs. The first group holds
 * the interfaces an add-in object implements. The second holds the platform's interfaces, which an
 * add-in obtains by QueryInterface on the connection object passed to IComInitDone::Init. Each
 * struct adds its slots after IUnknown or IPropertyBag, and every method uses STDMETHODCALLTYPE,
 * so calls across modules match the slot positions and calling convention add-ins expect. Nothing
 * here is implemented.
 */
#pragma once
// The COM add-in protocol: the interfaces an add-in object implements and the platform's
// callback interfaces it may ask its connection object for. Slot order and identifiers are
// what add-ins are compiled against; nothing here may be reordered.

#include <windows.h>
#include <oaidl.h>
#include <ocidl.h>

// The add-in's side.

inline constexpr IID IID_IComInitDone = {0xAB634001, 0xF13D, 0x11D0, {0xA4, 0x59, 0x00, 0x40, 0x95, 0xE1, 0xDA, 0xEA}};
struct IComInitDone : IUnknown
{
    // The connection object received here is the one the platform-side interfaces below are
    // queried from.
    virtual HRESULT STDMETHODCALLTYPE Init(IDispatch* connection) = 0;
    virtual HRESULT STDMETHODCALLTYPE Done() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInfo(SAFEARRAY** info) = 0;
};

inline constexpr IID IID_IComLanguageExtender = {0xAB634003, 0xF13D, 0x11D0, {0xA4, 0x59, 0x00, 0x40, 0x95, 0xE1, 0xDA, 0xEA}};
// Properties and methods are addressed by the numbers FindProp and FindMethod return. The name and
// count calls take those same numbers.
struct IComLanguageExtender : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE RegisterExtensionAs(BSTR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetNProps(long* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindProp(BSTR name, long* prop) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPropName(long prop, long alias, BSTR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPropVal(long prop, VARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPropVal(long prop, VARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsPropReadable(long prop, BOOL* readable) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsPropWritable(long prop, BOOL* writable) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetNMethods(long* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindMethod(BSTR name, long* method) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMethodName(long method, long alias, BSTR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetNParams(long method, long* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetParamDefValue(long method, long param, VARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE HasRetVal(long method, BOOL* has) = 0;
    // Parameters come as a pointer to the caller's SAFEARRAY pointer, so the callee reaches the
    // caller's array itself.
    virtual HRESULT STDMETHODCALLTYPE CallAsProc(long method, SAFEARRAY** params) = 0;
    virtual HRESULT STDMETHODCALLTYPE CallAsFunc(long method, VARIANT* result, SAFEARRAY** params) = 0;
};

inline constexpr IID IID_IComLanguageCode = {0xE84D42D7, 0xE111, 0x4453, {0x85, 0x94, 0x1F, 0x57, 0x01, 0x6F, 0x50, 0xE6}};
struct IComLanguageCode : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE SetUserInterfaceLanguageCode(LPCWSTR code) = 0;
};

inline constexpr IID IID_IComLocale = {0xE88A191E, 0x8F52, 0x4261, {0x9F, 0xAE, 0xFF, 0x7A, 0xA8, 0x4F, 0x5D, 0x7E}};
struct IComLocale : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE SetLocale(LPCWSTR locale) = 0;
};

// The platform's side, reached by QueryInterface on the connection object.

inline constexpr IID IID_IAsyncEvent = {0xAB634004, 0xF13D, 0x11D0, {0xA4, 0x59, 0x00, 0x40, 0x95, 0xE1, 0xDA, 0xEA}};
struct IAsyncEvent : IUnknown
{
    // The buffer depth set here is what GetEventBufferDepth reports. CleanEventBuffer empties that
    // buffer.
    virtual HRESULT STDMETHODCALLTYPE SetEventBufferDepth(long depth) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetEventBufferDepth(long* depth) = 0;
    virtual HRESULT STDMETHODCALLTYPE ExternalEvent(BSTR source, BSTR message, BSTR data) = 0;
    virtual HRESULT STDMETHODCALLTYPE CleanEventBuffer() = 0;
};

inline constexpr IID IID_IStatusLine = {0xAB634005, 0xF13D, 0x11D0, {0xA4, 0x59, 0x00, 0x40, 0x95, 0xE1, 0xDA, 0xEA}};
struct IStatusLine : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE SetStatusLine(BSTR text) = 0;
    virtual HRESULT STDMETHODCALLTYPE ResetStatusLine() = 0;
};

// A property bag (Read, Write) with one more slot.
inline constexpr IID IID_IPropertyProfile = {0xAB634002, 0xF13D, 0x11D0, {0xA4, 0x59, 0x00, 0x40, 0x95, 0xE1, 0xDA, 0xEA}};
// Derives from IPropertyBag, so Read and Write keep the bag's slots, and RegisterProfileAs follows
// them.
struct IPropertyProfile : IPropertyBag
{
    virtual HRESULT STDMETHODCALLTYPE RegisterProfileAs(BSTR name) = 0;
};

inline constexpr IID IID_IExtWndsSupport = {0xEFE19EA0, 0x09E4, 0x11D2, {0xA6, 0x01, 0x00, 0x80, 0x48, 0xDA, 0x00, 0xDE}};
struct IExtWndsSupport : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE GetAppMainFrame(HWND* frame) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAppMDIFrame(HWND* frame) = 0;
    // Returns both the created window's handle and its object through the last two out-pointers.
    virtual HRESULT STDMETHODCALLTYPE CreateAddInWindow(BSTR progId, BSTR title, long style, long exStyle,
                                                         RECT* rect, long flags, HWND* window,
                                                         IDispatch** object) = 0;
};

inline constexpr IID IID_IMsgBox = {0x3C2136B5, 0xB35A, 0x4FAC, {0x9A, 0xC3, 0xF7, 0x7F, 0x36, 0x1E, 0x94, 0x67}};
struct IMsgBox : IUnknown
{
    // Confirm answers through a VARIANT, while Alert returns only its HRESULT.
    virtual HRESULT STDMETHODCALLTYPE Confirm(BSTR text, VARIANT* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE Alert(BSTR text) = 0;
};

// What GetPlatformInfo hands out; the platform keeps it.
struct PlatformInfoRecord
{
    BSTR version;
    BSTR userAgent;
    long applicationType;
};

inline constexpr IID IID_IPlatformInfo = {0xAAABE126, 0x2230, 0x4A7D, {0x9D, 0xDA, 0x89, 0x87, 0xFD, 0x2A, 0x62, 0xBA}};
struct IPlatformInfo : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE GetPlatformInfo(PlatformInfoRecord** info) = 0;
};

inline constexpr IID IID_IConnectInfo = {0x6C269247, 0x815E, 0x42D9, {0x9B, 0x17, 0x5F, 0x17, 0xDF, 0x11, 0xB9, 0x8F}};
struct IConnectInfo : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE GetConnectInfo(long* info) = 0;
};

// The first three operations of the platform's context interface: an add-in's own properties
// and methods by name. (The system headers have an unrelated IContext.)
inline constexpr IID IID_IAddInContext = {0xDC2D1A61, 0x4031, 0x41D9, {0x87, 0x84, 0x45, 0x83, 0x4B, 0xDC, 0xC4, 0xE2}};
// Declaring only a prefix of the slots is enough to call them, since slots are positional. Later
// slots cannot be reached through this type.
struct IAddInContext : IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE getPropVal(BSTR name, VARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE setPropVal(BSTR name, VARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE call(BSTR name, VARIANT* params, VARIANT* result) = 0;
};
