#pragma once
// Plays the platform towards one component object in the plug-in: finds the component's
// bundle, creates the object and forwards what the component asks of the platform to the
// site. The component's own threads reach the page only through calls queued to the main
// thread; anything that needs the page's answer is refused off that thread, but for the
// platform information, which then answers what the page said last.

#include "AdapterNativeBase.h"
#include "AddInSite.h"
#include "IAdapterContext.h"

#include <CoreFoundation/CoreFoundation.h>

#include <mutex>
#include <string>
#include <thread>


class AdapterNative : public AdapterNativeBase<IAdapterContext, AdapterNative>,
                      public IPlatformInfoN,
                      public IMsgBoxN,
                      public IAttachedInfoN
{
public:
    explicit AdapterNative(NPP instance);
    ~AdapterNative() override;

    // The first bundle of the plug-in's built-in plug-ins folder, owned by the caller; null
    // when there is none.
    static CFBundleRef getExtensionRef();

    // IAddInDefBaseEx
    bool ADDIN_API Read(WCHAR_T* name, tVariant* value, long* errorCode, WCHAR_T** errorText) override;
    bool ADDIN_API Write(WCHAR_T* name, tVariant* value) override;
    bool ADDIN_API SetEventBufferDepth(long depth) override;
    long ADDIN_API GetEventBufferDepth() override;

    // IAdapterContext: what meets the bundle or page values.
    void initialize(const CNPObject& site) override;
    bool connect(const std::u16string& className, const std::u16string& location) override;
    void disconnect() override;
    bool GetParamDefValue(long method, long param, CNPVariant& value) override;
    void getPropVal(const std::u16string& name, CNPVariant& value) override;
    void setPropVal(const std::u16string& name, const NPVariant& value) override;
    bool call(const std::u16string& name, const NPVariant& params, NPObject* output, CNPVariant& result) override;

    // IPlatformInfoN, IMsgBoxN, IAttachedInfoN
    const AppInfo* ADDIN_API GetPlatformInfo() override;
    bool ADDIN_API Confirm(const WCHAR_T* text, tVariant* answer) override;
    bool ADDIN_API Alert(const WCHAR_T* text) override;
    AttachedType ADDIN_API GetAttachedInfo() override;

    // The site for a call that reaches the page at once: only on the main thread.
    AddInSite* pageSite() const;
    // The site queues what it passes on: any thread.
    AddInSite* eventSite() const { return m_site; }

private:
    void* bundleFunction(CFStringRef name) const;
    void releaseBundle();

    NPP m_instance;
    // Not a reference of its own: the site owns this object and outlives it.
    AddInSite* m_site = nullptr;
    CFBundleRef m_bundle = nullptr;
    const std::thread::id m_mainThread;
};
