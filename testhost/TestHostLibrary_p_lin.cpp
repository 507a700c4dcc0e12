/*
 * Implements the loader with dlopen, dlsym and dlclose. RTLD_NOW makes unresolved symbols fail at
 * load time, and RTLD_LOCAL keeps the component's symbols out of later lookups.
 */
#include "TestHostLibrary.h"

#include <dlfcn.h>

#include <stdexcept>

void* loadComponentLibrary(const std::string& path)
{
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = dlerror();
        throw std::runtime_error("cannot load " + path + ": " + (reason ? reason : "unknown reason"));
    }
    return library;
}

void* componentSymbol(void* library, const char* name)
{
    return dlsym(library, name);
}

void unloadComponentLibrary(void* library)
{
    if (library)
        dlclose(library);
}
