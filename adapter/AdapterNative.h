#pragma once
// Plays the platform towards one Native API component object: loads its library, creates
// the object, and is its connection object, memory manager and source of message boxes and
// platform information. Everything the component asks of the platform goes to the owning
// site.

#include "AddInDefBase.h"
#include "ComponentBase.h"
#include "IAdapterContext.h"
#include "IMemoryManager.h"

#include <mutex>
#include <string>
#include <vector>

class AdapterNative : public IAddInDefBaseEx,
                      public IMemoryManager,
                      public IAdapterContext,
                      public IPlatformInfoN,
                      public IMsgBoxN,
                      public IAttachedInfoN
{
public:
    typedef long (*GetClassObjectFn)(const WCHAR_T*, IComponentBase**);
    typedef long (*DestroyObjectFn)(IComponentBase**);
    typedef int (*SetPlatformCapabilitiesFn)(int);
    typedef const WCHAR_T* (*GetClassNamesFn)();

    AdapterNative() = default;
    ~AdapterNative() override = default;
    AdapterNative(const AdapterNative&) = delete;
    AdapterNative& operator=(const AdapterNative&) = delete;

    // The component library by absolute path, per operating system; null when it does not load.
    static void* loadLibrary(const std::u16string& path);
    static void* findFunction(void* library, const char* name);
    static void closeLibrary(void* library);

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

    // IAdapterContext
    void initialize(AddInSite* site) override;
    void connect(const std::u16string& className, const std::u16string& path) override;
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

    // IPlatformInfoN, IMsgBoxN, IAttachedInfoN
    const AppInfo* ADDIN_API GetPlatformInfo() override;
    bool ADDIN_API Confirm(const WCHAR_T* text, tVariant* answer) override;
    bool ADDIN_API Alert(const WCHAR_T* text) override;
    AttachedType ADDIN_API GetAttachedInfo() override;

private:
    // A name the component handed over in memory of ours: copied, then released.
    void takeName(WCHAR_T* text, std::u16string& name);
    // Frees the page's buffers that the component replaced in the arguments without freeing.
    void releaseReplacedBuffers(const std::vector<CtVariant>& args);

    AddInSite* m_site = nullptr;
    void* m_lib = nullptr;
    std::u16string m_className;
    IComponentBase* m_component = nullptr;
    std::u16string m_version;
    std::u16string m_userAgent;
    std::u16string m_locale;
    std::u16string m_langCode;
    AppInfo m_appInfo{nullptr, nullptr, 0};

    // The platform information record is refilled on whatever thread asks.
    std::mutex m_infoMutex;
    // Buffers the page supplied to the call in progress that the component has not freed.
    std::mutex m_bufferMutex;
    std::vector<void*> m_pageBuffers;
};
