// Loading the component library on POSIX systems.

#include "AdapterNative.h"

#include "Utils.h"

#include <dlfcn.h>

void* AdapterNative::loadLibrary(const std::u16string& path)
{
    std::string utf8;
    Utils::wideToUTF8(path, utf8);
    // The path is absolute, so the loader searches nowhere else.
    return ::dlopen(utf8.c_str(), RTLD_LAZY);
}

void* AdapterNative::findFunction(void* library, const char* name)
{
    return ::dlsym(library, name);
}

void AdapterNative::closeLibrary(void* library)
{
    ::dlclose(library);
}
