#pragma once
// The object the plug-in hands each page: it keeps the page's callback object and locale and
// answers the page's service methods.

#include "CNPObject.h"
#include "ScriptableClass.h"

#include <set>
#include <string>

class AddInServiceEx : public ScriptableClass
{
public:
    explicit AddInServiceEx(NPP instance);

    static NPObject* AllocateScriptablePluginObject(NPP instance, NPClass* aClass);

    void SetWindow(NPWindow* window) { m_window = window; }
    bool methodsProc(int kind, NPIdentifier name, const NPVariant* args, uint32_t argCount,
                     NPVariant* result) override;

private:
    void init(const NPVariant* args, uint32_t argCount);
    void loadAddIn(const NPVariant* args, uint32_t argCount);
    void createInstance(const NPVariant* args, uint32_t argCount, NPVariant* result);
    void setLocale(const NPVariant* args, uint32_t argCount);

    std::set<std::u16string> m_loaded;
    std::u16string m_locale;
    CNPObject m_callback;
};

extern NPClass sAddInServiceEx_NPClass;
