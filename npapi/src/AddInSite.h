#pragma once
// One component object on the page: its properties and methods for the page's script, its
// description, and what the component asks of the platform turned into calls of the page's
// callback object, at once on the main thread or queued to it from the component's threads.

#include "CNPObject.h"
#include "ComponentCalls.h"
#include "ComponentLink.h"
#include "IAdapterContext.h"
#include "ScriptableClass.h"
#include "SiteTables.h"

#include <cstdint>
#include <memory>
#include <string>

class AddInSite : public ScriptableClass
{
public:
    explicit AddInSite(NPP instance);
    ~AddInSite() override;

    static NPObject* AllocateScriptablePluginObject(NPP instance, NPClass* aClass);
    // The browser lets go of the site: freed once this thread has left the component, whose
    // code may still be running the site's.
    static void Deallocate(NPObject* object);

    bool methodsProc(int kind, NPIdentifier name, const NPVariant* args, uint32_t argCount,
                     NPVariant* result) override;

    // Creates the component host and connects the component; "first" reads its version too.
    void initialize(const std::u16string& className, bool first, int32_t type, const std::u16string& path);
    void setSiteEx(const CNPObject& callback) { m_callback = callback; }
    // The instance ends: the page's callback object is let go of and the component ends, once
    // the outermost call into the component on this thread has returned when one is running.
    void endInstance();
    void Invalidate() override { endInstance(); }
    void setLocale(const std::u16string& locale) { m_locale = locale; }
    void setLangCode(const std::u16string& langCode) { m_langCode = langCode; }
    int64_t info() const { return m_info; }
    const std::u16string& extName() const { return m_extName; }
    // The "getInfo" text.
    std::string describe() const;

    // What the component asks of the platform. All but the queued ones run on the main thread.
    bool AddError(unsigned short code, const WCHAR_T* source, const WCHAR_T* description, long status);
    bool Read(const WCHAR_T* name, tVariant* value);
    bool Write(const WCHAR_T* name, const CNPVariant& value);
    bool RegisterProfileAs(const WCHAR_T* name);
    void ExternalEvent(const WCHAR_T* source, const WCHAR_T* message, const WCHAR_T* data);
    void SetStatusLine(const WCHAR_T* text);
    void ResetStatusLine();
    bool confirmCB(const WCHAR_T* text, tVariant* answer);
    bool alertCB(const WCHAR_T* text);
    void getUserAgentCB(std::u16string& out);
    void getVersionCB(std::u16string& out);

private:
    // A site whose end was asked before the call answers as one whose component has gone.
    void getPropertyValue(const NPVariant* args, uint32_t argCount, NPVariant* result, bool ended);
    void setPropertyValue(const NPVariant* args, uint32_t argCount, bool ended);
    void callExt(const NPVariant* args, uint32_t argCount, NPVariant* result, bool ended);
    IAdapterContext& adapter() const;
    // Asked by done or the instance's end; from then on the site answers as one whose component
    // has gone.
    void endComponent();
    // A call the component makes that reaches the page at once on the main thread, inside a call
    // of the page's or from a timer or window of the component's own: an end the page's code asks
    // meanwhile waits until the component's code has left the thread.
    template <class Call>
    auto fromComponent(Call&& call) -> decltype(call());

    std::u16string m_locale;
    std::u16string m_extName;
    std::u16string m_langCode;
    IAdapterContext* m_adapter = nullptr;
    int64_t m_info = -1;
    SiteTables m_tables;
    CNPObject m_callback;
    const std::shared_ptr<ComponentCalls> m_calls;
    bool m_ended = false;
};

extern NPClass sAddInSite_NPClass;
