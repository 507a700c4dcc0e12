// Bundles over dlopen: a bundle is a folder laid out as on the platform, its property list in
// Contents/Info.plist naming the executable in Contents/MacOS/ and the identifier.

#include <CoreFoundation/CoreFoundation.h>

#include "CFObject.h"
#include "CoreFoundationStandIn.h"

#include <dirent.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace macos_standin;

namespace {

// Counts __CFBundle objects built with counted set, which only CFBundleCreateBundlesFromDirectory
// does; registered bundles pass false and never show in liveBundles().
std::atomic<long> g_liveBundles{0};
// Counts bundles whose dlopen succeeded; each destructor that calls dlclose takes one off again.
std::atomic<long> g_loadedBundles{0};

// Names the subfolders of folder when folders is true, and every other entry when false; an entry
// whose type readdir reports as unknown counts as not a folder, and a folder that cannot be opened
// gives an empty list.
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
    // readdir returns entries in no fixed order, so sorting keeps bundle arrays the same on every
    // run, e.g. B.bundle before a.bundle by byte order.
    std::sort(names.begin(), names.end());
    return names;
}

// The string value of a key of the bundle's property list (the XML form, without entities);
// empty when there is none.
std::string infoValue(const std::string& bundle, const std::string& key)
{
    std::ifstream in(bundle + "/Contents/Info.plist");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string tag = "<key>" + key + "</key>";
    std::size_t at = text.find(tag);
    if (at == std::string::npos)
        return std::string();
    // Skips whitespace between the key and its value, so a value on the next line still counts; a
    // value that is not a string element, such as <true/>, answers empty.
    at = text.find_first_not_of(" \t\r\n", at + tag.size());
    const std::string open = "<string>";
    if (at == std::string::npos || text.compare(at, open.size(), open) != 0)
        return std::string();
    at += open.size();
    const std::size_t end = text.find("</string>", at);
    return end == std::string::npos ? std::string() : text.substr(at, end - at);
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

    // Opens the executable named by CFBundleExecutable on the first call, under the mutex so two
    // threads never both dlopen; a failed open leaves library null and is tried again on the next
    // call.
    void* code()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!library) {
            const std::string executable = infoValue(folder, "CFBundleExecutable");
            if (!executable.empty())
                library = ::dlopen((folder + "/Contents/MacOS/" + executable).c_str(), RTLD_LAZY);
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
    // The array holds one reference to each value and drops it when destroyed.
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

// Registers the bundle under its CFBundleIdentifier, replacing and destroying any bundle already
// there, which closes its library; a folder without an identifier is not registered. A pointer
// from CFBundleGetBundleWithIdentifier must not be used once its entry is replaced or forgotten.
bool registerBundle(const std::string& folder)
{
    const std::string identifier = infoValue(folder, "CFBundleIdentifier");
    if (identifier.empty())
        return false;
    std::lock_guard<std::mutex> lock(g_registryMutex);
    g_registry[identifier] = std::make_unique<__CFBundle>(folder, false);
    return true;
}

// Destroys every registered bundle, closing any library it loaded.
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

// Keeps one string per distinct text for the life of the process: two calls with the same text
// return the same pointer, and only the first creates it.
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
    // at() throws std::out_of_range for an index past the end; a negative index turns into a huge
    // unsigned value and throws the same way.
    return array->values.at(static_cast<std::size_t>(index));
}

CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef identifier)
{
    std::lock_guard<std::mutex> lock(g_registryMutex);
    auto it = g_registry.find(stringText(identifier));
    // The registry keeps ownership: no reference is added for the caller.
    return it == g_registry.end() ? nullptr : it->second.get();
}

CFURLRef CFBundleCopyBuiltInPlugInsURL(CFBundleRef bundle)
{
    // The path is built from the folder without checking that it exists; the caller owns the one
    // reference.
    return new __CFURL(bundle->folder + "/Contents/PlugIns");
}

CFArrayRef CFBundleCreateBundlesFromDirectory(CFAllocatorRef, CFURLRef directory, CFStringRef)
{
    // Each subfolder becomes a counted bundle whether or not it holds a property list; the array
    // takes the single reference of each, so releasing the array destroys them.
    auto* array = new __CFArray;
    for (const std::string& name : entries(directory->path, true))
        array->values.push_back(new __CFBundle(directory->path + "/" + name));
    return array;
}

void* CFBundleGetFunctionPointerForName(CFBundleRef bundle, CFStringRef name)
{
    // Loads the executable on the first lookup; answers null when it cannot be loaded or does not
    // export the name.
    void* library = bundle->code();
    return library ? ::dlsym(library, stringText(name).c_str()) : nullptr;
}

} // extern "C"
