/*
 * Serves the module's class objects and writes or removes its per-user registration.
 * getClassObject finds the requested CLSID in kClasses and hands the request to that class's
 * factory, and canUnloadNow lets the loaded type library go once no lock remains. registerServer
 * applies the AppID script, then for each class its class script and, for the classes marked safe,
 * their category keys, and finally registers the type library for the user. unregisterServer
 * removes these in the opposite order. Both run inside com::guard under the system default locale,
 * and each step runs only while the ones before it succeeded.
 */
#include "CAddInWebModule.h"

#include "AddInIE.h"
#include "CAdapterCOM.h"
#include "CAdapterNative.h"
#include "CAddInServiceEx.h"
#include "CAddInSite.h"
#include "KestruneIEName.h"
#include "Registrar.h"

#include <comcat.h>

#include <cwchar>

// Declared by hand: the mingw-w64 headers lack the per-user type library registration.
extern "C" {
HRESULT WINAPI RegisterTypeLibForUser(ITypeLib* library, OLECHAR* path, OLECHAR* helpDirectory);
HRESULT WINAPI UnRegisterTypeLibForUser(REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND syskind);
}

namespace {

// Resource ids of the two registry scripts: one is applied with the module's replacements, the
// other once per class with that class's replacements.
const UINT kAppIdScript = 101;
const UINT kClassScript = 105;

struct ClassInfo
{
    const CLSID* clsid;
    const wchar_t* name;
    const wchar_t* description;
    HRESULT (*factory)(REFIID iid, void** out);
    // Scripts may create and initialise it: registered as safe for both.
    bool safe;
};

// getClassObject searches this table, and both registration passes walk it in this order; only the
// first two entries get the safe-for-scripting categories.
const ClassInfo kClasses[] = {
    {&CLSID_AddInServiceEx, L"AddInServiceEx", L"AddInServiceEx Class", &com::ClassFactory<CAddInServiceEx>::create, true},
    {&CLSID_AddInSite, L"AddInSite", L"AddInSite Class", &com::ClassFactory<CAddInSite>::create, true},
    {&CLSID_AdapterCOM, L"AdapterCOM", L"AdapterCOM Class", &com::ClassFactory<CAdapterCOM>::create, false},
    {&CLSID_AdapterNative, L"AdapterNative", L"AdapterNative Class", &com::ClassFactory<CAdapterNative>::create, false},
};

// Every safe class gets a key for each of these two categories.
const GUID* const kSafeCategories[] = {&CATID_SafeForScripting, &CATID_SafeForInitializing};

// The braced text form is 38 characters, so it fits in 40 together with its terminating zero.
std::wstring braced(const GUID& id)
{
    wchar_t text[40] = {};
    StringFromGUID2(id, text, 40);
    return text;
}

// Registration runs under the system's default locale, whatever the caller's thread had.
class SystemLocaleScope
{
public:
    // The destructor restores the saved locale, so it is put back on every way out of the guarded
    // lambda; copying is deleted so the restore happens once.
    SystemLocaleScope() : saved_(GetThreadLocale()) { SetThreadLocale(LOCALE_SYSTEM_DEFAULT); }
    ~SystemLocaleScope() { SetThreadLocale(saved_); }
    SystemLocaleScope(const SystemLocaleScope&) = delete;
    SystemLocaleScope& operator=(const SystemLocaleScope&) = delete;

private:
    LCID saved_;
};

// With the name "KestruneIE64", the file replacement becomes "KestruneIE64.dll".
com::Replacements moduleReplacements()
{
    const std::wstring name = CAddInWebModule::name();
    return {{L"APPID", name}, {L"PROG", name}, {L"FILE", name + L".dll"}};
}

// For the AddInSite entry the ProgID becomes the module name plus ".AddInSite", at version 1 with
// apartment threading, and the server is this module's own file.
com::Replacements classReplacements(const ClassInfo& c)
{
    return {{L"PROGID", std::wstring(CAddInWebModule::name()) + L"." + c.name},
            {L"VERSION", L"1"},
            {L"DESCRIPTION", c.description},
            {L"CLSID", braced(*c.clsid)},
            {L"LIBID", braced(LIBID_AddInIELib)},
            {L"THREADING", L"Apartment"},
            {L"MODULE", com::Module::fileName()}};
}

// The class's "Implemented Categories", written under the user's classes: the category
// manager would write them machine-wide.
HRESULT applyCategories(const ClassInfo& c, bool install)
{
    // Classes not marked safe get no category keys, and this step succeeds for them at once.
    if (!c.safe)
        return S_OK;
    const std::wstring base = L"Software\\Classes\\CLSID\\" + braced(*c.clsid) + L"\\Implemented Categories";
    for (const GUID* category : kSafeCategories) {
        const std::wstring key = base + L"\\" + braced(*category);
        LSTATUS status;
        // RegCreateKeyExW also opens a key that already exists, so registering twice does not
        // fail; the handle is closed at once because only the key's existence matters.
        if (install) {
            HKEY created = nullptr;
            status = RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &created, nullptr);
            if (status == ERROR_SUCCESS)
                RegCloseKey(created);
        } else {
            // A key that is already gone counts as removed, so undoing a partial registration or
            // unregistering twice still succeeds.
            status = RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
            if (status == ERROR_FILE_NOT_FOUND)
                status = ERROR_SUCCESS;
        }
        if (status != ERROR_SUCCESS)
            return HRESULT_FROM_WIN32(status);
    }
    if (!install)
        RegDeleteKeyW(HKEY_CURRENT_USER, base.c_str()); // only when nothing else is listed there
    return S_OK;
}

