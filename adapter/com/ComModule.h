#pragma once
// The server module every COM object of this library belongs to: its lock count (objects,
// handed-out class factories and LockServer locks), its file and its own type library.

#include <windows.h>
#include <oaidl.h>

#include <string>

namespace com {

class Module
{
public:
    // The one module of the process; the derived module object registers itself.
    static Module& current();

    void lock();
    void unlock();
    LONG lockCount() const { return locks_; }

    // The DLL this code is linked into.
    static HMODULE handle();
    // Pins it for the rest of the process, once: code that may still run (an object left alive
    // with its threads) must outlast every FreeLibrary, whoever calls it and whatever
    // DllCanUnloadNow answered. False when it could not be pinned.
    static bool keepLoaded();
    static std::wstring fileName();

    // The type information of an interface from the type library embedded in this file
    // (resource TYPELIB 1), loaded on first use.
    HRESULT typeInfo(REFIID iid, ITypeInfo** out);
    // Loads the embedded type library; the caller owns the reference.
    HRESULT loadTypeLibrary(ITypeLib** out);
    // Drops the cached type library once nothing holds the module any more.
    void releaseTypeLibrary();

protected:
    Module();
    ~Module();

private:
    volatile LONG locks_ = 0;
    ITypeLib* typeLibrary_ = nullptr;
    CRITICAL_SECTION guard_;
};

} // namespace com
