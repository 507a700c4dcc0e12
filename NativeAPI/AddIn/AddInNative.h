#ifndef ADDINNATIVE_H
#define ADDINNATIVE_H

#include "PlatformNativeBaseKDQ.h"
#include "PString.h"

class KestruneNativePrivate;
class PVKSettings;
struct _tVariant;
class IMemoryManager;

// The component class "InputDevice": an equipment driver of interface revision 4003.
class KestruneNative : public PlatformNativeBaseKDQ
{
public:
    KestruneNative();
    ~KestruneNative() override;

    bool ADDIN_API Init(void* connection) override;
    void ADDIN_API Done() override;
    bool ADDIN_API RegisterExtensionAs(WCHAR_T** extensionName) override;
    void ADDIN_API SetLocale(const WCHAR_T* locale) override;

    bool getDescription(tVariant* result, tVariant* params, long count, IMemoryManager* memory) override;
    bool getParameters(tVariant* result, tVariant* params, long count, IMemoryManager* memory) override;
    bool setParameter(tVariant* result, tVariant* params, long count, IMemoryManager* memory) override;

    // Driver methods bound by the method table without a virtual slot of the base.
    bool EquipmentParameters(tVariant* result, tVariant* params, long count, IMemoryManager* memory);
    bool ConnectEquipment(tVariant* result, tVariant* params, long count, IMemoryManager* memory);
    bool EquipmentTest(tVariant* result, tVariant* params, long count, IMemoryManager* memory);
    bool SetApplicationInformation(tVariant* result, tVariant* params, long count, IMemoryManager* memory);
    bool EquipmentAutoSetup(tVariant* result, tVariant* params, long count, IMemoryManager* memory);

    void setExtentionName(const PString& name);
    PString getExtentionName() const;
    void setEquipmentType(const PString& type);
    PString equipmentType() const;

    // The parameter page and the current value of every connection parameter.
    PVKSettings& settings();

protected:
    void initMethods();
    // The component has no properties.
    void initSetters() {}
    void initProperties() {}

private:
    bool unsupported(const char* method, tVariant* result, int line);

    KestruneNativePrivate* d;
};

#endif
