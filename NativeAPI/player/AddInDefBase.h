#pragma once
// The platform's connection object, handed to the component's Init, and the
// interfaces that its GetInterface gives out. Declaration order is table order.

#include "types.h"

#if defined(KESTRUNE_ANDROID)
#include <jni.h>
#endif

// Base of the interfaces reached through IAddInDefBaseEx::GetInterface; it adds no
// table entry of its own.
class IInterface {
};

// The numbers GetInterface takes. Number 2 names the host's Android interface in the
// Android build and the attachment information elsewhere.
enum Interfaces {
    eIMsgBox = 0,
    eIPlatformInfo = 1,
    eIAttachedInfo = 2,
    eIAndroidHost = 2
};

class IAddInDefBase {
public:
    virtual ~IAddInDefBase() {}
    virtual bool ADDIN_API AddError(unsigned short wcode, const WCHAR_T* source, const WCHAR_T* descr,
                                    long scode) = 0;
    virtual bool ADDIN_API Read(WCHAR_T* wszPropName, tVariant* pVal, long* pErrCode,
                                WCHAR_T** errDescriptor) = 0;
    virtual bool ADDIN_API Write(WCHAR_T* wszPropName, tVariant* pVar) = 0;
    virtual bool ADDIN_API RegisterProfileAs(WCHAR_T* wszProfileName) = 0;
    virtual bool ADDIN_API SetEventBufferDepth(long lDepth) = 0;
    virtual long ADDIN_API GetEventBufferDepth() = 0;
    // The texts need to stay valid for the call only.
    virtual bool ADDIN_API ExternalEvent(const WCHAR_T* wszSource, const WCHAR_T* wszMessage,
                                         const WCHAR_T* wszData) = 0;
    virtual void ADDIN_API CleanEventBuffer() = 0;
    virtual bool ADDIN_API SetStatusLine(const WCHAR_T* wszStatusLine) = 0;
    virtual void ADDIN_API ResetStatusLine() = 0;
};

class IAddInDefBaseEx : public IAddInDefBase {
public:
    virtual ~IAddInDefBaseEx() {}
    // The platform interface with the given number, or null.
    virtual void* ADDIN_API GetInterface(Interfaces iface) = 0;
};

// What GetPlatformInfo answers; the texts belong to the platform.
struct AppInfo {
    const WCHAR_T* AppVersion;
    const WCHAR_T* UserAgentInformation;
    int32_t Application;
};

class IPlatformInfoN : public IInterface {
public:
    virtual const AppInfo* ADDIN_API GetPlatformInfo() = 0;
};

class IMsgBoxN : public IInterface {
public:
    virtual bool ADDIN_API Confirm(const WCHAR_T* queryText, tVariant* retVal) = 0;
    virtual bool ADDIN_API Alert(const WCHAR_T* text) = 0;
};

class IAttachedInfoN : public IInterface {
public:
    enum AttachedType {
        eAttachedIsolated = 0,
        eAttachedNotIsolated = 1
    };
    virtual AttachedType ADDIN_API GetAttachedInfo() = 0;
};

#if defined(KESTRUNE_ANDROID)
// The hosting application's side on Android.
class IAndroidHostN : public IInterface {
public:
    // The hosting application's Activity, or null.
    virtual jobject ADDIN_API getHostActivity() = 0;
    // A class of the hosting application by dotted name, as a local reference, or null.
    virtual jclass ADDIN_API findHostClass(const WCHAR_T* className) = 0;
};
#endif
