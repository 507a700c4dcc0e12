/*
 * Serializes a SiteTables description into the JSON object the page reads, and supplies the locale
 * a site starts with. toJson walks the method and property lists that read fills, and namesToJson
 * turns each list of UTF-16 names into a JSON array of UTF-8 strings. Because wideToUTF8 throws
 * conversion_error on malformed UTF-16, such an error passes out of toJson.
 */
#include "SiteTables.h"

#include "TextUtils.h"

#include <clocale>
#include <cstdlib>

namespace {

Json::Value namesToJson(const std::vector<std::u16string>& names)
{
    Json::Value array(Json::arrayValue);
    for (const std::u16string& name : names) {
        std::string text;
        Utils::wideToUTF8(name, text);
        array.append(text);
    }
    return array;
}

} // namespace

std::u16string SiteTables::environmentLocale()
{
    const char* lang = std::getenv("LANG");
    // LANG wins even when it is set to an empty string. Calling setlocale with a null name only
    // queries the current C locale and changes nothing.
    const char* current = lang ? lang : std::setlocale(LC_ALL, nullptr);
    std::u16string locale;
    // When neither source gives a name, the locale comes back empty rather than as an error.
    Utils::UTF8ToWide(current ? current : "", locale);
    return locale;
}

Json::Value SiteTables::toJson() const
{
    Json::Value info(Json::objectValue);
    // The n counts are stored as the component reported them. The Actual counts and the lists hold
    // only members whose two names are both nonempty, so nMethods 5 with one unnamed method gives
    // nMethodsActual 4.
    info[kNameAddInAutoFill] = autoFill;
    info[kNameAddInnMethods] = nMethods;
    info[kNameAddInnMethodsActual] = nMethodsActual;
    Json::Value methods(Json::arrayValue);
    for (const MethodInfo& m : methodsInfo) {
        Json::Value method(Json::objectValue);
        method[kNameAddInnMethodnName] = namesToJson(m.names);
        method[kNameAddInnMethodHasRet] = m.hasRetVal;
        method[kNameAddInnMethodnParams] = m.nParams;
        Json::Value params(Json::arrayValue);
        for (const ParamInfo& p : m.params) {
            Json::Value param(Json::objectValue);
            param[kNameAddInnMethodParamNum] = p.num;
            param[kNameAddInnMethodParamDef] = p.hasDefVal;
            params.append(param);
        }
        method[kNameAddInnMethodParams] = params;
        methods.append(method);
    }
    info[kNameMethods] = methods;
    info[kNameAddInnProps] = nProps;
    info[kNameAddInnPropsActual] = nPropsActual;
    Json::Value props(Json::arrayValue);
    for (const PropInfo& p : propsInfo) {
        Json::Value prop(Json::objectValue);
        prop[kNameAddInPropName] = namesToJson(p.names);
        prop[kNameAddInPropRedable] = p.readable;
        prop[kNameAddInPropWritable] = p.writable;
        props.append(prop);
    }
    info[kNameProperties] = props;
    return info;
}
