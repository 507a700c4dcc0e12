#pragma once
// The first object the page talks to: loads component libraries, hands out component
// sites, releases objects and keeps the locale for new sites.

#include "ScriptableClass.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>

class AddInServiceEx : public ScriptableClass<AddInServiceEx>
{
public:
    // The kind of add-in this host loads: 2 a Native API library.
    static constexpr int32_t typeComponent = 2;

    struct AddInObj
    {
        int64_t info = -1;
        std::u16string className;
        std::u16string path;
        int32_t type = 0;
        uint32_t siteId = 0;
    };

    AddInServiceEx();

    bool methodsProc(int mode, const std::string& name, CNPVariant& params, CNPVariant& result) override;

    const std::u16string& locale() const { return m_locale; }
    const std::u16string& langCode() const { return m_langCode; }

private:
    void init(CNPVariant& params, CNPVariant& result);
    void loadAddIn(CNPVariant& params, CNPVariant& result);
    void createInstance(CNPVariant& params, CNPVariant& result);
    void releaseObject(CNPVariant& params, CNPVariant& result);
    void setLocale(CNPVariant& params, CNPVariant& result);

    std::map<std::u16string, AddInObj> m_addIns;
    std::set<std::u16string> m_loaded;
    std::u16string m_locale;
    std::u16string m_langCode;
};
