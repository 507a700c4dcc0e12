#pragma once
// The first object the page talks to: loads component libraries, hands out component
// sites, releases objects and keeps the locale for new sites.

#include "AddInSite.h"
#include "ScriptableClass.h"

#include <memory>

#include <cstdint>
#include <map>
#include <set>
#include <string>

// Each host program may be built for another kind of add-in.
#ifndef KESTRUNE_TYPE_COMPONENT
#define KESTRUNE_TYPE_COMPONENT 2
#endif

class AddInServiceEx : public ScriptableClass<AddInServiceEx>
{
public:
    // The kind of add-in this host loads, fixed when it is built: 2 a Native API library,
    // 1 a COM add-in (a Windows host built for them).
    static constexpr int32_t typeComponent = KESTRUNE_TYPE_COMPONENT;
    // The component library's file name, beside the host's executable; per operating system.
    static const char* const nameFileComponent;
    // The size of the buffer the executable's path is read into.
    static constexpr std::size_t kExecutablePathSize = 1025;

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

    // Loads the library beside the host and announces its classes; false when it does not load.
    bool addIn(const std::u16string& name, const std::u16string& location, int32_t type);
    // A site with the service's locale and language code, not yet registered.
    std::shared_ptr<AddInSite> createAddInSite() const;

    // The classes a COM add-in named by location offers, per operating system, and the prefix
    // of their object names.
    static void comClassNames(const std::u16string& location, const std::u16string& path,
                              std::u16string& classList, std::u16string& objectPrefix);

    // The component library's full path: nameFileComponent in the folder of the running
    // executable, per operating system; false when the executable's path cannot be had.
    static bool componentPath(std::u16string& path);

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
