// The server's exported functions (named in KestruneIE.def).
#include "CAddInWebModule.h"

namespace {
// The single module object, constructed when the library loads. Every export below forwards to it,
// so its state spans class objects, unloading and registration.
CAddInWebModule theModule;
}

STDAPI DllCanUnloadNow()
{
    return theModule.canUnloadNow();
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out)
{
    return theModule.getClassObject(clsid, iid, out);
}

STDAPI DllInstall(BOOL install, LPCWSTR commandLine)
{
    return theModule.install(install, commandLine);
}

STDAPI DllRegisterServer()
{
    return theModule.registerServer();
}

STDAPI DllUnregisterServer()
{
    return theModule.unregisterServer();
}
