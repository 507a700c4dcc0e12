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

    HRESULT getClassObject(REFCLSID clsid, REFIID iid, void** out);
    HRESULT canUnloadNow();
    HRESULT install(BOOL install, LPCWSTR commandLine);
    HRESULT registerServer();
    HRESULT unregisterServer();

private:
    bool perUser_ = false;
};
