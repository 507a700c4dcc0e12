#pragma once
// Modules that something process-wide can still reach (a thread that serves the clipboard, an
// object left alive with its threads) must stay mapped until the process ends. POSIX loaders only.

#include <dlfcn.h>

namespace player {

// Pins the module that holds the address (a function of the caller's own module) for the rest
// of the process. Never from code that runs while a module is being unloaded: dlopen waits
// there for the loader's lock that the unload holds. False when nothing was pinned.
inline bool keepModuleLoaded(const void* address)
{
    Dl_info module;
    // RTLD_NOLOAD: only what is mapped already; the program itself stays anyway.
    return dladdr(address, &module) != 0 && module.dli_fname && module.dli_fname[0] &&
           dlopen(module.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

} // namespace player
