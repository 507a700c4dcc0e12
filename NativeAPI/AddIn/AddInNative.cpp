/*
 * Implements the input-device component that the platform drives. Init registers a fixed table of
 * twenty driver methods, and each handler forwards to a member function. Open and ConnectEquipment
 * build a property bag from the stored page or from XML, add an event name and the application
 * type, and have DeviceManager create and open a Device. That Device's data sink turns each
 * finished input into a platform external event. Identifiers of opened devices are kept per
 * object, so the destructor can destroy what is still open. Every path that enters
 * exclusiveCallBegin, including those that rethrow, also reaches exclusiveCallEnd.
 */
#include "pcurrenterror.h"
#include "AddInNative.h"

#include <exception>
#include <functional>
#include <set>

#include "AddInDefBase.h"
#include "Device.h"
#include "DeviceManager.h"
#include "DriverConstants.h"
#include "PEvent.h"
#include "PTranslation.h"
#include "IMemoryManager.h"
#include "PLocale.h"
#include "PLogger.h"
#include "PMethod.h"
#include "PMethodSemantic.h"
#include "PPropertyBag.h"
#include "PTranslation.h"
#include "PVKSettings.h"
#include "PXmlNodes.h"
#include "devicelog.h"
#include "pvariantconv.h"

#if defined(KESTRUNE_ANDROID)
#include "pjnihelper.h"
#endif

namespace {

const char* const kAddInNativeModule = "NativeAPI/AddIn/AddInNative";
const int kInterfaceRevision = 4003;
// Init passes this to SetEventBufferDepth when the platform gave a connection.
const long kEventBufferDepth = 4096;
// The code that Init, Done and SetLocale hand to pushError with a pending failure.
const int kInterfaceErrorCode = 1003;

// Called only inside catch blocks here. currentError builds the PError from this module's name,
// the method name and the line passed in.
PError nativeError(const char* method, int line)
{
    return ::currentError(kAddInNativeModule, method, line);
}

// Built-in text of the current language, for a SID the localization table lacks.
PString localText(const char* english, const char16_t* russian)
{
    // Any locale other than Russian gets the English text.
    return PLocale::getDefaultLocaleId() == PLocale::Russian ? PString(russian) : PString(english);
}

PString localized(const char* sid, const char* english, const char16_t* russian)
{
    // The SID is looked up first. The fallback text is built on every call, even when the table
    // has the SID.
    return tr(PString(sid), localText(english, russian));
}

// The message that test and EquipmentTest write on success.
PString testSuccessText()
{
    return localized("SID_EXC_MESSAGE_TESTSUCCESS", "Successfull connect", u"Успешное подключение");
}

} // namespace


// Per-object state behind d. settings is the page that Open and DeviceTest read. equipmentType is
// written by SetParameter("EquipmentType"). applicationBag holds what SetApplicationInformation
// stored, and ConnectEquipment merges it into the device parameters.
class KestruneNativePrivate
{
public:
    PVKSettings settings;
    // GetClassObject overwrites this with the requested class name right after creation. It is the
    // name RegisterExtensionAs answers and the one DeviceManager::create receives.
    PString extentionName{PString("InputDevice")};
    PString equipmentType;
    PPropertyBag applicationBag;
    // Devices this object opened: their sinks point here, so they go with the object.
    std::set<PString> openedIds;
};

KestruneNative::KestruneNative()
    : PlatformNativeBaseKDQ(PString(kVersion), PString("InputDevice"), kInterfaceRevision),
      d(new KestruneNativePrivate)
{
}

KestruneNative::~KestruneNative()
{
    // close removes its identifier from openedIds, so only devices still open reach this loop.
    for (const PString& id : d->openedIds)
        DeviceManager::destroy(id);
    delete d;
}

