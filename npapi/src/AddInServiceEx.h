#pragma once
// The object the plug-in hands each page: it keeps the page's callback object and locale and
// answers the page's service methods.

#include "AddInSite.h"
#include "CNPObject.h"
#include "ScriptableClass.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class AddInServiceEx : public ScriptableClass
{
public:
    // The plug-in finds its component by bundle, so a record has no path and one type.
    struct AddInObj
    {
        int64_t version = -1;
        std::u16string className;
        std::u16string path;
        int32_t type = 2;
        ObjectPtr<AddInSite> site;
        std::vector<CNPObject> handedOut;
    };

    explicit AddInServiceEx(NPP instance);

    static NPObject* AllocateScriptablePluginObject(NPP instance, NPClass* aClass);

    void SetWindow(NPWindow* window) { m_window = window; }
    bool methodsProc(int kind, NPIdentifier name, const NPVariant* args, uint32_t argCount,
                     NPVariant* result) override;

    // The instance ends: every site ends its component and the page's objects are let go of,
    // whatever references the page left; the page's calls do nothing afterwards.
    void endInstance();
    void Invalidate() override { endInstance(); }

private:
    void init(const NPVariant* args, uint32_t argCount);
    void loadAddIn(const NPVariant* args, uint32_t argCount);
    void createInstance(const NPVariant* args, uint32_t argCount, NPVariant* result);
    void setLocale(const NPVariant* args, uint32_t argCount);
    bool addIn(const std::u16string& name);
    ObjectPtr<AddInSite> createAddInSite();

    std::map<std::u16string, AddInObj> m_addIns;
    std::set<std::u16string> m_loaded;
    std::u16string m_locale;
    CNPObject m_callback;
    bool m_ended = false;
};

extern NPClass sAddInServiceEx_NPClass;