// Install registers the library under this module's file; uninstall reads the library's own
// attributes to name the registration it removes. The library reference is released on both paths.
HRESULT registerTypeLibrary(CAddInWebModule& module, bool install)
{
    ITypeLib* library = nullptr;
    HRESULT hr = module.loadTypeLibrary(&library);
    if (FAILED(hr))
        return hr;
    if (install) {
        // The path is copied because RegisterTypeLibForUser takes a non-const OLECHAR pointer.
        std::wstring path = com::Module::fileName();
        hr = RegisterTypeLibForUser(library, &path[0], nullptr);
    } else {
        TLIBATTR* attributes = nullptr;
        hr = library->GetLibAttr(&attributes);
        if (SUCCEEDED(hr)) {
            hr = UnRegisterTypeLibForUser(attributes->guid, attributes->wMajorVerNum, attributes->wMinorVerNum,
                                          attributes->lcid, attributes->syskind);
            library->ReleaseTLibAttr(attributes);
        }
    }
    library->Release();
    return hr;
}

} // namespace

CAddInWebModule::CAddInWebModule() = default;

const wchar_t* CAddInWebModule::name()
{
    return KESTRUNE_IE_NAME_WIDE;
}

std::wstring CAddInWebModule::componentPath()
{
    // By the module's own handle: a file name could name another loaded module.
    const std::wstring self = com::Module::fileName();
    // The result keeps everything up to and including the last separator, with the component's
    // file name appended. A name with no separator yields an empty path.
    const std::wstring::size_type slash = self.find_last_of(L"\\/");
    if (self.empty() || slash == std::wstring::npos)
        return std::wstring();
    return self.substr(0, slash + 1) + KESTRUNE_COMPONENT_FILE_WIDE;
}

bool CAddInWebModule::isComponentPath(const wchar_t* path)
{
    if (!path || !*path)
        return false;
    // Called with a zero size, GetFullPathNameW returns the size it needs including the
    // terminator. The second call returns the length without it, so a result of zero or one not
    // below n means a failure or a path that changed between the calls.
    const DWORD n = GetFullPathNameW(path, 0, nullptr, nullptr);
    if (n == 0)
        return false;
    std::wstring full(n, L'\0');
    const DWORD written = GetFullPathNameW(path, n, &full[0], nullptr);
    if (written == 0 || written >= n)
        return false;
    full.resize(written);
    const std::wstring own = componentPath();
    // An empty own path matches nothing, so every path is rejected when the module's file name
    // cannot be split.
    return !own.empty() &&
           CompareStringOrdinal(full.c_str(), static_cast<int>(full.size()), own.c_str(), static_cast<int>(own.size()),
                                TRUE) == CSTR_EQUAL;
}

HRESULT CAddInWebModule::getClassObject(REFCLSID clsid, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // An unknown CLSID leaves *out null and returns CLASS_E_CLASSNOTAVAILABLE.
    for (const ClassInfo& c : kClasses) {
        if (IsEqualCLSID(clsid, *c.clsid))
            return c.factory(iid, out);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT CAddInWebModule::canUnloadNow()
{
    // The cached type library is released only when the module reports that it may unload.
    if (lockCount() != 0)
        return S_FALSE;
    releaseTypeLibrary();
    return S_OK;
}

HRESULT CAddInWebModule::install(BOOL install, LPCWSTR commandLine)
{
    // Five characters: "user" and its terminating zero.
    if (commandLine && _wcsnicmp(commandLine, L"user", 5) == 0)
        perUser_ = true;
    if (!install)
        return unregisterServer();
    // A failed registration is undone at once, and the undo's own result is dropped so that the
    // registration's error is returned.
    const HRESULT hr = registerServer();
    if (FAILED(hr))
        unregisterServer();
    return hr;
}

HRESULT CAddInWebModule::registerServer()
{
    perUser_ = true;
    return com::guard([&] {
        SystemLocaleScope locale;
        HRESULT hr = com::applyRegistryResource(handle(), kAppIdScript, moduleReplacements(), true);
        // hr is checked before each step, so the first failure skips all the steps after it and
        // becomes the result.
        for (const ClassInfo& c : kClasses) {
            if (SUCCEEDED(hr))
                hr = com::applyRegistryResource(handle(), kClassScript, classReplacements(c), true);
            if (SUCCEEDED(hr))
                hr = applyCategories(c, true);
        }
        if (SUCCEEDED(hr))
            hr = registerTypeLibrary(*this, true);
        return hr;
    });
}

HRESULT CAddInWebModule::unregisterServer()
{
    perUser_ = true;
    return com::guard([&] {
        SystemLocaleScope locale;
        HRESULT hr = S_OK;
        // For each class, its category keys are removed before its class script's keys. A failure
        // here returns before the type library and AppID steps run.
        for (const ClassInfo& c : kClasses) {
            if (SUCCEEDED(hr))
                hr = applyCategories(c, false);
            if (SUCCEEDED(hr))
                hr = com::applyRegistryResource(handle(), kClassScript, classReplacements(c), false);
        }
        if (FAILED(hr))
            return hr;
        // A library that was never registered (an undone partial registration) is no reason
        // to keep the AppID keys.
        registerTypeLibrary(*this, false);
        return com::applyRegistryResource(handle(), kAppIdScript, moduleReplacements(), false);
    });
}