// Does its work only on an object that is not yet initialized; a repeated Init does nothing and
// answers true. A failure is held in pending and pushed after exclusiveCallEnd, and the answer
// follows the same code.
bool KestruneNative::Init(void* connection)
{
    PError pending;
    exclusiveCallBegin();
    if (!isInitialized()) {
        try {
#if defined(KESTRUNE_ANDROID)
            // The Java side needs the platform's connection before any device is built.
            PJNIHelper::connect(static_cast<IAddInDefBaseEx*>(static_cast<IAddInDefBase*>(connection)));
            PJNIHelper::registerJavaLibraryForDelayedLoad(PString("com_tovik_Kestrune"));
#endif
            PlatformNativeBaseKDQ::Init(connection);
            // Without a connection, no buffer depth is requested.
            if (IAddInDefBase* platform = this->connection())
                platform->SetEventBufferDepth(kEventBufferDepth);
            // An Init without a connection registers the table too; a later Init with one
            // must not register it a second time.
            if (methodsCount() == 0)
                initMethods();
        } catch (...) {
            // Any exception, of any type, becomes a PError with this method and line.
            pending = nativeError("Init", __LINE__);
        }
    }
    exclusiveCallEnd();
    // A successful Init leaves nothing pushed. A failed one pushes exactly one error, under the
    // extension name.
    if (pending.code() != 0)
        pushError(kInterfaceErrorCode, d->extentionName, pending);
    return pending.code() == 0;
}

void KestruneNative::Done()
{
    PError pending;
    exclusiveCallBegin();
    try {
        // The base Done runs only on an initialized object, so Done before Init, or a second Done,
        // does nothing.
        if (isInitialized())
            PlatformNativeBaseKDQ::Done();
    } catch (...) {
        pending = nativeError("Done", __LINE__);
    }
    exclusiveCallEnd();
    if (pending.code() != 0)
        pushError(kInterfaceErrorCode, d->extentionName, pending);
}

bool KestruneNative::RegisterExtensionAs(WCHAR_T** extensionName)
{
    IMemoryManager* memory = memoryManager();
    // Without a memory manager or an output pointer, the answer is false and *extensionName is
    // left as it was.
    if (!memory || !extensionName)
        return false;
    const std::u16string name = d->extentionName.toInternalString();
    void* block = nullptr;
    // The length counts the terminating zero: "InputDevice" has 11 units, so 12 WCHAR_T units are
    // requested. A failed allocation still stores block in *extensionName, null unless the
    // allocator set it.
    const bool allocated = memory->AllocMemory(&block, (name.size() + 1) * sizeof(WCHAR_T)) && block;
    if (allocated) {
        WCHAR_T* text = static_cast<WCHAR_T*>(block);
        // std::u16string::copy writes no terminator, so the zero is added on the next line.
        name.copy(text, name.size());
        text[name.size()] = 0;
    }
    *extensionName = static_cast<WCHAR_T*>(block);
    return allocated;
}

void KestruneNative::SetLocale(const WCHAR_T* locale)
{
    // Nothing may unwind into the platform: a failure is reported as Init reports one.
    PError pending;
    try {
        // A null locale is read as an empty name, and English is passed as the fallback id.
        const PString name(locale ? PString(locale) : PString());
        PLocale::setDefaultLocaleId(PLocale::getLocaleIdFromName(name, PLocale::English));
        // The page is rebuilt in the new language; every parameter is back at its default.
        d->settings.clear();
        DeviceManager::fillSettings(d->settings);
    } catch (...) {
        pending = nativeError("SetLocale", __LINE__);
    }
    if (pending.code() != 0)
        pushError(kInterfaceErrorCode, d->extentionName, pending);
}

bool KestruneNative::getDescription(tVariant* result, tVariant* params, long, IMemoryManager* memory)
{
    // One value serves both DriverVersion and IntegrationComponentVersion.
    const PVariant version{PString(kVersion)};
    // The platform reads the description as the element alone, without a declaration: start
    // from a document that has none.
    PXmlDocument document;
    document.setContent("<DriverDescription/>");
    PXmlElement description = document.firstChildElement(PString("DriverDescription"));
    // Attribute order is part of what the platform receives.
    description.setAttribute(PString("Name"), PVariant(localized("SID_EXC_PARAMETER_EXCTCOMPTNAME",
                                                                 "Input device driver",
                                                                 u"Tovik: Драйвер устройств ввода")));
    description.setAttribute(PString("Description"),
                             PVariant(localized("SID_EXC_PARAMETER_EXTCOMPTDESCRIPTION", "Driver for input devices",
                                                u"Драйвер для подключения устройств ввода")));
    description.setAttribute(PString("EquipmentType"), PVariant(localized("SID_EXC_PARAMETER_EQUIPMENTTYPE",
                                                                          "Input device", u"Устройств ввода")));
    description.setAttribute(PString("IntegrationComponent"), PVariant(false));
    description.setAttribute(PString("MainDriverInstalled"), PVariant(true));
    description.setAttribute(PString("DriverVersion"), version);
    description.setAttribute(PString("IntegrationComponentVersion"), version);
    description.setAttribute(PString("LocalizationSupported"), PVariant(true));
    // No download location is offered: the attribute is present but empty.
    description.setAttribute(PString("DownloadURL"), PVariant(PString()));
    description.setAttribute(PString("LogIsEnabled"), PVariant(true));
    description.setAttribute(PString("IsEmulator"), PVariant(false));
    description.setAttribute(PString("LogPath"), PVariant(PString(pGetDefaultLogFilePath())));
    // The whole document text goes to the first argument, allocated through the platform's memory
    // manager. The result is always true.
    player::pstring2var(params, document.toString(), memory);
    player::bool2var(result, true);
    return true;
}

