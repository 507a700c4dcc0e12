/*
 * Wraps one component object and its library exports. Every call into them goes through guard,
 * which turns any exception into a logged component_error. The object is named by setClassName,
 * made by create, prepared by start, queried and called, then ended by stop. allocate and free
 * hand out and take back the component's memory blocks. While invoke runs, PassedBuffers tracks
 * the page's argument buffers, so those the component replaced without freeing can be released
 * afterwards.
 */
#include "ComponentLink.h"

#include "lib_exception.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <utility>

namespace {

// CtVariant adds no member: a vector of them is an array of records for the component.
static_assert(sizeof(CtVariant) == sizeof(tVariant), "CtVariant must stay a plain record");

// The three buffer-carrying types; pstrVal is read for all of them.
bool ownsBuffer(const tVariant& v)
{
    return v.vt == VTYPE_PSTR || v.vt == VTYPE_BLOB || v.vt == VTYPE_PWSTR;
}

} // namespace

template <class F>
auto ComponentLink::guard(F&& call) -> decltype(call())
{
    return guard(m_failureLog, std::forward<F>(call));
}

// Returns what the call returns. Otherwise it logs the exception's text and rethrows it as
// component_error, so no exception type from the component's code passes up.
template <class F>
auto ComponentLink::guard(void (*log)(const std::string& text), F&& call) -> decltype(call())
{
    std::string failure;
    try {
        return call();
    } catch (const std::exception& e) {
        // A component's what() may answer null: no text, then.
        const char* text = e.what();
        failure = text ? text : "";
    } catch (...) {
        failure = "Unknown error";
    }
    // The component's exception is gone by now, destroyed while its code was there.
    if (log)
        log(failure);
    throw component_error(failure);
}

std::u16string ComponentLink::classNames(GetClassNamesFn getClassNames, void (*log)(const std::string& text))
{
    const WCHAR_T* names = classList(getClassNames, log);
    return names ? std::u16string(names) : std::u16string();
}

const WCHAR_T* ComponentLink::classList(GetClassNamesFn getClassNames, void (*log)(const std::string& text))
{
    return guard(log, [&] { return getClassNames(); });
}

// An empty name keeps the class name already set.
void ComponentLink::setClassName(const std::u16string& name)
{
    if (!name.empty())
        m_className = name;
}

// Zero from GetClassObject, or no object, gives false. A throw also clears m_component before it
// goes on, so a half-written pointer is never used later.
bool ComponentLink::create(GetClassObjectFn getClassObject)
{
    long created = 0;
    try {
        created = guard([&] { return getClassObject(m_className.c_str(), &m_component); });
    } catch (...) {
        m_component = nullptr;
        throw;
    }
    if (created == 0 || !m_component) {
        m_component = nullptr;
        return false;
    }
    return true;
}

// With setCapabilities, an invalid answer skips Init and any locale call, and only the memory
// manager is set. Level 3 or above gets the language code; lower levels get SetLocale. Without
// setCapabilities, Init always runs and SetLocale only when asked. A false from Init or
// setMemManager throws lib_exception.
void ComponentLink::start(SetPlatformCapabilitiesFn setCapabilities, bool localeWithoutCapabilities,
                          IAddInDefBaseEx* connection, IMemoryManager* memory)
{
    bool initCalled = false;
    bool initialized = true;
    const auto init = [&] { return guard([&] { return m_component->Init(connection); }); };
    const auto setLocale = [&] { guard([&] { m_component->SetLocale(m_locale.c_str()); }); };
    if (setCapabilities) {
        const AppCapabilities capabilities = guard([&] { return setCapabilities(eAppCapabilities3); });
        if (capabilities != eAppCapabilitiesInvalid) {
            initCalled = true;
            initialized = init();
            if (capabilities >= eAppCapabilities3)
                guard([&] { m_component->SetUserInterfaceLanguageCode(m_langCode.c_str()); });
            else
                setLocale();
        }
    } else {
        initCalled = true;
        initialized = init();
        if (localeWithoutCapabilities)
            setLocale();
    }
    // An empty text: the page learns nothing about the call that was connecting.
    if (initCalled && !initialized)
        throw lib_exception("");
    if (!guard([&] { return m_component->setMemManager(memory); }))
        throw lib_exception("");
}

