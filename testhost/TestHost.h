#ifndef TESTHOST_H
#define TESTHOST_H

#include <memory>
#include <string>
#include <vector>

#include "ComponentBase.h"
#include "TestConnection.h"
#include "TestMemoryManager.h"

// Loads a component library as the platform does: by file, resolving the entry points by
// name. Throws std::runtime_error when the library or one of its entry points is missing.
class TestHost
{
public:
    typedef const WCHAR_T* (*GetClassNamesFn)();
    typedef long (*GetClassObjectFn)(const WCHAR_T*, IComponentBase**);
    typedef long (*DestroyObjectFn)(IComponentBase**);
    typedef int (*SetPlatformCapabilitiesFn)(int);

    explicit TestHost(const std::string& libraryPath);
    ~TestHost();
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    // A symbol of the library by name, null when it is not exported.
    void* symbol(const char* name) const;

    std::u16string classNames() const;
    long getClassObject(const WCHAR_T* className, IComponentBase** object) const;
    long destroyObject(IComponentBase** object) const;
    int setPlatformCapabilities(int capabilities) const;

    // The platform's start-up: creates the class, calls Init with the connection and hands
    // over the memory manager (the order of the platform and the browser adapters).
    // Null when the class cannot be created.
    IComponentBase* create(const std::u16string& className = u"InputDevice");

    TestConnection& connection() { return m_connection; }
    TestMemoryManager& memory() { return m_memory; }

private:
    void* m_library = nullptr;
    GetClassNamesFn m_getClassNames = nullptr;
    GetClassObjectFn m_getClassObject = nullptr;
    DestroyObjectFn m_destroyObject = nullptr;
    SetPlatformCapabilitiesFn m_setPlatformCapabilities = nullptr;
    TestConnection m_connection;
    TestMemoryManager m_memory;
};

// One component object as the platform holds it; DestroyObject when it goes.
class TestComponent
{
public:
    explicit TestComponent(TestHost& host, const std::u16string& className = u"InputDevice");
    ~TestComponent();
    TestComponent(const TestComponent&) = delete;
    TestComponent& operator=(const TestComponent&) = delete;

    IComponentBase* operator->() const { return m_object; }
    IComponentBase* get() const { return m_object; }
    // Destroys the object now; answers what DestroyObject answered.
    long destroy();

    // Calls a method by name with the given arguments; the platform's strings in the
    // arguments and result are the caller's (see TestVariant).
    bool call(const std::u16string& method, tVariant* result, std::vector<tVariant>& params);
    // The name at an index in a language, taken over from platform memory.
    std::u16string methodName(long index, long language);

private:
    TestHost& m_host;
    IComponentBase* m_object = nullptr;
};

// Platform-side helpers for variant records.
namespace TestVariant {
tVariant empty();
// A UTF-16 string record in platform memory, as the platform passes texts in.
tVariant text(TestMemoryManager& memory, const std::u16string& value);
// The text of a type-22 record; empty for other types.
std::u16string toText(const tVariant& value);
// Releases what the record holds in platform memory and clears it.
void release(TestMemoryManager& memory, tVariant& value);
} // namespace TestVariant

#endif