bool KestruneNative::getParameters(tVariant* result, tVariant* params, long, IMemoryManager* memory)
{
    // The page is rebuilt on each call, so it comes back with the values fillSettings gives, not
    // those stored earlier by SetParameter.
    d->settings.clear();
    DeviceManager::fillSettings(d->settings);
    player::bool2var(result, true);
    player::pstring2var(params, d->settings.getXML(), memory);
    return true;
}

bool KestruneNative::setParameter(tVariant* result, tVariant* params, long, IMemoryManager*)
{
    // params[0] is the parameter name and params[1] is its value.
    const PString name = player::var2pstring(&params[0]);
    bool stored = false;
    exclusiveCallBegin();
    try {
        if (name == PString("EquipmentType")) {
            // Not on the page: it chooses the event name of later opens and tests.
            d->equipmentType = player::var2pstring(&params[1]);
            stored = true;
        } else {
            // Any other name goes to the page. When the page does not store the value, its own
            // last error becomes the object's.
            stored = d->settings.setParameter(name, &params[1]);
            if (!stored)
                setLastError(d->settings.getLastError());
        }
    } catch (...) {
        // The lock is released before the rethrow, so an exception from the settings does not
        // leave the object locked.
        exclusiveCallEnd();
        throw;
    }
    exclusiveCallEnd();
    // result carries whether the value was stored. The method itself always answers true.
    player::bool2var(result, stored);
    return true;
}

PString KestruneNative::eventNameFor(const PString& equipmentType, const PPropertyBag& parameters)
{
    static const struct {
        const char16_t* type;
        const char16_t* name;
    } names[] = {
        {u"InputDevice", u"Barcode"},
        {u"BarcodeScanners", u"Barcode"},
        {u"СканерШтрихкода", u"Штрихкод"},
        {u"УстройствоВвода", u"Штрихкод"},
        {u"CardReaderDevice", u"TrackData"},
        {u"MagneticStripeCardReaders", u"TrackData"},
        {u"СчитывательМагнитныхКарт", u"ДанныеКарты"},
        {u"ДанныеКарты", u"ДанныеКарты"},
    };
    // An unknown or empty type keeps "Barcode". For example, "CardReaderDevice" with
    // OutputDataType 1 gives "TrackDataBase64".
    PString name(u"Barcode");
    for (const auto& entry : names) {
        if (equipmentType == PString(entry.type)) {
            name = PString(entry.name);
            break;
        }
    }
    if (parameters.value(PString("OutputDataType")).toInt() == 1)
        name += PString("Base64");
    return name;
}

int KestruneNative::applicationType() const
{
    // The adapters may answer no interface or no record: the type is then unknown.
    IAddInDefBase* platform = connection();
    if (!platform)
        return 0;
    // The platform information is asked for through the extended interface. A null interface or a
    // null record gives type 0.
    void* iface = static_cast<IAddInDefBaseEx*>(platform)->GetInterface(eIPlatformInfo);
    if (!iface)
        return 0;
    const AppInfo* info = static_cast<IPlatformInfoN*>(iface)->GetPlatformInfo();
    const int type = info ? info->Application : 0;
    // Each query that sees the browser-host type also calls markBrowserHosted. Device::open
    // compares AppType with the same constant to add a keyboard open flag.
    if (type == kBrowserHostAppType)
        markBrowserHosted();
    return type;
}

