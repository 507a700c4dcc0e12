#pragma once
// Plays the platform towards one Native API component object: loads its library, creates
// the object, and is its connection object, memory manager and source of message boxes and
// platform information. Everything the component asks of the platform goes to the owning
// site.

#include "AdapterNativeBase.h"
#include "AddInSite.h"
#include "IAdapterContext.h"

#include <string>

class AdapterNative : public AdapterNativeBase<IAdapterContext, AdapterNative>,
                      public IPlatformInfoN,
                      public IMsgBoxN,
                      public IAttachedInfoN
{
public:
    AdapterNative();
    ~AdapterNative() override = default;

    // The component library by absolute path, per operating system; null when it does not load.
    static void* loadLibrary(const std::u16string& path);
    static void* findFunction(void* library, const char* name);
    static void closeLibrary(void* library);

    // IAddInDefBaseEx
    bool ADDIN_API Read(WCHAR_T* name, tVariant* value, long* errorCode, WCHAR_T** errorText) override;
    bool ADDIN_API Write(WCHAR_T* name, tVariant* value) override;
    bool ADDIN_API SetEventBufferDepth(long depth) override;
    long ADDIN_API GetEventBufferDepth() override;

    // IAdapterContext: what meets the library or page values.
    void initialize(AddInSite* site) override;
    void connect(const std::u16string& className, const std::u16string& path) override;
    void disconnect() override;
    bool GetParamDefValue(long method, long param, CNPVariant& value) override;
    void getPropVal(const std::u16string& name, CNPVariant& value) override;
    void setPropVal(const std::u16string& name, const CNPVariant& value) override;
    void call(const std::u16string& name, CNPVariant& params, CNPVariant& result) override;

    // IPlatformInfoN, IMsgBoxN, IAttachedInfoN
    const AppInfo* ADDIN_API GetPlatformInfo() override;
    bool ADDIN_API Confirm(const WCHAR_T* text, tVariant* answer) override;
    bool ADDIN_API Alert(const WCHAR_T* text) override;
    AttachedType ADDIN_API GetAttachedInfo() override;

    // Every call of the component reaches the site on the calling thread.
    AddInSite* pageSite() const { return m_site; }
    AddInSite* eventSite() const { return m_site; }

private:
    AddInSite* m_site = nullptr;
    void* m_lib = nullptr;
};
