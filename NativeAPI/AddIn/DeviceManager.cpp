/*
 * Keeps every created Device in one map from identifier to raw pointer, owned by the registry and
 * shared by all callers under one mutex, while the last error sits apart under a mutex of its own.
 * create draws an identifier and inserts a new, unopened device; get hands out the pointer, which
 * stays valid only until destroy or close removes, closes and deletes that device. Failures are
 * reported through the stored last error rather than thrown, with texts looked up by SID and
 * falling back to English or Russian by the default locale.
 */
#include "pcurrenterror.h"
#include "DeviceManager.h"

// The parameter page, DeviceManager::fillSettings, is built in DeviceSettings.cpp.

#include <exception>
#include <map>
#include <memory>
#include <mutex>

#include "Device.h"
#include "PLocale.h"
#include "PPropertyBag.h"
#include "PRandom.h"
#include "PTranslation.h"

namespace {

const char* const kDeviceManagerModule = "NativeAPI/AddIn/Device";
const int kIdDigits = 12;
const int kDigitDictionary = 1;

// mutex guards only devices and errorMutex only lastError, so get and destroy record their error
// after the registry lock is released and never hold both locks.
class DeviceManagerPrivate
{
public:
    std::mutex mutex;
    PError lastError;
    std::map<PString, Device*> devices;

    void setLastError(const PError& error)
    {
        std::lock_guard<std::mutex> lock(errorMutex);
        lastError = error;
    }
    PError getLastError()
    {
        std::lock_guard<std::mutex> lock(errorMutex);
        return lastError;
    }

private:
    std::mutex errorMutex;
};

DeviceManagerPrivate g_dmprivate;

PError registryError(int code, const char* sid, const char* english, const char16_t* russian, const char* method,
                     int line)
{
    const PString fallback = PLocale::getDefaultLocaleId() == PLocale::Russian ? PString(russian) : PString(english);
    return PError(code, tr(PString(sid), fallback), PString(kDeviceManagerModule), PString(method), line);
}

PError wrongId(const char* method, int line)
{
    return registryError(2, "SID_EXC_WRONGID", "Bad device id", u"Неверный Id", method, line);
}

PError managerError(const char* method, int line)
{
    return ::currentError(kDeviceManagerModule, method, line);
}

// Each call draws fresh digits from genGUID, so two calls can give the same identifier; create
// checks for that under the lock.
PString newId(const PString& extentionName)
{
    return extentionName + PString("#") + PString(genGUID(kIdDigits, kDigitDictionary));
}

} // namespace

Device* DeviceManager::create(const PString& extentionName, PString* id)
{
    if (extentionName.size() == 0) {
        g_dmprivate.setLastError(registryError(2, "SID_EXC_ERROR_EXTENSIONNAMENOTSPECIFIED", "Bad extention name",
                                               u"Отсутствует имя расширения или оно задано непарвильно", "create",
                                               __LINE__));
        return nullptr;
    }
    if (!id) {
        g_dmprivate.setLastError(registryError(2, "SID_EXC_CANTCREATEDEVICEID", "Cant create device Id",
                                               u"Невозможно создать Id для устройства", "create", __LINE__));
        return nullptr;
    }
    PString candidate = newId(extentionName);
    // Held in a unique_ptr until it is in the map, so an exception from locking or inserting frees
    // it instead of leaking it.
    std::unique_ptr<Device> device(new Device);
    std::lock_guard<std::mutex> lock(g_dmprivate.mutex);
    // An identifier in use is drawn again: overwriting it would lose an open device.
    while (g_dmprivate.devices.count(candidate))
        candidate = newId(extentionName);
    Device* stored = device.release();
    g_dmprivate.devices.emplace(candidate, stored);
    *id = candidate;
    return stored;
}

Device* DeviceManager::get(const PString& id)
{
    {
        std::lock_guard<std::mutex> lock(g_dmprivate.mutex);
        auto it = g_dmprivate.devices.find(id);
        if (it != g_dmprivate.devices.end())
            return it->second;
    }
    g_dmprivate.setLastError(wrongId("get", __LINE__));
    return nullptr;
}

bool DeviceManager::destroy(const PString& id)
{
    PError error;
    try {
        std::lock_guard<std::mutex> lock(g_dmprivate.mutex);
        auto it = g_dmprivate.devices.find(id);
        if (it != g_dmprivate.devices.end()) {
            // Erased before close so no other caller can find a device that is being closed; the
            // unique_ptr deletes it on return while the lock is still held, and also during
            // unwinding if close throws, after which the catch records the current error and the
            // answer is false.
            std::unique_ptr<Device> device(it->second);
            g_dmprivate.devices.erase(it);
            device->close();
            return true;
        }
        error = wrongId("destroy", __LINE__);
    } catch (...) {
        error = managerError("destroy", __LINE__);
    }
    g_dmprivate.setLastError(error);
    return false;
}

void DeviceManager::close()
{
    // Closes and deletes while holding the lock, so a concurrent get waits until the map is empty
    // and then finds nothing.
    std::lock_guard<std::mutex> lock(g_dmprivate.mutex);
    for (auto& entry : g_dmprivate.devices) {
        entry.second->close();
        delete entry.second;
    }
    g_dmprivate.devices.clear();
}

std::vector<PString> DeviceManager::DevicesIds()
{
    std::lock_guard<std::mutex> lock(g_dmprivate.mutex);
    std::vector<PString> ids;
    ids.reserve(g_dmprivate.devices.size());
    for (const auto& entry : g_dmprivate.devices)
        ids.push_back(entry.first);
    return ids;
}

PError DeviceManager::getLastError()
{
    return g_dmprivate.getLastError();
}

void DeviceManager::setLastError(const PError& error)
{
    g_dmprivate.setLastError(error);
}

bool DeviceManager::isAlreadyOpened(const PPropertyBag&)
{
    return false;
}

PError DeviceManager::isSettingsAllowed(const PPropertyBag& parameters)
{
    try {
        // Port "0" is the value the settings page gives the keyboard choice, and Suffix "-1" is
        // its <NONE>; only these two keys are passed to the comparison.
        PPropertyBag keyboardWithoutSuffix;
        keyboardWithoutSuffix.addValue(PString("Port"), PVariant("0"));
        keyboardWithoutSuffix.addValue(PString("Suffix"), PVariant("-1"));
        if (parameters.isEqual(keyboardWithoutSuffix, {PString("Port"), PString("Suffix")}))
            return registryError(100, "SID_EXC_USEKEYBOARDWITHOUTSUFFICSISNOTALLOWED",
                                 "Keyboard mode without suffix is not allowed. Set suffix in settings.",
                                 u"Использование клавиатурного режима без суффикса не допускается. Установите суффикс.",
                                 "isSettingsAllowed", __LINE__);
    } catch (...) {
        // Any exception while building or comparing the bags becomes the current error, which is
        // returned rather than thrown.
        return managerError("isSettingsAllowed", __LINE__);
    }
    return PError();
}
