// Bundles over dlopen: a bundle is a folder, its code the one shared object in it.

#include <CoreFoundation/CoreFoundation.h>

#include "CFObject.h"
#include "CoreFoundationStandIn.h"

#include <dirent.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace macos_standin;

namespace {

std::atomic<long> g_liveBundles{0};
std::atomic<long> g_loadedBundles{0};

std::vector<std::string> entries(const std::string& folder, bool folders)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..")
                continue;
            const bool isFolder = e->d_type == DT_DIR;
            if (isFolder == folders)
                names.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

struct __CFURL : CFObject
{
    explicit __CFURL(std::string p) : path(std::move(p)) {}
    const std::string path;
};

struct __CFBundle : CFObject
{
    explicit __CFBundle(std::string f, bool counted = true) : folder(std::move(f)), m_counted(counted)
    {
        if (m_counted)
            ++g_liveBundles;
    }
    ~__CFBundle() override
    {
        if (library) {
            ::dlclose(library);
            --g_loadedBundles;
        }
        if (m_counted)
            --g_liveBundles;
    }

    void* code()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!library) {
            for (const std::string& name : entries(folder, false)) {
                if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0) {
                    library = ::dlopen((folder + "/" + name).c_str(), RTLD_LAZY);
                    break;
                }
            }
            if (library)
                ++g_loadedBundles;
        }
        return library;
    }

    const std::string folder;
    std::mutex mutex;
    void* library = nullptr;

private:
    const bool m_counted;
};

struct __CFArray : CFObject
{
    ~__CFArray() override
    {
        for (const void* v : values)
            CFRelease(v);
    }
    std::vector<const void*> values;
};

namespace {

std::mutex g_registryMutex;
// Loaded bundles live as long as the process, as on the platform.
std::map<std::string, std::unique_ptr<__CFBundle>> g_registry;
std::mutex g_constantsMutex;
// Never destroyed: constant strings live as long as the process, as on the platform.
auto* const g_constants = new std::map<std::string, CFStringRef>;

} // namespace

namespace macos_standin {

void registerBundle(const std::string& identifier, const std::string& folder)
{
    std::lock_guard<std::mutex> lock(g_registryMutex);
    g_registry[identifier] = std::make_unique<__CFBundle>(folder, false);
}

void forgetBundles()
{
    std::lock_guard<std::mutex> lock(g_registryMutex);
    g_registry.clear();
}

long liveBundles()
{
    return g_liveBundles;
}

long loadedBundles()
{
    return g_loadedBundles;
}

} // namespace macos_standin

extern "C" {

CFStringRef __CFStringMakeConstantString(const char* text)
{
    std::lock_guard<std::mutex> lock(g_constantsMutex);
    CFStringRef& s = (*g_constants)[text];
    if (!s) {
        s = CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(text),
                                    static_cast<CFIndex>(std::char_traits<char>::length(text)),
                                    kCFStringEncodingUTF8, false);
    }
    return s;
}

CFTypeRef CFRetain(CFTypeRef object)
{
    ++static_cast<CFObject*>(const_cast<void*>(object))->references;
    return object;
}

CFIndex CFArrayGetCount(CFArrayRef array)
{
    return static_cast<CFIndex>(array->values.size());
}

const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index)
{
    return array->values.at(static_cast<std::size_t>(index));
}

CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef identifier)
{
    std::lock_guard<std::mutex> lock(g_registryMutex);
    auto it = g_registry.find(stringText(identifier));
    return it == g_registry.end() ? nullptr : it->second.get();
}

CFURLRef CFBundleCopyBuiltInPlugInsURL(CFBundleRef bundle)
{
    return new __CFURL(bundle->folder + "/PlugIns");
}

CFArrayRef CFBundleCreateBundlesFromDirectory(CFAllocatorRef, CFURLRef directory, CFStringRef)
{
    auto* array = new __CFArray;
    for (const std::string& name : entries(directory->path, true))
        array->values.push_back(new __CFBundle(directory->path + "/" + name));
    return array;
}

void* CFBundleGetFunctionPointerForName(CFBundleRef bundle, CFStringRef name)
{
    void* library = bundle->code();
    return library ? ::dlsym(library, stringText(name).c_str()) : nullptr;
}

} // extern "C"