bool ComponentLink::stop(DestroyObjectFn destroyObject)
{
    if (m_component) {
        try {
            guard([&] { m_component->Done(); });
        } catch (...) {
            // Logged; the object goes all the same.
        }
    }
    // An object that is not destroyed may live on, with threads in its code that call its
    // connection: both stay for the life of the process, whatever ends afterwards.
    const auto keep = [this](const char* why) {
        m_kept = true;
        if (m_failureLog)
            m_failureLog(why);
    };
    // m_kept is only ever set, never cleared, so once an object has been kept, every later stop
    // also answers false.
    if (m_component && destroyObject) {
        try {
            guard([&] { destroyObject(&m_component); });
        } catch (...) {
            keep("Object kept: its DestroyObject failed");
        }
    } else if (m_component) {
        keep("Object kept: its library exports no DestroyObject");
    }
    m_component = nullptr;
    // Without an object (the component refused the class) nothing runs the library's code, with
    // or without a DestroyObject.
    return !m_kept;
}

// Without an object, the queries answer neutral values: 0 for counts, -1 for the Find calls, false
// for flags, empty names.
long ComponentLink::getInfo()
{
    return m_component ? guard([&] { return m_component->GetInfo(); }) : 0;
}

// The name is changed only when registration succeeds. The component's text is then freed through
// takeName.
bool ComponentLink::registerExtensionAs(std::u16string& name)
{
    if (!m_component)
        return false;
    WCHAR_T* text = nullptr;
    if (!guard([&] { return m_component->RegisterExtensionAs(&text); }))
        return false;
    takeName(text, name);
    return true;
}

long ComponentLink::GetNProps()
{
    return m_component ? guard([&] { return m_component->GetNProps(); }) : 0;
}

void ComponentLink::GetPropName(long prop, long alias, std::u16string& name)
{
    // Cleared first, so a missing object or a throwing call leaves no stale name.
    name.clear();
    if (m_component)
        takeName(guard([&] { return m_component->GetPropName(prop, alias); }), name);
}

bool ComponentLink::IsPropReadable(long prop)
{
    return m_component && guard([&] { return m_component->IsPropReadable(prop); });
}

bool ComponentLink::IsPropWritable(long prop)
{
    return m_component && guard([&] { return m_component->IsPropWritable(prop); });
}

long ComponentLink::FindProp(const std::u16string& name)
{
    return m_component ? guard([&] { return m_component->FindProp(name.c_str()); }) : -1;
}

long ComponentLink::GetNMethods()
{
    return m_component ? guard([&] { return m_component->GetNMethods(); }) : 0;
}

void ComponentLink::GetMethodName(long method, long alias, std::u16string& name)
{
    name.clear();
    if (m_component)
        takeName(guard([&] { return m_component->GetMethodName(method, alias); }), name);
}

long ComponentLink::GetNParams(long method)
{
    return m_component ? guard([&] { return m_component->GetNParams(method); }) : 0;
}

bool ComponentLink::HasRetVal(long method)
{
    return m_component && guard([&] { return m_component->HasRetVal(method); });
}

long ComponentLink::FindMethod(const std::u16string& name)
{
    return m_component ? guard([&] { return m_component->FindMethod(name.c_str()); }) : -1;
}

bool ComponentLink::GetParamDefValue(long method, long param, CtVariant& value)
{
    return m_component && guard([&] { return m_component->GetParamDefValue(method, param, &value); });
}

void ComponentLink::readProperty(const std::u16string& name, CtVariant& value)
{
    const long prop = FindProp(name);
    if (prop == -1)
        throw lib_exception("Property not found");
    // An unreadable property is skipped with no error, and value stays as it was; writeProperty
    // does the same for an unwritable one.
    if (IsPropReadable(prop) && !guard([&] { return m_component->GetPropVal(prop, &value); }))
        throw lib_exception("Property error");
}

void ComponentLink::writeProperty(const std::u16string& name, CtVariant& value)
{
    const long prop = FindProp(name);
    if (prop == -1)
        throw lib_exception("Property not found");
    if (IsPropWritable(prop) && !guard([&] { return m_component->SetPropVal(prop, &value); }))
        throw lib_exception("Property error");
}

ComponentLink::Call ComponentLink::findCall(const std::u16string& name)
{
    const long method = FindMethod(name);
    if (method == -1)
        throw lib_exception("Method not found");
    // A negative parameter count is clamped to 0, so it is never used as an array size.
    return Call{method, HasRetVal(method), std::max(GetNParams(method), 0L)};
}

