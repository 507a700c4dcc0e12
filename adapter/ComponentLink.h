#pragma once
// The platform's side of one Native API component object as every adapter plays it, whatever
// its page values: creating and starting the object, its tables, its properties and calls on
// the component's own variants, and the memory manager's blocks. How the code is found
// (a file, a bundle) and how values reach the page belong to each adapter.
//
// Every call into the component goes through here. What the component throws is its own: the
// exception's object and its type's code live in the component's library, which an adapter may
// close before any handler up the stack runs. So it is caught as the call returns, while the
// code is surely loaded, logged, and passed on as a component_error of the host's own.

#include "AddInDefBase.h"
#include "ComponentBase.h"
#include "CtVariant.h"
#include "IMemoryManager.h"
#include "KeptPlatformInfo.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ComponentLink
{
public:
    typedef long (*GetClassObjectFn)(const WCHAR_T*, IComponentBase**);
    typedef long (*DestroyObjectFn)(IComponentBase**);
    typedef AppCapabilities (*SetPlatformCapabilitiesFn)(AppCapabilities);
    typedef const WCHAR_T* (*GetClassNamesFn)();

    // The shape of one method call.
    struct Call
    {
        long method;
        bool hasRetVal;
        long nParams;
    };

    ComponentLink() = default;
    ComponentLink(const ComponentLink&) = delete;
    ComponentLink& operator=(const ComponentLink&) = delete;

    IComponentBase* component() const { return m_component; }
    // A non-empty name replaces the one kept.
    void setClassName(const std::u16string& name);
    void setLocale(const std::u16string& locale) { m_locale = locale; }
    void setLangCode(const std::u16string& langCode) { m_langCode = langCode; }
    // The host's log, for the texts of what the component throws; none by default.
    void setFailureLog(void (*log)(const std::string& text)) { m_failureLog = log; }

    // Creates the object of the kept class; false when the component refuses.
    bool create(GetClassObjectFn getClassObject);
    // Capabilities, Init, the interface language or the locale, then the memory manager, as
    // the component expects them. Without capabilities the locale follows Init only when
    // localeWithoutCapabilities is set. A refused Init or memory manager throws lib_exception
    // with an empty text.
    void start(SetPlatformCapabilitiesFn setCapabilities, bool localeWithoutCapabilities,
               IAddInDefBaseEx* connection, IMemoryManager* memory);
    // Done; then the object is destroyed when the code can, and forgotten in any case. A Done
    // that throws is logged and goes no further: the object is destroyed all the same. False
    // when the object's code must stay loaded: an object was there and the library exports no
    // DestroyObject, or it failed, now or at an earlier stop.
    bool stop(DestroyObjectFn destroyObject);
    // The object could not be destroyed (logged once): its DestroyObject failed, or the library
    // exports none. That object may live on, calling the connection it was given, so neither
    // its code nor its connection may ever go.
    bool kept() const { return m_kept; }

    // The class list a library's GetClassNames answers; null gives an empty list. What it throws
    // is logged and leaves as a component_error, as from any other call into a component.
    static std::u16string classNames(GetClassNamesFn getClassNames, void (*log)(const std::string& text));
    // The same, as the library answered it (null stays null).
    static const WCHAR_T* classList(GetClassNamesFn getClassNames, void (*log)(const std::string& text));

    // The tables; without an object they answer as a component with none.
    long getInfo();
    bool registerExtensionAs(std::u16string& name);
    long GetNProps();
    void GetPropName(long prop, long alias, std::u16string& name);
    bool IsPropReadable(long prop);
    bool IsPropWritable(long prop);
    long FindProp(const std::u16string& name);
    long GetNMethods();
    void GetMethodName(long method, long alias, std::u16string& name);
    long GetNParams(long method);
    bool HasRetVal(long method);
    long FindMethod(const std::u16string& name);
    bool GetParamDefValue(long method, long param, CtVariant& value);

    // "Property not found", "Property error"; an unreadable property leaves the value empty,
    // an unwritable one is left alone.
    void readProperty(const std::u16string& name, CtVariant& value);
    void writeProperty(const std::u16string& name, CtVariant& value);

    // "Method not found" for an unknown name.
    Call findCall(const std::u16string& name);
    // Arguments from the first not given by the page get the component's defaults.
    void fillDefaults(const Call& call, std::vector<CtVariant>& args, long given);
    // The component's answer. Page buffers the component replaced without freeing are freed;
    // a call the page's code makes inside this one keeps its own.
    bool invoke(const Call& call, std::vector<CtVariant>& args, CtVariant& returned);

    // The memory manager's blocks: two zero bytes beyond the size keep a text the component
    // fills to the size terminated.
    static bool allocate(void** memory, unsigned long size);
    void free(void** memory);

private:
    class PassedBuffers;

    // One call into the component: what it throws leaves as a component_error.
    template <class F>
    auto guard(F&& call) -> decltype(call());
    template <class F>
    static auto guard(void (*log)(const std::string& text), F&& call) -> decltype(call());
    void takeName(WCHAR_T* text, std::u16string& name);

    std::u16string m_className;
    IComponentBase* m_component = nullptr;
    bool m_kept = false;
    std::u16string m_locale;
    std::u16string m_langCode;
    void (*m_failureLog)(const std::string& text) = nullptr;

    // For each call in progress, the buffers the page supplied that the component has not
    // freed; the component may free them from any thread.
    std::mutex m_bufferMutex;
    std::vector<std::vector<void*>*> m_callBuffers;
};

// The platform information handed to the component. The component keeps its file log in the
// user's folder only while the application type says a browser hosts it, so the type is the
// browser's (2) whatever the page answers; a text the page cannot give (missing, not text, not
// convertible) is empty. The component may read a record on any thread while the page's next
// answer changes the texts: every record handed out stays as it is until the site ends.
class PlatformInfoRecord
{
public:
    PlatformInfoRecord() = default;
    PlatformInfoRecord(const PlatformInfoRecord&) = delete;
    PlatformInfoRecord& operator=(const PlatformInfoRecord&) = delete;

    // Asks the site for both texts anew. The page is not asked under the record's lock: its
    // answer may itself lead back here.
    template <class Site>
    const AppInfo* refresh(Site& site)
    {
        const std::u16string userAgent = ask([&](std::u16string& out) { site.getUserAgentCB(out); });
        const std::u16string version = ask([&](std::u16string& out) { site.getVersionCB(out); });
        try {
            return m_kept.keep(version, userAgent);
        } catch (...) {
            // No memory for a new record: none, as without a site.
            return nullptr;
        }
    }
    // The texts of the last refresh; empty before any.
    const AppInfo* last() const { return m_kept.last(); }

private:
    class Text
    {
    public:
        explicit Text(const std::u16string& text) : m_text(text) {}
        const WCHAR_T* get() const { return m_text.c_str(); }

    private:
        const std::u16string m_text;
    };

    template <class Ask>
    static std::u16string ask(Ask&& askSite) noexcept
    {
        std::u16string answer;
        try {
            askSite(answer);
        } catch (...) {
            answer.clear();
        }
        return answer;
    }

    KeptPlatformInfo<AppInfo, Text> m_kept{2};
};
