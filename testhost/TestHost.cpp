/*
 * Drives a component library from the platform's side. The constructor loads the library and
 * resolves its four entry points, and unloads it again if any of them is missing; the destructor
 * unloads it. create asks GetClassObject for an object, then calls Init with the host's
 * connection, then hands over the memory manager through setMemManager. TestComponent holds one
 * such object and gives it back through DestroyObject. The TestVariant helpers build and free
 * records whose strings live in a TestMemoryManager, so a record must be released through the
 * memory manager that made it.
 */
#include "TestHost.h"

#include "TestHostLibrary.h"

#include <cstring>
#include <stdexcept>

namespace {

// Casts the looked-up export to the expected function pointer type; a missing export becomes a
// runtime_error naming it, so no null entry point is ever stored.
template <class Fn>
Fn resolve(void* library, const char* name)
{
    void* address = componentSymbol(library, name);
    if (!address)
        throw std::runtime_error(std::string("component does not export ") + name);
    return reinterpret_cast<Fn>(address);
}

} // namespace

TestHost::TestHost(const std::string& libraryPath) : m_library(loadComponentLibrary(libraryPath))
{
    // The member initializer has already loaded the library, and a throwing constructor gets no
    // destructor run, so the catch unloads it and rethrows the same exception.
    try {
        m_getClassNames = resolve<GetClassNamesFn>(m_library, "GetClassNames");
        m_getClassObject = resolve<GetClassObjectFn>(m_library, "GetClassObject");
        m_destroyObject = resolve<DestroyObjectFn>(m_library, "DestroyObject");
        m_setPlatformCapabilities = resolve<SetPlatformCapabilitiesFn>(m_library, "SetPlatformCapabilities");
    } catch (...) {
        unloadComponentLibrary(m_library);
        throw;
    }
}

TestHost::~TestHost()
{
    unloadComponentLibrary(m_library);
}

void* TestHost::symbol(const char* name) const
{
    return componentSymbol(m_library, name);
}

std::u16string TestHost::classNames() const
{
    // A null list from the component gives an empty string instead of constructing a string from
    // null.
    const WCHAR_T* names = m_getClassNames();
    return names ? std::u16string(names) : std::u16string();
}

long TestHost::getClassObject(const WCHAR_T* className, IComponentBase** object) const
{
    return m_getClassObject(className, object);
}

long TestHost::destroyObject(IComponentBase** object) const
{
    return m_destroyObject(object);
}

int TestHost::setPlatformCapabilities(int capabilities) const
{
    return m_setPlatformCapabilities(capabilities);
}

IComponentBase* TestHost::create(const std::u16string& className)
{
    IComponentBase* object = nullptr;
    // A zero answer from GetClassObject is a failure, and so is a non-zero answer that leaves the
    // object null; neither case is initialised.
    if (getClassObject(className.c_str(), &object) == 0 || !object)
        return nullptr;
    object->Init(static_cast<IAddInDefBaseEx*>(&m_connection));
    object->setMemManager(static_cast<IMemoryManager*>(&m_memory));
    return object;
}

TestComponent::TestComponent(TestHost& host, const std::u16string& className)
    : m_host(host), m_object(host.create(className))
{
    // create answers null only when the class cannot be made, so throwing here means a constructed
    // TestComponent always holds an object.
    if (!m_object)
        throw std::runtime_error("component class cannot be created");
}

TestComponent::~TestComponent()
{
    destroy();
}

long TestComponent::destroy()
{
    // DestroyObject receives the address of m_object, so a component that nulls it turns a later
    // call, such as the destructor's, into this -1 branch.
    if (!m_object)
        return -1;
    return m_host.destroyObject(&m_object);
}

bool TestComponent::call(const std::u16string& method, tVariant* result, std::vector<tVariant>& params)
{
    // A negative index means the name is unknown; the answer is then false and result is left
    // untouched.
    const long index = m_object->FindMethod(method.c_str());
    if (index < 0)
        return false;
    // An empty argument list goes over as a null pointer with count 0.
    return m_object->CallAsFunc(index, result, params.empty() ? nullptr : params.data(),
                                static_cast<long>(params.size()));
}

std::u16string TestComponent::methodName(long index, long language)
{
    // takeText copies the name, frees its block, and throws logic_error when the pointer is not a
    // live block or has no terminator inside it.
    return m_host.memory().takeText(const_cast<WCHAR_T*>(m_object->GetMethodName(index, language)));
}

namespace TestVariant {

tVariant empty()
{
    tVariant value;
    std::memset(&value, 0, sizeof(value));
    return value;
}

tVariant text(TestMemoryManager& memory, const std::u16string& s)
{
    tVariant value = empty();
    value.vt = VTYPE_PWSTR;
    void* block = nullptr;
    // The extra unit holds the terminator: u"ab" needs 3 * sizeof(WCHAR_T) bytes, while wstrLen
    // records 2. A refused allocation (see failNextAllocations) surfaces as std::bad_alloc.
    if (!memory.AllocMemory(&block, (s.size() + 1) * sizeof(WCHAR_T)))
        throw std::bad_alloc();
    WCHAR_T* units = static_cast<WCHAR_T*>(block);
    // basic_string::copy writes no terminator, and fresh blocks are filled with a non-zero
    // pattern, so the next line is what ends the text.
    s.copy(units, s.size());
    units[s.size()] = 0;
    value.pwstrVal = units;
    value.wstrLen = static_cast<uint32_t>(s.size());
    return value;
}

std::u16string toText(const tVariant& value)
{
    if (value.vt != VTYPE_PWSTR || !value.pwstrVal)
        return std::u16string();
    // The length comes from wstrLen, so embedded zeros are kept and no terminator is needed.
    return std::u16string(value.pwstrVal, value.wstrLen);
}

void release(TestMemoryManager& memory, tVariant& value)
{
    // All three types are freed through pstrVal, so they share its pointer storage; records of
    // other types only get cleared.
    if ((value.vt == VTYPE_PWSTR || value.vt == VTYPE_PSTR || value.vt == VTYPE_BLOB) && value.pstrVal) {
        void* block = value.pstrVal;
        memory.FreeMemory(&block);
    }
    value = empty();
}

} // namespace TestVariant
