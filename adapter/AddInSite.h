#pragma once
// One component object on the page: reads and writes its properties, calls its methods,
// describes them, and turns what the component asks of the platform into callbacks to the
// page or local answers.

#include "IAdapterContext.h"
#include "ScriptableClass.h"
#include "SiteTables.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class AddInSite : public ScriptableClass<AddInSite>
{
public:
    using ParamInfo = SiteTables::ParamInfo;
    using MethodInfo = SiteTables::MethodInfo;
    using PropInfo = SiteTables::PropInfo;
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

    void callback(const char* name, const Json::Value& params);
    // The host object for an add-in type, per operating system: 2 a Native API component,
    // 1 a COM add-in where the host drives them (null elsewhere); invalid_args for others.
    static IAdapterContext* createAdapter(int32_t type);

    std::u16string m_locale;
    std::u16string m_extName;
    std::u16string m_langCode;
    IAdapterContext* m_adapter = nullptr;
    int64_t m_info = -1;
    std::atomic<int64_t> m_eventBufferDepth{1};
    SiteTables m_tables;
};
