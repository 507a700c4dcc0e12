#include "TestHostLibrary.h"

#include <windows.h>

#include <stdexcept>

namespace {

std::wstring widen(const std::string& text)
{
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
    return wide;
}

} // namespace

void* loadComponentLibrary(const std::string& path)
{
    HMODULE library = LoadLibraryW(widen(path).c_str());
    if (!library)
        throw std::runtime_error("cannot load " + path + ": error " + std::to_string(GetLastError()));
    return reinterpret_cast<void*>(library);
}

void* componentSymbol(void* library, const char* name)
{
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

// The component stays loaded for the life of the process: wine 8 crashes in its loader
// (fixup_imports) when a DLL with thread-local storage is loaded again after threads have
// come and gone, which test programs that load it per test would do.
void unloadComponentLibrary(void*)
{
}
