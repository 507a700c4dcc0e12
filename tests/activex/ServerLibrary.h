#pragma once
// The server's file loaded as a COM client's runtime loads it, with its five exports.

#include <windows.h>

#include <gtest/gtest.h>

struct ServerLibrary
{
    ServerLibrary()
    {
        module = LoadLibraryW(KESTRUNE_IE_PATH);
        EXPECT_NE(module, nullptr) << "cannot load " << KESTRUNE_IE_PATH;
        if (!module)
            return;
        canUnloadNow = entry<decltype(canUnloadNow)>("DllCanUnloadNow");
        getClassObject = entry<decltype(getClassObject)>("DllGetClassObject");
        install = entry<decltype(install)>("DllInstall");
        registerServer = entry<decltype(registerServer)>("DllRegisterServer");
        unregisterServer = entry<decltype(unregisterServer)>("DllUnregisterServer");
    }
    ~ServerLibrary()
    {
        if (module)
            FreeLibrary(module);
    }

    // Through void (*)(): the generic function pointer type a cast to any other may start from.
    template <class Function>
    Function entry(const char* name)
    {
        return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
    }

    HMODULE module = nullptr;
    HRESULT(STDAPICALLTYPE* canUnloadNow)() = nullptr;
    HRESULT(STDAPICALLTYPE* getClassObject)(REFCLSID, REFIID, void**) = nullptr;
    HRESULT(STDAPICALLTYPE* install)(BOOL, LPCWSTR) = nullptr;
    HRESULT(STDAPICALLTYPE* registerServer)() = nullptr;
    HRESULT(STDAPICALLTYPE* unregisterServer)() = nullptr;
};