// Example: with nParams 3, given 1 and three args, parameters 1 and 2 take their defaults. A false
// from GetParamDefValue leaves the argument as it was.
void ComponentLink::fillDefaults(const Call& call, std::vector<CtVariant>& args, long given)
{
    for (long i = std::max(given, 0L); i < call.nParams && i < static_cast<long>(args.size()); ++i)
        GetParamDefValue(call.method, i, args[static_cast<std::size_t>(i)]);
}

// The page's buffers of one call, known to FreeMemory while the call is in progress.
class ComponentLink::PassedBuffers
{
public:
    // m_callBuffers holds pointers to vectors that live inside calls in progress, possibly on
    // several threads. The destructor's take() removes this one before the vector goes, even when
    // the call throws.
    PassedBuffers(ComponentLink& link, const std::vector<CtVariant>& args) : m_link(link)
    {
        for (const CtVariant& a : args)
            if (ownsBuffer(a) && a.pstrVal)
                m_buffers.push_back(a.pstrVal);
        std::lock_guard<std::mutex> lock(m_link.m_bufferMutex);
        m_link.m_callBuffers.push_back(&m_buffers);
    }
    ~PassedBuffers() { take(); }
    PassedBuffers(const PassedBuffers&) = delete;
    PassedBuffers& operator=(const PassedBuffers&) = delete;

    // Those the component has not freed; the call is over for FreeMemory.
    std::vector<void*> take()
    {
        std::lock_guard<std::mutex> lock(m_link.m_bufferMutex);
        auto& calls = m_link.m_callBuffers;
        calls.erase(std::remove(calls.begin(), calls.end(), &m_buffers), calls.end());
        std::vector<void*> left;
        left.swap(m_buffers);
        return left;
    }

private:
    ComponentLink& m_link;
    std::vector<void*> m_buffers;
};

bool ComponentLink::invoke(const Call& call, std::vector<CtVariant>& args, CtVariant& returned)
{
    PassedBuffers passed(*this, args);
    // The vector's data is handed over as a tVariant array, which the static_assert on their sizes
    // allows. With no parameters, the component gets null.
    tVariant* argArray = call.nParams > 0 ? static_cast<tVariant*>(args.data()) : nullptr;
    const bool succeeded = guard([&] {
        return call.hasRetVal ? m_component->CallAsFunc(call.method, &returned, argArray, call.nParams)
                              : m_component->CallAsProc(call.method, argArray, call.nParams);
    });

    // A buffer the page passed that the component overwrote without freeing would be lost.
    for (void* original : passed.take()) {
        const bool stillHeld = std::any_of(args.begin(), args.end(), [original](const CtVariant& a) {
            return ownsBuffer(a) && a.pstrVal == original;
        });
        if (!stillHeld)
            CtVariant::release(original);
    }
    return succeeded;
}

bool ComponentLink::allocate(void** memory, unsigned long size)
{
    if (!memory)
        return false;
    // The block's size must itself be a size the component can name.
    if (size > ULONG_MAX - 2) {
        *memory = nullptr;
        return false;
    }
    try {
        // Two zeroed bytes beyond the size asked for give every block a trailing 16-bit zero.
        // Example: size 10 gets 12 zeroed bytes.
        char* block = CtVariant::allocate(static_cast<std::size_t>(size) + 2);
        std::memset(block, 0, static_cast<std::size_t>(size) + 2);
        *memory = block;
        return true;
    } catch (const std::bad_alloc&) {
        *memory = nullptr;
        return false;
    }
}

void ComponentLink::free(void** memory)
{
    // A null pointer or a null block is ignored.
    if (!memory || !*memory)
        return;
    {
        std::lock_guard<std::mutex> lock(m_bufferMutex);
        // Removed from every call in progress first, so invoke does not release this block a
        // second time.
        for (std::vector<void*>* buffers : m_callBuffers)
            buffers->erase(std::remove(buffers->begin(), buffers->end(), *memory), buffers->end());
    }
    CtVariant::release(*memory);
    *memory = nullptr;
}

// The component's text is copied, then freed through free, so it also leaves any tracked list. A
// null text gives an empty name.
void ComponentLink::takeName(WCHAR_T* text, std::u16string& name)
{
    name = text ? std::u16string(text) : std::u16string();
    void* block = text;
    free(&block);
}
