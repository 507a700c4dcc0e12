#ifndef ADDINNATIVE_H
#define ADDINNATIVE_H

#include "PlatformNativeBaseKDQ.h"
#include "PString.h"

class KestruneNativePrivate;
class PVKSettings;
class PEvent;
class PError;
class PPropertyBag;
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
    bool test(tVariant* result, tVariant* params, long count, IMemoryManager* memory) override;
    bool open(tVariant* result, tVariant* params, long count, IMemoryManager* memory) override;
    bool close(tVariant* result, tVariant* params, long count, IMemoryManager* memory) override;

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

    // The sinks every device gets: each finished item goes to the platform as an external
    // event, on the thread that delivers it; device errors are dropped.
    void onInputEvent(PEvent* event);
    void onDeviceError(const PError& error);

    // The event name for an equipment type, "Base64" appended when the parameters'
    // "OutputDataType" is 1.
    static PString eventNameFor(const PString& equipmentType, const PPropertyBag& parameters);
    // The application type from the platform information; 0 when the platform offers none.
    int applicationType() const;
    // Completes the parameters of a device test or an auto-setup from the stored equipment type.
    void completeTestParameters(PPropertyBag& parameters) const;

protected:
    void initMethods();
    // The component has no properties.
    void initSetters() {}
    void initProperties() {}

private:
    // Registers a device, opens it with up to three attempts and answers its identifier;
    // a device that does not open is removed again and its error thrown.
    PString openDevice(PPropertyBag& parameters, const PPropertyBag* applicationBag, const char* method);

    KestruneNativePrivate* d;
};

#endif
