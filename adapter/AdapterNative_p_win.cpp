// Loading the component library on Windows.

#include "AdapterNative.h"

#include <windows.h>

void* AdapterNative::loadLibrary(const std::u16string& path)
{
    // The path is absolute, so the loader searches nowhere else.
    const std::wstring file(path.begin(), path.end());
    return reinterpret_cast<void*>(LoadLibraryW(file.c_str()));
}

void* AdapterNative::findFunction(void* library, const char* name)
{
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void AdapterNative::closeLibrary(void* library)
{
    FreeLibrary(static_cast<HMODULE>(library));
}
