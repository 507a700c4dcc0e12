#pragma once
// One component object on the page: reads and writes its properties, calls its methods,
// describes them, and turns what the component asks of the platform into callbacks to the
// page or local answers.

#include "IAdapterContext.h"
#include "ScriptableClass.h"

#include <atomic>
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

class AddInSite : public ScriptableClass<AddInSite>
{
public:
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
    enum Msgs { Confirmation = 0, AlertBox = 1 };

    AddInSite();
    ~AddInSite() override;

    bool methodsProc(int mode, const std::string& name, CNPVariant& params, CNPVariant& result) override;
    Json::Value toJson() override;

    // Creates the host object of the given type and connects the component; "first" reads
    // the component's version too. Not reachable from the page.
    void initialize(const std::u16string& className, bool first, int32_t type, const std::u16string& path);
    void setLocale(const std::u16string& locale) { m_locale = locale; }
    void setLangCode(const std::u16string& langCode) { m_langCode = langCode; }
    int64_t info() const { return m_info; }
    const std::u16string& extName() const { return m_extName; }

    // What the component asks of the platform, on whatever thread it uses.
    bool AddError(unsigned short code, const WCHAR_T* source, const WCHAR_T* description, long status);
    bool Read(const WCHAR_T* name, CNPVariant& value);
    bool Write(const WCHAR_T* name, const CNPVariant& value);
    bool RegisterProfileAs(const WCHAR_T* name);
    bool SetEventBufferDepth(long depth);
    long GetEventBufferDepth();
    void ExternalEvent(const WCHAR_T* source, const WCHAR_T* message, const WCHAR_T* data);
    void CleanEventBuffer();
    void SetStatusLine(const WCHAR_T* text);
    void ResetStatusLine();
    bool confirmCB(const WCHAR_T* text, CNPVariant& answer);
    bool alertCB(const WCHAR_T* text);
    bool messages(const WCHAR_T* text, Msgs kind);
    void getUserAgentCB(std::u16string& out);
    void getVersionCB(std::u16string& out);

private:
    void getPropertyValue(CNPVariant& params, CNPVariant& result);
    void setPropertyValue(CNPVariant& params, CNPVariant& result);
    void callExt(CNPVariant& params, CNPVariant& result);
    void done(CNPVariant& params, CNPVariant& result);

    void readTables();
    void callback(const char* name, const Json::Value& params);

    std::u16string m_locale;
    std::u16string m_extName;
    std::u16string m_langCode;
    IAdapterContext* m_adapter = nullptr;
    int64_t m_info = -1;
    std::atomic<int64_t> m_eventBufferDepth{1};
    int32_t m_nMethods = 0;
    int32_t m_nMethodsActual = 0;
    std::vector<MethodInfo> m_methodsInfo;
    int32_t m_nProps = 0;
    int32_t m_nPropsActual = 0;
    std::vector<PropInfo> m_propsInfo;
    bool m_autoFill = false;
};
