#pragma once
// The description of one component object that every adapter's site keeps and shows the
// page: its methods with their parameters, its properties, and whether it was read at all.

#include "AdapterNames.h"

#include <json/json.h>

#include <cstdint>
#include <string>
#include <vector>

constexpr const char* kNameAddIn = "AddnInfo";
constexpr const char* kNameAddInAutoFill = "AutoFill";
constexpr const char* kNameAddInnMethods = "nMethods";
constexpr const char* kNameAddInnMethodsActual = "nMethodsActual";
constexpr const char* kNameAddInnMethodnName = "methodName";
constexpr const char* kNameAddInnMethodHasRet = "hasRetVal";
constexpr const char* kNameAddInnMethodnParams = "nParams";
constexpr const char* kNameAddInnMethodParams = "params";
constexpr const char* kNameAddInnMethodParamNum = "num";
constexpr const char* kNameAddInnMethodParamDef = "hasDefVal";
constexpr const char* kNameAddInnProps = "nProps";
constexpr const char* kNameAddInnPropsActual = "nPropsActual";
constexpr const char* kNameAddInProps = "props";
constexpr const char* kNameAddInPropName = "propName";
// As the web client reads it.
constexpr const char* kNameAddInPropRedable = "redable";
constexpr const char* kNameAddInPropWritable = "writable";

struct SiteTables
{
    struct ParamInfo
    {
        int32_t num = 0;
        bool hasDefVal = false;
    };
    struct MethodInfo
    {
        std::vector<std::u16string> names;
        int32_t nParams = 0;
        bool hasRetVal = false;
        std::vector<ParamInfo> params;
    };
    struct PropInfo
    {
        std::vector<std::u16string> names;
        bool writable = false;
        bool readable = false;
    };

    // The locale a site starts with: LANG, else the current C locale's name.
    static std::u16string environmentLocale();

    // Connects the component through the site's adapter (any adapter interface; PageValue is
    // its page value) and, when it loaded, takes its version (when "first"), its extension name
    // and the tables.
    template <class Context, class PageValue>
    void connect(Context& adapter, const std::u16string& className, const std::u16string& path, bool first,
                 int64_t& info, std::u16string& extName);

    // Reads the tables through the adapter; the default values are made and thrown away. Very
    // large components are not described: the counts stay, the lists stay empty and autoFill
    // false.
    template <class Context, class PageValue>
    void read(Context& adapter);

    // The "AddnInfo" object.
    Json::Value toJson() const;

    int32_t nMethods = 0;
    int32_t nMethodsActual = 0;
    std::vector<MethodInfo> methodsInfo;
    int32_t nProps = 0;
    int32_t nPropsActual = 0;
    std::vector<PropInfo> propsInfo;
    bool autoFill = false;
};

template <class Context, class PageValue>
void SiteTables::connect(Context& adapter, const std::u16string& className, const std::u16string& path, bool first,
                         int64_t& info, std::u16string& extName)
{
    adapter.connect(className, path);
    if (!adapter.isComponentLoaded())
        return;
    info = first ? adapter.getInfo() : -1;
    adapter.registerExtensionAs(extName);
    read<Context, PageValue>(adapter);
}

template <class Context, class PageValue>
void SiteTables::read(Context& adapter)
{
    nMethods = adapter.GetNMethods();
    nProps = adapter.GetNProps();
    if (static_cast<uint32_t>(nMethods) + static_cast<uint32_t>(nProps) > 1999u)
        return;
    for (int32_t i = 0; i < nMethods; ++i) {
        MethodInfo method;
        method.names.resize(2);
        adapter.GetMethodName(i, 0, method.names[0]);
        adapter.GetMethodName(i, 1, method.names[1]);
        if (method.names[0].empty() || method.names[1].empty())
            continue;
        method.hasRetVal = adapter.HasRetVal(i);
        method.nParams = adapter.GetNParams(i);
        for (int32_t j = 0; j < method.nParams; ++j) {
            PageValue unused;
            method.params.push_back({j, adapter.GetParamDefValue(i, j, unused)});
        }
        methodsInfo.push_back(std::move(method));
    }
    nMethodsActual = static_cast<int32_t>(methodsInfo.size());

    for (int32_t i = 0; i < nProps; ++i) {
        PropInfo prop;
        prop.names.resize(2);
        adapter.GetPropName(i, 0, prop.names[0]);
        adapter.GetPropName(i, 1, prop.names[1]);
        if (prop.names[0].empty() || prop.names[1].empty())
            continue;
        prop.readable = adapter.IsPropReadable(i);
        prop.writable = adapter.IsPropWritable(i);
        propsInfo.push_back(std::move(prop));
    }
    nPropsActual = static_cast<int32_t>(propsInfo.size());
    autoFill = true;
}