PString KestruneNative::openDevice(PPropertyBag& parameters, const PPropertyBag* applicationBag, const char* method)
{
    // Checked before a Device is created, so a duplicate leaves nothing registered. Device::open
    // checks again.
    if (DeviceManager::isAlreadyOpened(parameters)) {
        const PString fallback = PLocale::getDefaultLocaleId() == PLocale::Russian
            ? PString(u"Устройство с такими параметрами уже открыто")
            : PString("Device with such parameters already opened");
        throw PError(200, tr(PString("SID_EXC_ERROR_DEVICEALREADYOPENED"), fallback), PString(kAddInNativeModule),
                     PString(method), __LINE__);
    }
    PString id;
    // DeviceManager::create fills id. A null device means the manager's own last error is thrown.
    Device* device = DeviceManager::create(d->extentionName, &id);
    if (!device)
        throw DeviceManager::getLastError();
    // Device::open hands DevId to the input processor, and onInputEvent sends each event's DevId
    // as the event source.
    parameters.addValue(PString("DevId"), PVariant(id));
    if (applicationBag) {
        parameters.merge(*applicationBag);
        parameters.addValue(PString("DevId"), PVariant(id));
    }
    // Both sinks capture this. They stay valid because the destructor destroys every identifier in
    // openedIds before d goes.
    const Device::DataCallback sink = [this](PEvent* event) { onInputEvent(event); };
    const Device::ErrorCallback errorSink = [this](const PError& error) { onDeviceError(error); };
    // Up to three attempts, stopping at the first success. A failed Device::open has already
    // closed and reset its device and processor, so each attempt starts clean.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (device->open(parameters, sink, errorSink))
            break;
    }
    if (!device->isOpened()) {
        const PError error = device->getLastError();
        setLastError(error);
        // A device that did not open is destroyed before the throw, so its identifier never enters
        // openedIds.
        DeviceManager::destroy(id);
        throw error;
    }
    d->openedIds.insert(id);
    return id;
}

bool KestruneNative::open(tVariant* result, tVariant* params, long count, IMemoryManager* memory)
{
    PError error;
    try {
        PPropertyBag parameters;
        PString type;
        // Only copies of the page and the equipment type are taken under the lock. Building the
        // event name and opening the device happen after it is released.
        exclusiveCallBegin();
        try {
            parameters = d->settings.getSettings();
            type = d->equipmentType;
        } catch (...) {
            exclusiveCallEnd();
            throw;
        }
        exclusiveCallEnd();
        parameters.addValue(PString("EventName"), PVariant(eventNameFor(type, parameters)));
        parameters.addValue(PString("EquipmentType"), PVariant(type));
        parameters.addValue(PString("AppType"), PVariant(applicationType()));
        // No application bag is passed here, so values from SetApplicationInformation reach
        // devices opened by ConnectEquipment only.
        const PString id = openDevice(parameters, nullptr, "open");
        if (params && count > 0)
            player::pstring2var(&params[0], id, memory);
        player::bool2var(result, true);
    } catch (...) {
        // Any failure, whatever its type, ends up as a PError for this method.
        error = nativeError("open", __LINE__);
    }
    // On failure, result is false, the identifier argument is emptied and the last error is set.
    // The method's own answer stays true on both paths.
    if (error.code() != 0) {
        player::bool2var(result, false);
        if (params && count > 0)
            player::empty2var(&params[0]);
        setLastError(error);
    }
    return true;
}

