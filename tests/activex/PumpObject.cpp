// "KestruneTest.Pump": a test-only COM object whose run(milliseconds) pumps the calling
// thread's messages. wine's cscript has no WScript.Sleep, and the adapter's thread timers fire
// only while their thread pumps: a script waits for queued calls through it. Registered for the
// current user of the test prefix only.
#include <windows.h>
#include <oaidl.h>

#include <string>

namespace {

// {6B1F5D0E-3C47-4E8A-9A51-2F0D7C1B9E42}
const CLSID CLSID_Pump = {0x6b1f5d0e, 0x3c47, 0x4e8a, {0x9a, 0x51, 0x2f, 0x0d, 0x7c, 0x1b, 0x9e, 0x42}};
// Script code creates the object by this ProgID, which DllRegisterServer maps to CLSID_Pump under
// the current user's classes.
const wchar_t kProgId[] = L"KestruneTest.Pump";
// This is the only dispatch id: GetIDsOfNames hands it out for "run", and Invoke refuses every
// other id.
const DISPID kRun = 1;

HMODULE self()
{
    HMODULE module = nullptr;
    // Looks up the module that contains self itself, which gives the DLL's handle rather than the
    // host executable's. The unchanged-refcount flag means the handle needs no FreeLibrary.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&self), &module);
    return module;
}

void pump(DWORD milliseconds)
{
    const ULONGLONG end = GetTickCount64() + milliseconds;
    for (;;) {
        MSG message;
        // Queued messages are drained before the deadline check, so run(0) still dispatches
        // whatever is already waiting.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        const ULONGLONG now = GetTickCount64();
        if (now >= end)
            return;
        // Sleeps until new input arrives or the remaining time passes. For example, run(100) at
        // tick 5000 ends at 5100; a timer message at 5030 wakes the loop, is dispatched, and the
        // next wait is at most 70. The value end - now never exceeds milliseconds, so the cast
        // keeps it intact.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
    }
}

// One object per process: it holds no state, so every creation hands out the same one.
class Pump : public IDispatch, public IClassFactory
{
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch))
            *out = static_cast<IDispatch*>(this);
        else if (IsEqualIID(iid, IID_IClassFactory))
            *out = static_cast<IClassFactory*>(this);
        else
            *out = nullptr;
        return *out ? S_OK : E_NOINTERFACE;
    }
    // No count is kept: thePump is a static that lives as long as the module, so AddRef and
    // Release only return nonzero values and never free it.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }

    STDMETHODIMP GetTypeInfoCount(UINT* count) override
    {
        *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
    {
        HRESULT hr = S_OK;
        for (UINT i = 0; i < count; ++i) {
            // Matching ignores case, so "Run" and "RUN" also map to kRun. An unknown name still
            // lets the other names be filled, but the whole call then returns DISP_E_UNKNOWNNAME.
            ids[i] = lstrcmpiW(names[i], L"run") == 0 ? kRun : DISPID_UNKNOWN;
            if (ids[i] == DISPID_UNKNOWN)
                hr = DISP_E_UNKNOWNNAME;
        }
        return hr;
    }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override
    {
        if (id != kRun)
            return DISP_E_MEMBERNOTFOUND;
        if (!params || params->cArgs != 1)
            return DISP_E_BADPARAMCOUNT;
        VARIANT ms;
        VariantInit(&ms);
        // Accepts anything that VARIANT conversion turns into a 4-byte integer, such as a number
        // or the string "250". A VT_I4 holds no resource, so ms needs no VariantClear.
        if (FAILED(VariantChangeType(&ms, &params->rgvarg[0], 0, VT_I4)))
            return DISP_E_TYPEMISMATCH;
        // Negative times clamp to zero, so run(-5) drains the queue once and returns.
        pump(static_cast<DWORD>(V_I4(&ms) < 0 ? 0 : V_I4(&ms)));
        return S_OK;
    }

    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override
    {
        if (outer)
            return CLASS_E_NOAGGREGATION;
        // Every creation answers with thePump itself, so all clients share one object.
        return QueryInterface(iid, out);
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

Pump thePump;

LSTATUS setValue(const std::wstring& key, const wchar_t* name, const std::wstring& value)
{
    HKEY handle = nullptr;
    // Writes under HKCU\Software\Classes, so registration touches only the current user's view of
    // the classes root.
    LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, (L"Software\\Classes\\" + key).c_str(), 0, nullptr, 0,
                                     KEY_WRITE, nullptr, &handle, nullptr);
    if (status == ERROR_SUCCESS) {
        // The size counts the terminating null, which REG_SZ data must include.
        status = RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(handle);
    }
    return status;
}

} // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out)
{
    if (!IsEqualCLSID(clsid, CLSID_Pump))
        return CLASS_E_CLASSNOTAVAILABLE;
    return thePump.QueryInterface(iid, out);
}

STDAPI DllCanUnloadNow()
{
    // The library never reports itself unloadable, since the object it hands out lives in the
    // module's static data.
    return S_FALSE;
}

STDAPI DllRegisterServer()
{
    wchar_t id[40] = {};
    // 40 characters hold the braced GUID form and its null.
    StringFromGUID2(CLSID_Pump, id, 40);
    wchar_t file[MAX_PATH] = {};
    // The path comes from self(), so InprocServer32 names this DLL rather than the process that
    // loaded it.
    GetModuleFileNameW(self(), file, MAX_PATH);
    const std::wstring clsidKey = std::wstring(L"CLSID\\") + id;
    LSTATUS status = setValue(std::wstring(kProgId) + L"\\CLSID", nullptr, id);
    // Each step runs only if the previous one succeeded, and the first failing status becomes the
    // HRESULT; ERROR_SUCCESS maps to S_OK.
    if (status == ERROR_SUCCESS)
        status = setValue(clsidKey + L"\\ProgID", nullptr, kProgId);
    if (status == ERROR_SUCCESS)
        status = setValue(clsidKey + L"\\InprocServer32", nullptr, file);
    // Apartment threading lets COM create the object directly in a single-threaded caller's
    // apartment, so run pumps that caller's own thread.
    if (status == ERROR_SUCCESS)
        status = setValue(clsidKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment");
    return HRESULT_FROM_WIN32(status);
}

STDAPI DllUnregisterServer()
{
    return S_OK;
}
