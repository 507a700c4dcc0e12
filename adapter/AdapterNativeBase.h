#pragma once
// What every adapter's host object for a Native API component shares over its own adapter
// interface (Context): the connection object's and memory manager's common answers, and the
// component's tables. Derived is the host object, which adds the platform information and
// message-box interfaces and everything that meets page values. It names the site for calls
// that reach the page at once (pageSite) and for those the site may queue (eventSite); either
// is null when the call cannot reach a site.

#include "ComponentLink.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

// The component's calls that reach its site, from any of its threads. An object that could not
// be destroyed lives on with its threads while its site goes: closing waits for the calls
// inside the site to leave and turns every later one away.
class SiteGate
{
public:
    // One call through the gate, holding the site for its length; empty when there is no site
    // or the gate is closed.
    template <class Site>
    class Pass
    {
    public:
        Pass(SiteGate& gate, Site* site) : m_gate(gate), m_site(site && gate.enter() ? site : nullptr) {}
        ~Pass()
        {
            if (m_site)
                m_gate.leave();
        }
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;

        explicit operator bool() const { return m_site != nullptr; }
        Site* operator->() const { return m_site; }
        Site& operator*() const { return *m_site; }

    private:
        SiteGate& m_gate;
        Site* const m_site;
    };

    // For good. Not from inside a call through the gate.
    void close()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_open = false;
        m_left.wait(lock, [this] { return m_inside == 0; });
    }

private:
    bool enter()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_open)
            ++m_inside;
        return m_open;
    }
    void leave()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (--m_inside == 0)
            m_left.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_left;
    int m_inside = 0;
    bool m_open = true;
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
            const SiteGate::Pass site(m_siteGate, self().pageSite());
            return site && site->AddError(code, source, description, status);
        });
    }
    bool ADDIN_API RegisterProfileAs(WCHAR_T* name) override
    {
        return guarded(false, [&] {
            const SiteGate::Pass site(m_siteGate, self().pageSite());
            return site && site->RegisterProfileAs(name);
        });
    }
    bool ADDIN_API ExternalEvent(const WCHAR_T* source, const WCHAR_T* message, const WCHAR_T* data) override
    {
        return guarded(false, [&] {
            const SiteGate::Pass site(m_siteGate, self().eventSite());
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
            const SiteGate::Pass site(m_siteGate, self().eventSite());
            if (!site)
                return false;
            site->SetStatusLine(text);
            return true;
        });
    }
    void ADDIN_API ResetStatusLine() override
    {
        guarded([&] {
            if (const SiteGate::Pass site{m_siteGate, self().eventSite()})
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

    // Gone even when the component fails in its Done; never while an object it could not
    // destroy may still call it.
    void destroy() override
    {
        std::unique_ptr<Derived> owned(&self());
        self().disconnect();
        if (m_link.kept())
            owned.release();
    }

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

    // After the component was stopped: once its object is kept (it could not be destroyed), the
    // object's threads may call this host object at any time, for as long as the process lives.
    // The site goes, so the gate closes on it; the host object and the code the object runs
    // must stay. True when kept.
    bool keepForComponent()
    {
        if (!m_link.kept())
            return false;
        m_siteGate.close();
        return true;
    }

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
    // Every call of the component that reaches the site passes it.
    SiteGate m_siteGate;
};