bool KestruneNative::ConnectEquipment(tVariant* result, tVariant* params, long count, IMemoryManager* memory)
{
    // The last error is cleared first, so an earlier failure is not reported for this call.
    setLastError(PError());
    PError error;
    try {
        // The connection XML is the third argument. With fewer than three arguments it is empty
        // text.
        const PString xml = params && count > 2 ? player::var2pstring(&params[2]) : PString();
        PPropertyBag parameters = readParametersXML(xml, nullptr);
        parameters.addValue(PString("Version"), PVariant(kVersion));
        // A type the XML lacks reads as empty, which eventNameFor turns into "Barcode".
        const PString type = parameters.value(PString("EquipmentType"), PVariant("")).toPString();
        // The stored page values are added only when the XML names no Port.
        if (!parameters.hasKey(PString("Port"))) {
            const PPropertyBag stored = d->settings.getSettings();
            for (const PString& key : stored.keys())
                parameters.addValue(key, stored.value(key));
        }
        // The kind is the XML's own; "Base64" follows the output the device will use, which
        // may come from the values set.
        parameters.addValue(PString("EventName"), PVariant(eventNameFor(type, parameters)));
        parameters.addValue(PString("AppType"), PVariant(applicationType()));
        // The bag from SetApplicationInformation is merged in. DevId is then added again, after
        // the merge.
        const PString id = openDevice(parameters, &d->applicationBag, "ConnectEquipment");
        if (params && count > 0)
            player::pstring2var(&params[0], id, memory);
        player::bool2var(result, true);
    } catch (...) {
        error = nativeError("ConnectEquipment", __LINE__);
    }
    if (error.code() != 0) {
        player::bool2var(result, false);
        if (params && count > 0)
            player::empty2var(&params[0]);
        setLastError(error);
    }
    return true;
}

// Also bound as DisconnectEquipment. Either way the first argument is the identifier that Open or
// ConnectEquipment returned.
bool KestruneNative::close(tVariant* result, tVariant* params, long count, IMemoryManager*)
{
    const PString id = params && count > 0 ? player::var2pstring(&params[0]) : PString();
    PError error;
    try {
        Device* device = DeviceManager::get(id);
        // An unknown identifier makes this throw the manager's last error.
        if (!device)
            throw DeviceManager::getLastError();
        // A device whose own close fails is still forgotten below.
        device->close();
        player::bool2var(result, true);
    } catch (...) {
        error = nativeError("close", __LINE__);
    }
    // Reached on both paths, including for an identifier the manager does not hold.
    DeviceManager::destroy(id);
    d->openedIds.erase(id);
    if (error.code() != 0) {
        player::bool2var(result, false);
        setLastError(error);
    }
    return true;
}

bool KestruneNative::EquipmentParameters(tVariant* result, tVariant* params, long count, IMemoryManager* memory)
{
    // The first argument is passed over, and the page goes into the second through getParameters.
    // The page is the component's own, not that of one device.
    getParameters(result, params ? params + 1 : nullptr, count > 0 ? count - 1 : 0, memory);
    return true;
}

void KestruneNative::onInputEvent(PEvent* event)
{
    if (!event)
        return;
    const PByteArray input = event->value(PString("input")).toByteArray();
    IAddInDefBase* platform = connection();
    // Nothing is sent without a connection or for an event that carries no input.
    if (!platform || input.size() == 0)
        return;
    const std::u16string name = event->value(PString("EventName")).toPString().toInternalString();
    const std::u16string source = event->value(PString("DevId")).toPString().toInternalString();
    const std::u16string data =
        PString(reinterpret_cast<const char*>(input.constData()), input.size()).toInternalString();
    // All three strings must be non-empty before ExternalEvent is called.
    if (source.empty() || name.empty() || data.empty())
        return;
    platform->ExternalEvent(source.c_str(), name.c_str(), data.c_str());
}

void KestruneNative::onDeviceError(const PError&)
{
}

// Called by test, EquipmentTest and EquipmentAutoSetup.
void KestruneNative::completeTestParameters(PPropertyBag& parameters) const
{
    // The equipment type of the XML is not used: tests follow the stored one, as Open does.
    parameters.addValue(PString("EventName"), PVariant(eventNameFor(d->equipmentType, parameters)));
    parameters.addValue(PString("EquipmentType"), PVariant(d->equipmentType));
    // applicationType is queried again on each call, so it may also call markBrowserHosted.
    parameters.addValue(PString("AppType"), PVariant(applicationType()));
}

bool KestruneNative::test(tVariant* result, tVariant* params, long, IMemoryManager* memory)
{
    // Only the copy of the page is taken under the lock. The test itself runs after the lock is
    // released.
    exclusiveCallBegin();
    PPropertyBag parameters;
    try {
        parameters = d->settings.getSettings();
    } catch (...) {
        exclusiveCallEnd();
        throw;
    }
    exclusiveCallEnd();
    completeTestParameters(parameters);

    PError pending;
    // On failure the manager's last error becomes pending.
    if (!DeviceManager::test(parameters))
        pending = DeviceManager::getLastError();
    const bool passed = pending.code() == 0;
    // The first argument gets the success text or empty text, and the second is always empty. A
    // failure message goes to the last error, not to the arguments.
    player::pstring2var(&params[0], passed ? testSuccessText() : PString(), memory);
    player::pstring2var(&params[1], PString(), memory);
    player::bool2var(result, passed);
    if (!passed)
        setLastError(pending);
    return true;
}

