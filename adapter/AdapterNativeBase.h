#pragma once
// What every adapter's host object for a Native API component shares over its own adapter
// interface (Context): the connection object's and memory manager's common answers, and the
// component's tables. Derived is the host object, which adds the platform information and
// message-box interfaces and everything that meets page values. It names the site for calls
// that reach the page at once (pageSite) and for those the site may queue (eventSite); either
// is null when the call cannot reach a site.

#include "ComponentLink.h"

#include <string>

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
