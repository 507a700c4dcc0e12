#pragma once

#include "ComponentBase.h"
#include "PError.h"
#include "PString.h"
#include "PVKExtention.h"

class IAddInDefBase;
class IMemoryManager;
class PlatformNativeBasePrivate;

// The platform's add-in interface implemented once for any add-in: lookups
// and calls are answered from the inherited registry, and every failure of an
// interface call is stored as the last error and reported through AddError.
// SetLocale is left to the component class.
class PlatformNativeBase : public IComponentBase, public PVKExtention {
public:
    PlatformNativeBase();
    PlatformNativeBase(PString const& version, PString const& extentionName);
    ~PlatformNativeBase() override;

    PlatformNativeBase(PlatformNativeBase const&) = delete;
    PlatformNativeBase& operator=(PlatformNativeBase const&) = delete;

    // IInitDoneBase
    bool ADDIN_API Init(void* connection) override;
    bool ADDIN_API setMemManager(void* memoryManager) override;
    long ADDIN_API GetInfo() override;
    void ADDIN_API Done() override;

    // ILanguageExtenderBase
    bool ADDIN_API RegisterExtensionAs(WCHAR_T** extensionName) override;
    long ADDIN_API GetNProps() override;
    long ADDIN_API FindProp(const WCHAR_T* name) override;
    WCHAR_T* ADDIN_API GetPropName(long index, long language) override;
    bool ADDIN_API GetPropVal(const long index, tVariant* value) override;
    bool ADDIN_API SetPropVal(const long index, tVariant* value) override;
    bool ADDIN_API IsPropReadable(const long index) override;
    bool ADDIN_API IsPropWritable(const long index) override;
    long ADDIN_API GetNMethods() override;
    long ADDIN_API FindMethod(const WCHAR_T* name) override;
    WCHAR_T* ADDIN_API GetMethodName(const long index, const long language) override;
    long ADDIN_API GetNParams(const long index) override;
    bool ADDIN_API GetParamDefValue(const long methodIndex, const long paramIndex, tVariant* value) override;
    bool ADDIN_API HasRetVal(const long index) override;
    bool ADDIN_API CallAsProc(const long index, tVariant* params, const long count) override;
    bool ADDIN_API CallAsFunc(const long index, tVariant* result, tVariant* params, const long count) override;

    // UserLanguageBase
    void ADDIN_API SetUserInterfaceLanguageCode(const WCHAR_T* code) override;

    virtual bool isInitialized() const;

    PString version() const;
    PString extentionName() const;
    void setLastError(PError const& error);
    PError lastError() const;

    // Stores the error as the last error and, with a connection, hands it to
    // the platform's AddError under `messageCode`.
    void pushError(int messageCode, PString const& source, PError const& error);
    void pushError(int messageCode, PError const& error);

protected:
    IAddInDefBase* connection() const;
    IMemoryManager* memoryManager() const;

private:
    IAddInDefBase* m_connection;
    IMemoryManager* m_memoryManager;
    PlatformNativeBasePrivate* d;
};