bool KestruneNative::EquipmentTest(tVariant* result, tVariant* params, long, IMemoryManager* memory)
{
    // The second argument holds the connection XML.
    PPropertyBag parameters = readParametersXML(player::var2pstring(&params[1]));
    parameters.addValue(PString("Version"), PVariant(PString(kVersion)));
    completeTestParameters(parameters);

    PError pending;
    if (!DeviceManager::test(parameters))
        pending = DeviceManager::getLastError();
    const bool passed = pending.code() == 0;
    // Unlike DeviceTest, a failure also writes the error's message into the third argument. The
    // fourth argument is always emptied.
    player::pstring2var(&params[2], passed ? testSuccessText() : pending.message(), memory);
    player::pstring2var(&params[3], PString(), memory);
    player::bool2var(result, passed);
    if (!passed)
        setLastError(pending);
    return true;
}

bool KestruneNative::SetApplicationInformation(tVariant* result, tVariant* params, long, IMemoryManager*)
{
    bool stored = false;
    try {
        PXmlDocument document;
        PString parserMessage;
        // A document that does not parse fails with code 2 and the parser's message.
        if (!document.setContent(player::var2pstring(&params[0]), false, &parserMessage))
            throw PError(2, parserMessage, PString(kAddInNativeModule), PString("SetApplicationInformation"), __LINE__);
        const PXmlElement settings = document.firstChildElement(PString("ApplicationSettings"));
        if (!settings.isValid())
            throw PError(100, localText("Tag ApplicationSettings not found", u"Тег ApplicationSettings не найден"),
                         PString(kAddInNativeModule), PString("SetApplicationInformation"), __LINE__);
        // A missing attribute is stored as empty text. When addValue refuses a key already
        // present, setValue replaces it, so a later call overrides an earlier one.
        for (const char* key : {"ApplicationName", "ApplicationVersion"}) {
            const PVariant value = settings.attribute(PString(key), PVariant(PString()));
            if (!d->applicationBag.addValue(PString(key), value))
                d->applicationBag.setValue(PString(key), value);
        }
        stored = true;
    } catch (...) {
        // Any failure sets the last error and leaves result false. The method still answers true.
        setLastError(nativeError("SetApplicationInformation", __LINE__));
    }
    player::bool2var(result, stored);
    return true;
}

bool KestruneNative::EquipmentAutoSetup(tVariant* result, tVariant* params, long, IMemoryManager* memory)
{
    PPropertyBag parameters = readParametersXML(player::var2pstring(&params[1]));
    parameters.addValue(PString("Version"), PVariant(PString(kVersion)));
    // Carried for the auto-configuration; nothing reads them yet.
    parameters.addValue(PString("ShowUI"), player::var2var(&params[3]));
    parameters.addValue(PString("ShowUITimeout"), player::var2var(&params[4]));
    completeTestParameters(parameters);

    const PPropertyBag found = DeviceManager::autoConf(parameters);
    // An empty answer from autoConf is reported as code 2 with the localized auto-setup text.
    if (found.size() == 0) {
        player::bool2var(result, false);
        setLastError(PError(2, localized("SID_EXC_ERR_FAIL_AUTOCONF", "Fail autoconf ",
                                         u"Не удалось произвести автонастройку"),
                            PString(kAddInNativeModule), PString("EquipmentAutoSetup"), __LINE__));
        return true;
    }
    // A non-empty "Error" in the answer is a failure too, with "ErrorCode" as its code.
    const PString reason = found.value(PString("Error")).toPString();
    if (reason.size() != 0) {
        player::bool2var(result, false);
        setLastError(PError(found.value(PString("ErrorCode")).toInt(), reason, PString(kAddInNativeModule),
                            PString("EquipmentAutoSetup"), __LINE__));
        return true;
    }
    // On success the settings found are written as XML into the third argument.
    player::pstring2var(&params[2], writeParametersXML(found), memory);
    player::bool2var(result, true);
    return true;
}

