/*
 * Carries one component object between the page and its host object. The service calls initialize
 * to make the host object and connect the component, and page calls then arrive through the method
 * table. What the component asks of the platform is turned into page callbacks or into answers
 * given here. Every page method reads its name argument first, so a missing or non-string name
 * fails with invalid_args even when the site has no host object.
 */
#include "AddInSite.h"

#include "MsgWriter.h"
#include "NativeHost.h"
#include "Utils.h"

namespace {

std::string utf8(const WCHAR_T* text)
{
    std::string out;
    Utils::wideToUTF8(text, out);
    return out;
}

} // namespace

AddInSite::AddInSite()
{
    m_className = "AddInSite";
    CNPVariant params, result;
    // Runs the method table once in mode 0 with empty arguments, the same start the service's
    // constructor makes.
    methodsProc(0, "", params, result);
}

AddInSite::~AddInSite()
{
    // First of all: the component's threads stop here, while the site they call still stands.
    // A component failing in its Done is still destroyed; nothing may leave a destructor.
    if (!m_adapter)
        return;
    try {
        m_adapter->destroy();
    } catch (const std::exception& e) {
        MsgWriter::logLine(e.what());
    } catch (...) {
        MsgWriter::logLine("Unknown error");
    }
}

bool AddInSite::methodsProc(int mode, const std::string&, CNPVariant& params, CNPVariant& result)
{
    static const MethodEntry table[] = {
        {"getPropertyValue", &AddInSite::getPropertyValue},
        {"setPropertyValue", &AddInSite::setPropertyValue},
        {"callExt", &AddInSite::callExt},
        {"done", &AddInSite::done},
    };
    return runMethodTable(table, mode, params, result);
}

Json::Value AddInSite::toJson()
{
    Json::Value description = ScriptableClass<AddInSite>::toJson();
    // The component's methods and properties go under kNameAddIn, beside the fields every
    // scriptable object has.
    description[kNameAddIn] = m_tables.toJson();
    return description;
}

void AddInSite::initialize(const std::u16string& className, bool first, int32_t type, const std::u16string& path)
{
    // createAdapter throws invalid_args for an unknown type, so nothing below runs and the locale
    // stays unset.
    m_adapter = createAdapter(type);
    if (m_adapter)
        m_adapter->initialize(this);
    if (m_locale.empty())
        m_locale = SiteTables::environmentLocale();
    if (!m_adapter)
        return;
    m_adapter->setLocale(m_locale);
    m_adapter->setLangCode(m_langCode);
    // connect fills m_info and m_extName, which the service reads to pick the announced name and
    // to decide whether sites are shared.
    m_tables.connect<IAdapterContext, CNPVariant>(*m_adapter, className, path, first, m_info, m_extName);
}

// Page methods. A site without host object answers as one whose component has none.

void AddInSite::getPropertyValue(CNPVariant& params, CNPVariant& result)
{
    StringArg name;
    name.init(params.value(), 0u);
    if (!m_adapter)
        throw lib_exception("Property not found");
    m_adapter->getPropVal(name.get(), result);
}

void AddInSite::setPropertyValue(CNPVariant& params, CNPVariant& result)
{
    StringArg name;
    name.init(params.value(), 0u);
    VariantArg value;
    value.init(params.value(), 1u);
    if (!m_adapter)
        throw lib_exception("Property not found");
    m_adapter->setPropVal(name.get(), value.get());
    result = Json::Value();
}

void AddInSite::callExt(CNPVariant& params, CNPVariant& result)
{
    StringArg name;
    name.init(params.value(), 0u);
    const std::u16string& method = name.get();
    const Json::Value& received = params.value();
    // Element 0 is the method name, so the component sees only the rest: ["Sum", 2, 3] arrives as
    // [2, 3].
    Json::Value args(Json::arrayValue);
    for (Json::ArrayIndex i = 1; i < received.size(); ++i)
        args.append(received[i]);
    CNPVariant argsValue(args);
    if (!m_adapter)
        throw lib_exception("Method not found");
    m_adapter->call(method, argsValue, result);

    // The component may change its arguments in place, so params is rebuilt as the name followed
    // by the arguments as they now stand, and the page can see those out values.
    Json::Value rebuilt(Json::arrayValue);
    rebuilt.append(received[0u]);
    for (const Json::Value& arg : argsValue.value())
        rebuilt.append(arg);
    params = rebuilt;
}

void AddInSite::done(CNPVariant&, CNPVariant& result)
{
    if (m_adapter)
        m_adapter->disconnect();
    result = Json::Value();
}

// What the component asks of the platform.

void AddInSite::callback(const char* name, const Json::Value& params)
{
    sendMessage(name, params, Json::Value(), Callback);
}

bool AddInSite::AddError(unsigned short code, const WCHAR_T* source, const WCHAR_T* description, long status)
{
    Json::Value params(Json::arrayValue);
    params.append(code);
    params.append(utf8(source));
    params.append(utf8(description));
    // status is narrowed to 32 bits so the JSON number keeps one fixed type.
    params.append(static_cast<int32_t>(status));
    callback("addError", params);
    return true;
}

bool AddInSite::Read(const WCHAR_T* name, CNPVariant& value)
{
    Json::Value params(Json::arrayValue);
    params.append(utf8(name));
    // The value is sent as it stands, and nothing here changes it.
    params.append(value.value());
    callback("readValue", params);
    return true;
}

bool AddInSite::Write(const WCHAR_T* name, const CNPVariant& value)
{
    Json::Value params(Json::arrayValue);
    params.append(utf8(name));
    params.append(value.value());
    callback("writeValue", params);
    return true;
}

bool AddInSite::RegisterProfileAs(const WCHAR_T* name)
{
    Json::Value params(Json::arrayValue);
    params.append(utf8(name));
    callback("registerProfileAs", params);
    return true;
}

bool AddInSite::SetEventBufferDepth(long depth)
{
    // Kept atomic because the component may set or read the depth from any of its threads.
    m_eventBufferDepth = depth;
    return true;
}

long AddInSite::GetEventBufferDepth()
{
    return static_cast<long>(m_eventBufferDepth);
}

void AddInSite::ExternalEvent(const WCHAR_T* source, const WCHAR_T* message, const WCHAR_T* data)
{
    Json::Value params(Json::arrayValue);
    params.append(utf8(source));
    params.append(utf8(message));
    params.append(utf8(data));
    callback("externalEvent", params);
}

void AddInSite::CleanEventBuffer() {}

void AddInSite::SetStatusLine(const WCHAR_T* text)
{
    Json::Value params(Json::arrayValue);
    params.append(utf8(text));
    callback("setStatusLine", params);
}

void AddInSite::ResetStatusLine()
{
    callback("resetStatusLine", Json::Value(Json::arrayValue));
}

bool AddInSite::confirmCB(const WCHAR_T* text, CNPVariant& answer)
{
    // The answer is the boolean that the platform's message box returns.
    answer = Json::Value(messages(text, Confirmation));
    return true;
}

bool AddInSite::alertCB(const WCHAR_T* text)
{
    // The box's result is dropped, and the component is always told the alert went through.
    messages(text, AlertBox);
    return true;
}

void AddInSite::getUserAgentCB(std::u16string& out)
{
    Utils::UTF8ToWide(browserText(g_userAgent), out);
}

void AddInSite::getVersionCB(std::u16string& out)
{
    Utils::UTF8ToWide(browserText(g_version), out);
}
