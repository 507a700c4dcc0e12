/*
 * Holds the module's process-wide state: a pointer to the one Module, set by its constructor and
 * cleared by its destructor, an interlocked lock count, and a type library loaded on first use
 * under a critical section. fileName feeds that load, and releaseTypeLibrary drops the cached
 * reference so that a later typeInfo loads it again.
 */
#include "ComModule.h"

// A symbol the linker places at this image's base address, so its address is this DLL's HMODULE.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace com {

namespace {
Module* theModule = nullptr;
}

Module::Module()
{
    InitializeCriticalSection(&guard_);
    theModule = this;
}

Module::~Module()
{
    theModule = nullptr;
    DeleteCriticalSection(&guard_);
}

Module& Module::current()
{
    return *theModule;
}

void Module::lock()
{
    InterlockedIncrement(&locks_);
}

void Module::unlock()
{
    InterlockedDecrement(&locks_);
}

HMODULE Module::handle()
{
    return reinterpret_cast<HMODULE>(&__ImageBase);
}

bool Module::keepLoaded()
{
    // Initialized once, even when several threads call at the same time; the pin flag keeps the
    // DLL mapped until the process ends.
    static const bool pinned = [] {
        HMODULE self = nullptr;
        return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                                  reinterpret_cast<LPCWSTR>(handle()), &self) != FALSE;
    }();
    return pinned;
}

std::wstring Module::fileName()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(handle(), &path[0], static_cast<DWORD>(path.size()));
        if (n == 0)
            return std::wstring();
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        // GetModuleFileNameW answers the buffer's full size when it had to truncate, so the buffer
        // doubles (260, then 520, and so on) until the path fits.
        path.resize(path.size() * 2);
    }
}

HRESULT Module::loadTypeLibrary(ITypeLib** out)
{
    *out = nullptr;
    const std::wstring path = fileName();
    if (path.empty())
        return HRESULT_FROM_WIN32(GetLastError());
    return LoadTypeLibEx(path.c_str(), REGKIND_NONE, out);
}

HRESULT Module::typeInfo(REFIID iid, ITypeInfo** out)
{
    *out = nullptr;
    EnterCriticalSection(&guard_);
    HRESULT hr = S_OK;
    if (!typeLibrary_)
        hr = loadTypeLibrary(&typeLibrary_);
    if (SUCCEEDED(hr))
        hr = typeLibrary_->GetTypeInfoOfGuid(iid, out);
    LeaveCriticalSection(&guard_);
    return hr;
}

void Module::releaseTypeLibrary()
{
    EnterCriticalSection(&guard_);
    if (typeLibrary_) {
        typeLibrary_->Release();
        typeLibrary_ = nullptr;
    }
    LeaveCriticalSection(&guard_);
}

} // namespace com
