#include "AddInServiceEx.h"

#include "AdapterNative.h"
#include "MsgWriter.h"
#include "ObjectHolder.h"
#include "Utils.h"

AddInServiceEx::AddInServiceEx()
{
    m_className = "AddInServiceEx";
    CNPVariant params, result;
    methodsProc(0, "", params, result);
}

bool AddInServiceEx::methodsProc(int mode, const std::string&, CNPVariant& params, CNPVariant& result)
{
    static const MethodEntry table[] = {
        {"init", &AddInServiceEx::init},
        {"loadAddIn", &AddInServiceEx::loadAddIn},
        {"createInstance", &AddInServiceEx::createInstance},
        {"releaseObject", &AddInServiceEx::releaseObject},
        {"setLocale", &AddInServiceEx::setLocale},
    };
    return runMethodTable(table, mode, params, result);
}

void AddInServiceEx::init(CNPVariant&, CNPVariant& result)
{
    result = Json::Value();
}

void AddInServiceEx::loadAddIn(CNPVariant& params, CNPVariant& result)
{
    StringArg name;
    name.init(params.value(), 0u);
    if (m_loaded.count(name.get())) {
        result = Json::Value(true);
        return;
    }
    if (typeComponent == 3)
        throw lib_exception("Java components currently not supported");
    if (typeComponent != 1 && typeComponent != 2)
        throw invalid_args();
    // A COM add-in is found by its name alone.
    StringArg location;
    if (typeComponent == 2)
        location.init(params.value(), 1u);
    const bool loaded = addIn(name.get(), typeComponent == 1 ? name.get() : location.get(), typeComponent);
    if (loaded)
        m_loaded.insert(name.get());
    result = Json::Value(loaded);
}

bool AddInServiceEx::addIn(const std::u16string& name, const std::u16string& location, int32_t type)
{
    // Only the host's own folder and the fixed file name make the path: nothing the page
    // sends picks a library.
    std::u16string path;
    if (!componentPath(path))
        return false;
    std::string pathUtf8;
    Utils::wideToUTF8(path, pathUtf8);

    std::u16string classList;
    std::u16string objectPrefix;
    if (type == 1) {
        comClassNames(location, path, classList, objectPrefix);
    } else if (type == 2) {
        MsgWriter::logLine("Load " + pathUtf8);
        void* library = AdapterNative::loadLibrary(path);
        if (!library) {
            MsgWriter::logLine("Failed load addin");
            return false;
        }
        auto getClassNames = reinterpret_cast<AdapterNative::GetClassNamesFn>(
            AdapterNative::findFunction(library, "GetClassNames"));
        try {
            classList = getClassNames ? ComponentLink::classNames(getClassNames, &MsgWriter::logLine) : path;
        } catch (...) {
            AdapterNative::closeLibrary(library);
            throw;
        }
        // Each site loads the library for itself.
        AdapterNative::closeLibrary(library);
    } else {
        classList = location;
    }

    std::size_t start = 0;
    for (;;) {
        const std::size_t bar = classList.find(u'|', start);
        const std::u16string className = classList.substr(start, bar == std::u16string::npos ? bar : bar - start);
        const std::shared_ptr<AddInSite> site = createAddInSite();
        // A COM add-in is created by its object name alone.
        const std::u16string objectName = objectPrefix + className;
        const std::u16string sitePath = type == 1 ? std::u16string() : path;
        site->initialize(objectName, true, type, sitePath);
        register_object(site);

        const std::u16string announced = name.empty() ? site->extName() : name + u"." + site->extName();
        std::string announcedUtf8;
        Utils::wideToUTF8(announced, announcedUtf8);
        m_classNames.push_back(announcedUtf8);
        Json::Value callbackParams(Json::arrayValue);
        callbackParams.append(announcedUtf8);
        sendMessage("registerClassName", callbackParams, Json::Value(), Callback);
        m_addIns.emplace(announced, AddInObj{site->info(), objectName, sitePath, type, site->id()});

        if (bar == std::u16string::npos)
            break;
        start = bar + 1;
    }
    return true;
}

std::shared_ptr<AddInSite> AddInServiceEx::createAddInSite() const
{
    auto site = std::make_shared<AddInSite>();
    site->setLocale(m_locale);
    site->setLangCode(m_langCode);
    return site;
}

void AddInServiceEx::createInstance(CNPVariant& params, CNPVariant& result)
{
    StringArg name;
    name.init(params.value(), 0u);
    const auto found = m_addIns.find(name.get());
    if (found == m_addIns.end())
        throw invalid_args();
    AddInObj& record = found->second;
    // The page may have destroyed the site made while loading.
    auto* loadSite = record.siteId ? dynamic_cast<AddInSite*>(get_object(record.siteId)) : nullptr;
    if (loadSite) {
        result = loadSite->toJson();
        // Versions 1000 to 1999 share one object; others hand the loading site out once.
        if (!(record.info >= 1000 && record.info <= 1999))
            record.siteId = 0;
        return;
    }
    // Registered only once connected: a site whose component failed to start is not left
    // behind without the page knowing its id.
    const std::shared_ptr<AddInSite> site = createAddInSite();
    site->initialize(record.className, false, record.type, record.path);
    register_object(site);
    result = site->toJson();
}

void AddInServiceEx::releaseObject(CNPVariant& params, CNPVariant& result)
{
    // The page passes an array, on which this member lookup fails in the JSON library; the
    // page releases objects through Destroy instead.
    const Json::Value& args = params.value();
    remove_object(args[kNameClsId].asUInt());
    result = Json::Value();
}

void AddInServiceEx::setLocale(CNPVariant& params, CNPVariant& result)
{
    StringArg locale;
    locale.init(params.value(), 0u);
    m_locale = locale.get();
    m_langCode = m_locale.substr(0, m_locale.find(u'_'));
    result = Json::Value();
}