void KestruneNative::setExtentionName(const PString& name)
{
    d->extentionName = name;
}

PString KestruneNative::getExtentionName() const
{
    return d->extentionName;
}

void KestruneNative::setEquipmentType(const PString& type)
{
    d->equipmentType = type;
}

PString KestruneNative::equipmentType() const
{
    return d->equipmentType;
}

PVKSettings& KestruneNative::settings()
{
    return d->settings;
}

void KestruneNative::initMethods()
{
    typedef bool (KestruneNative::*Member)(tVariant*, tVariant*, long, IMemoryManager*);
    struct Entry {
        const char* name;
        const char16_t* alias;
        const char* signature;
        Member member;
    };
    // Platform-visible order: the platform addresses methods by these indexes. Virtual members
    // are called through the vtable, so the overrides of this class are the ones that run.
    // "DoAdditionalAction" is registered twice on purpose: peers expect twenty entries.
    static const Entry table[] = {
        {"GetDescription", u"ПолучитьОписание", "BOOL(REF)", &KestruneNative::getDescription},
        {"GetParameters", u"ПолучитьПараметры", "BOOL(REF)", &KestruneNative::getParameters},
        {"SetParameter", u"УстановитьПараметр", "BOOL(WSTR,REF)", &KestruneNative::setParameter},
        {"Open", u"Подключить", "BOOL(REF)", &KestruneNative::open},
        {"Close", u"Отключить", "BOOL(WSTR)", &KestruneNative::close},
        {"DeviceTest", u"ТестУстройства", "BOOL(REF,REF)", &KestruneNative::test},
        {"GetAdditionalActions", u"ПолучитьДополнительныеДействия", "BOOL(REF)", &KestruneNative::getAdditionalActions},
        {"DoAdditionalAction", u"ВыполнитьДополнительноеДействие", "BOOL(WSTR)", &KestruneNative::doAdditionalAction},
        {"DoAdditionalAction", u"ВыполнитьДополнительноеДействие", "BOOL(WSTR)", &KestruneNative::doAdditionalAction},
        {"GetInterfaceRevision", u"ПолучитьРевизиюИнтерфейса", "REF()", &KestruneNative::getInterfaceRevision},
        {"GetLastError", u"ПолучитьОшибку", "REF(REF)", &KestruneNative::getLastError},
        {"Version", u"ПолучитьНомерВерсии", "REF()", &KestruneNative::getVersion},
        {"GetLocalizationPattern", u"ПолучитьШаблонЛокализации", "REF(REF)", &KestruneNative::getLocalizationPattern},
        {"SetLocalization", u"УстановитьЛокализацию", "REF(REF,REF)", &KestruneNative::setLocalization},
        {"EquipmentParameters", u"ПараметрыОборудования", "BOOL(REF,REF)", &KestruneNative::EquipmentParameters},
        {"ConnectEquipment", u"ПодключитьОборудование", "BOOL(REF, REF, REF)", &KestruneNative::ConnectEquipment},
        {"DisconnectEquipment", u"ОтключитьОборудование", "BOOL(REF)", &KestruneNative::close},
        {"EquipmentTest", u"ТестированиеОборудования", "BOOL(REF,REF,REF,REF)", &KestruneNative::EquipmentTest},
        {"SetApplicationInformation", u"УстановитьИнформациюПриложения", "BOOL(REF)", &KestruneNative::SetApplicationInformation},
        {"EquipmentAutoSetup", u"АвтонастройкаОборудования", "BOOL(REF,REF,REF,REF,REF)", &KestruneNative::EquipmentAutoSetup},
    };
    for (const Entry& e : table) {
        const Member member = e.member;
        // Each handler captures this and the member pointer, and narrows the platform's int64_t
        // count to long.
        const PMethod::Handler handler = [this, member](tVariant* result, tVariant* params, int64_t count,
                                                        IMemoryManager* memory) {
            return (this->*member)(result, params, static_cast<long>(count), memory);
        };
        // Methods are added in table order under the English name, with the localized alias. Each
        // entry's position is its index.
        addMethod(PMethod(PString(e.name), PMethodSemantic::fromLiteral(e.signature), handler), PString(e.alias));
    }
}
