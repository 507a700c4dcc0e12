#pragma once
// What every adapter's host object for a Native API component shares over its own adapter
// interface (Context): the connection object's and memory manager's common answers, and the
// component's tables. Derived is the host object, which adds the platform information and
// message-box interfaces and everything that meets page values. It names the site for calls
// that reach the page at once (pageSite) and for those the site may queue (eventSite); either
// is null when the call cannot reach a site.

#include "ComponentLink.h"

#include <mutex>
#include <string>

// The platform information handed to the component. The component keeps its file log in the
// user's folder only while the application type says a browser hosts it, so the type is the
// browser's (2) whatever the page answers; a text the page cannot give (missing, not text, not
// convertible) is empty. The texts stay valid until an answer changes them.
class PlatformInfoRecord
{
public:
    PlatformInfoRecord() { publish(); }
    PlatformInfoRecord(const PlatformInfoRecord&) = delete;
    PlatformInfoRecord& operator=(const PlatformInfoRecord&) = delete;

    // Asks the site for both texts anew. The page is not asked under the lock: its answer may
    // itself lead back here.
    template <class Site>
    const AppInfo* refresh(Site& site)
    {
        std::u16string userAgent = ask([&](std::u16string& out) { site.getUserAgentCB(out); });
        std::u16string version = ask([&](std::u16string& out) { site.getVersionCB(out); });
        std::lock_guard<std::mutex> lock(m_mutex);
        // Texts the page answers again keep their buffers, which another thread may be reading.
        if (userAgent != m_userAgent || version != m_version) {
            m_userAgent.swap(userAgent);
            m_version.swap(version);
            publish();
        }
        return &m_info;
    }
    // The texts of the last refresh; empty before any.
    const AppInfo* last() const { return &m_info; }

private:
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
    void publish()
    {
        m_info.AppVersion = m_version.c_str();
        m_info.UserAgentInformation = m_userAgent.c_str();
    }

    std::mutex m_mutex;
    std::u16string m_version;
    std::u16string m_userAgent;
    AppInfo m_info{nullptr, nullptr, 2};
};

template <class Context, class Derived>
class AdapterNativeBase : public IAddInDefBaseEx, public IMemoryManager, public Context
{
public:
    using GetClassObjectFn = ComponentLink::GetClassObjectFn;
    using DestroyObjectFn = ComponentLink::DestroyObjectFn;
    using SetPlatformCapabilitiesFn = ComponentLink::SetPlatformCapabilitiesFn;
    using GetClassNamesFn = ComponentLink::GetClassNamesFn;

    AdapterNativeBase() = default;
    AdapterNativeBase(const AdapterNativeBase&) = delete;
    AdapterNativeBase& operator=(const AdapterNativeBase&) = delete;

    bool ADDIN_API AddError(unsigned short code, const WCHAR_T* source, const WCHAR_T* description,
                            long status) override
    {
        return guarded(false, [&] {
            auto* site = self().pageSite();
            return site && site->AddError(code, source, description, status);
        });
    }
    bool ADDIN_API RegisterProfileAs(WCHAR_T* name) override
    {
        return guarded(false, [&] {
            auto* site = self().pageSite();
            return site && site->RegisterProfileAs(name);
        });
    }
    bool ADDIN_API ExternalEvent(const WCHAR_T* source, const WCHAR_T* message, const WCHAR_T* data) override
    {
        return guarded(false, [&] {
            auto* site = self().eventSite();
            if (!site)
                return false;
            site->ExternalEvent(source, message, data);
            return true;
        });
    }
    void ADDIN_API CleanEventBuffer() override {}
    bool ADDIN_API SetStatusLine(const WCHAR_T* text) override
    {
        return guarded(false, [&] {
            auto* site = self().eventSite();
            if (!site)
                return false;
            site->SetStatusLine(text);
            return true;
        });
    }
    void ADDIN_API ResetStatusLine() override
    {
        guarded([&] {
            if (auto* site = self().eventSite())
                site->ResetStatusLine();
        });
    }

    void* ADDIN_API GetInterface(Interfaces iface) override
    {
        switch (static_cast<int>(iface)) {
        case eIMsgBox:
            return static_cast<IMsgBoxN*>(&self());
        case eIPlatformInfo:
            return static_cast<IPlatformInfoN*>(&self());
        case eIAttachedInfo:
            return static_cast<IAttachedInfoN*>(&self());
        default:
            return nullptr;
        }
    }

    // The allocator of CtVariant, so that clearing an argument also frees what the component
    // wrote into it.
    bool ADDIN_API AllocMemory(void** memory, unsigned long size) override
    {
        return ComponentLink::allocate(memory, size);
    }
    void ADDIN_API FreeMemory(void** memory) override { m_link.free(memory); }

    bool isComponentLoaded() override { return m_link.component() != nullptr; }
    void setLocale(const std::u16string& locale) override { m_link.setLocale(locale); }
    void setLangCode(const std::u16string& langCode) override { m_link.setLangCode(langCode); }
    long getInfo() override { return m_link.getInfo(); }
    bool registerExtensionAs(std::u16string& name) override { return m_link.registerExtensionAs(name); }
    long GetNProps() override { return m_link.GetNProps(); }
    void GetPropName(long prop, long alias, std::u16string& name) override { m_link.GetPropName(prop, alias, name); }
    bool IsPropReadable(long prop) override { return m_link.IsPropReadable(prop); }
    bool IsPropWritable(long prop) override { return m_link.IsPropWritable(prop); }
    long FindProp(const std::u16string& name) override { return m_link.FindProp(name); }
    long GetNMethods() override { return m_link.GetNMethods(); }
    void GetMethodName(long method, long alias, std::u16string& name) override
    {
        m_link.GetMethodName(method, alias, name);
    }
    long GetNParams(long method) override { return m_link.GetNParams(method); }
    bool IsParamIn(long, long) override { return true; }
    bool IsParamOut(long, long) override { return false; }
    bool HasRetVal(long method) override { return m_link.HasRetVal(method); }
    long FindMethod(const std::u16string& name) override { return m_link.FindMethod(name); }

protected:
    ~AdapterNativeBase() = default;

    Derived& self() { return static_cast<Derived&>(*this); }

    // Calls from the component must never let an exception into it: it is compiled apart and
    // may not even be C++. A failure answers as a host without site would.
    template <class R, class F>
    static R guarded(R failed, F&& run) noexcept
    {
        try {
            return run();
        } catch (...) {
            return failed;
        }
    }
    template <class F>
    static void guarded(F&& run) noexcept
    {
        try {
            run();
        } catch (...) {
        }
    }

    ComponentLink m_link;
    PlatformInfoRecord m_platformInfo;
};
