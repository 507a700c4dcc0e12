#pragma once
// The ActiveX adapter's server module: its lock count and type library (com::Module), its
// name, its four classes and their per-user registration.

#include "ComModule.h"

#include <string>

class CAddInWebModule : public com::Module
{
public:
    CAddInWebModule();

    // "KestruneIE64" or "KestruneIE32": the AppID, the ProgIDs' first part, the file's name.
    static const wchar_t* name();
    // The Native API component beside this file: the only library the adapter loads for a page.
    static std::wstring componentPath();
    // path names that component (after GetFullPathNameW, without regard to case).
    static bool isComponentPath(const wchar_t* path);

    HRESULT getClassObject(REFCLSID clsid, REFIID iid, void** out);
    HRESULT canUnloadNow();
    HRESULT install(BOOL install, LPCWSTR commandLine);
    HRESULT registerServer();
    HRESULT unregisterServer();

private:
    bool perUser_ = false;
};
