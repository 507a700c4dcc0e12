#include "AddInServiceEx.h"

#include "ObjectHolder.h"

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
    if (typeComponent != 2)
        throw invalid_args();
    StringArg location;
    location.init(params.value(), 1u);
    location.get(); // required, although the library is found beside the host
    // No component library is loaded by this host yet.
    result = Json::Value(false);
}

void AddInServiceEx::createInstance(CNPVariant& params, CNPVariant&)
{
    StringArg name;
    name.init(params.value(), 0u);
    if (!m_addIns.count(name.get()))
        throw invalid_args();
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
