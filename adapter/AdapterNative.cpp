#include "AdapterNative.h"

#include "AddInSite.h"
#include "MsgWriter.h"
#include "Utils.h"
#include "lib_exception.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// CtVariant adds no member: a vector of them is an array of records for the component.
static_assert(sizeof(CtVariant) == sizeof(tVariant), "CtVariant must stay a plain record");

bool ownsBuffer(const tVariant& v)
{
    return v.vt == VTYPE_PSTR || v.vt == VTYPE_BLOB || v.vt == VTYPE_PWSTR;
}

// Calls from the component must never let an exception into it: it is compiled apart and
// may not even be C++. A failure answers as a host without site would.
template <class R, class F>
R guarded(R failed, F&& run) noexcept
{
    try {
        return run();
    } catch (...) {
        return failed;
    }
}

template <class F>
void guarded(F&& run) noexcept
{
    try {
        run();
    } catch (...) {
    }
}

} // namespace

// The connection object: everything goes to the site.

bool ADDIN_API AdapterNative::AddError(unsigned short code, const WCHAR_T* source, const WCHAR_T* description,
                                       long status)
{
    return guarded(false, [&] { return m_site && m_site->AddError(code, source, description, status); });
}

bool ADDIN_API AdapterNative::Read(WCHAR_T* name, tVariant* value, long* errorCode, WCHAR_T**)
{
    if (errorCode)
        *errorCode = 0;
    return guarded(false, [&] {
        if (!m_site)
            return false;
        CNPVariant page;
        const bool answer = m_site->Read(name, page);
        if (value)
            Utils::NPVariantToVariant(page, value);
        return answer;
    });
}

bool ADDIN_API AdapterNative::Write(WCHAR_T* name, tVariant* value)
{
    return guarded(false, [&] {
        if (!m_site)
            return false;
        CNPVariant page;
        if (value)
            Utils::VariantToNPVariant(value, page);
        return m_site->Write(name, page);
    });
}

bool ADDIN_API AdapterNative::RegisterProfileAs(WCHAR_T* name)
{
    return guarded(false, [&] { return m_site && m_site->RegisterProfileAs(name); });
}

bool ADDIN_API AdapterNative::SetEventBufferDepth(long depth)
{
    return m_site && m_site->SetEventBufferDepth(depth);
}

long ADDIN_API AdapterNative::GetEventBufferDepth()
{
    return m_site ? m_site->GetEventBufferDepth() : 0;
}

bool ADDIN_API AdapterNative::ExternalEvent(const WCHAR_T* source, const WCHAR_T* message, const WCHAR_T* data)
{
    return guarded(false, [&] {
        if (!m_site)
            return false;
        m_site->ExternalEvent(source, message, data);
        return true;
    });
}

void ADDIN_API AdapterNative::CleanEventBuffer() {}

bool ADDIN_API AdapterNative::SetStatusLine(const WCHAR_T* text)
{
    return guarded(false, [&] {
        if (!m_site)
            return false;
        m_site->SetStatusLine(text);
        return true;
    });
}

void ADDIN_API AdapterNative::ResetStatusLine()
{
    guarded([&] {
        if (m_site)
            m_site->ResetStatusLine();
    });
}

void* ADDIN_API AdapterNative::GetInterface(Interfaces iface)
{
    switch (static_cast<int>(iface)) {
    case eIMsgBox:
        return static_cast<IMsgBoxN*>(this);
    case eIPlatformInfo:
        return static_cast<IPlatformInfoN*>(this);
    case eIAttachedInfo:
        return static_cast<IAttachedInfoN*>(this);
    default:
        return nullptr;
    }
}

// The memory manager: the allocator of CtVariant, so that clearing an argument also frees
// what the component wrote into it.

bool ADDIN_API AdapterNative::AllocMemory(void** memory, unsigned long size)
{
    if (!memory)
        return false;
    try {
        // Two zero bytes beyond the size: a text the component fills to the size stays
        // terminated.
        char* block = CtVariant::allocate(static_cast<std::size_t>(size) + 2);
        std::memset(block, 0, static_cast<std::size_t>(size) + 2);
        *memory = block;
        return true;
    } catch (const std::bad_alloc&) {
        *memory = nullptr;
        return false;
    }
}

void ADDIN_API AdapterNative::FreeMemory(void** memory)
{
    if (!memory || !*memory)
        return;
    {
        std::lock_guard<std::mutex> lock(m_bufferMutex);
        m_pageBuffers.erase(std::remove(m_pageBuffers.begin(), m_pageBuffers.end(), *memory), m_pageBuffers.end());
    }
    CtVariant::release(*memory);
    *memory = nullptr;
}

// Platform information and message boxes.

const AppInfo* ADDIN_API AdapterNative::GetPlatformInfo()
{
    return guarded<const AppInfo*>(nullptr, [&]() -> const AppInfo* {
        if (!m_site)
            return nullptr;
        std::lock_guard<std::mutex> lock(m_infoMutex);
        m_site->getUserAgentCB(m_userAgent);
        m_site->getVersionCB(m_version);
        m_appInfo.AppVersion = m_version.c_str();
        m_appInfo.UserAgentInformation = m_userAgent.c_str();
        m_appInfo.Application = 2;
        return &m_appInfo;
    });
}

bool ADDIN_API AdapterNative::Confirm(const WCHAR_T* text, tVariant* answer)
{
    return guarded(false, [&] {
        if (!m_site)
            return false;
        CNPVariant page;
        m_site->confirmCB(text, page);
        if (answer)
            Utils::NPVariantToVariant(page, answer);
        return true;
    });
}

bool ADDIN_API AdapterNative::Alert(const WCHAR_T* text)
{
    return guarded(false, [&] {
        if (!m_site)
            return false;
        m_site->alertCB(text);
        return true;
    });
}

IAttachedInfoN::AttachedType ADDIN_API AdapterNative::GetAttachedInfo()
{
    return eAttachedIsolated;
}

// The site's side. Every operation that reaches the component answers, without one, as a
// component without methods or properties would: after "done" the page may still call.

void AdapterNative::initialize(AddInSite* site)
{
    m_site = site;
}

void AdapterNative::connect(const std::u16string& className, const std::u16string& path)
{
    if (!className.empty())
        m_className = className;
    if (path.empty())
        return;
    if (!m_lib)
        m_lib = loadLibrary(path);
    auto getClassObject = reinterpret_cast<GetClassObjectFn>(m_lib ? findFunction(m_lib, "GetClassObject") : nullptr);
    if (!getClassObject) {
        MsgWriter::logLine("Failed GetObject");
        if (m_lib)
            closeLibrary(m_lib);
        m_lib = nullptr;
        return;
    }
    if (getClassObject(m_className.c_str(), &m_component) == 0 || !m_component)
        return;

    bool initCalled = false;
    bool initialized = true;
    auto setCapabilities = reinterpret_cast<SetPlatformCapabilitiesFn>(findFunction(m_lib, "SetPlatformCapabilities"));
    if (setCapabilities) {
        const int capabilities = setCapabilities(3);
        if (capabilities != -1) {
            initCalled = true;
            initialized = m_component->Init(static_cast<IAddInDefBaseEx*>(this));
            if (capabilities >= 3)
                m_component->SetUserInterfaceLanguageCode(m_langCode.c_str());
            else
                m_component->SetLocale(m_locale.c_str());
        }
    } else {
        initCalled = true;
        initialized = m_component->Init(static_cast<IAddInDefBaseEx*>(this));
        m_component->SetLocale(m_locale.c_str());
    }
    // An empty text: the page gets no answer for the call that was connecting.
    if (initCalled && !initialized)
        throw lib_exception("");
    if (!m_component->setMemManager(static_cast<IMemoryManager*>(this)))
        throw lib_exception("");
}

bool AdapterNative::isComponentLoaded()
{
    return m_component != nullptr;
}

void AdapterNative::setLocale(const std::u16string& locale)
{
    m_locale = locale;
}

void AdapterNative::setLangCode(const std::u16string& langCode)
{
    m_langCode = langCode;
}

long AdapterNative::getInfo()
{
    return m_component ? m_component->GetInfo() : 0;
}

bool AdapterNative::registerExtensionAs(std::u16string& name)
{
    if (!m_component)
        return false;
    WCHAR_T* text = nullptr;
    if (!m_component->RegisterExtensionAs(&text))
        return false;
    takeName(text, name);
    return true;
}

void AdapterNative::disconnect()
{
    if (!m_lib)
        return;
    if (m_component)
        m_component->Done();
    auto destroyObject = reinterpret_cast<DestroyObjectFn>(findFunction(m_lib, "DestroyObject"));
    if (!destroyObject) {
        // The object cannot be destroyed, so its code must stay loaded.
        m_component = nullptr;
        return;
    }
    if (m_component)
        destroyObject(&m_component);
    m_component = nullptr;
    closeLibrary(m_lib);
    m_lib = nullptr;
}

void AdapterNative::destroy()
{
    if (m_lib)
        disconnect();
    delete this;
}

long AdapterNative::GetNProps()
{
    return m_component ? m_component->GetNProps() : 0;
}

void AdapterNative::GetPropName(long prop, long alias, std::u16string& name)
{
    name.clear();
    if (m_component)
        takeName(m_component->GetPropName(prop, alias), name);
}

bool AdapterNative::IsPropReadable(long prop)
{
    return m_component && m_component->IsPropReadable(prop);
}

bool AdapterNative::IsPropWritable(long prop)
{
    return m_component && m_component->IsPropWritable(prop);
}

long AdapterNative::FindProp(const std::u16string& name)
{
    return m_component ? m_component->FindProp(name.c_str()) : -1;
}

long AdapterNative::GetNMethods()
{
    return m_component ? m_component->GetNMethods() : 0;
}

void AdapterNative::GetMethodName(long method, long alias, std::u16string& name)
{
    name.clear();
    if (m_component)
        takeName(m_component->GetMethodName(method, alias), name);
}

long AdapterNative::GetNParams(long method)
{
    return m_component ? m_component->GetNParams(method) : 0;
}

bool AdapterNative::IsParamIn(long, long)
{
    return true;
}

bool AdapterNative::IsParamOut(long, long)
{
    return false;
}

bool AdapterNative::GetParamDefValue(long method, long param, CNPVariant& value)
{
    if (!m_component)
        return false;
    CtVariant def;
    const bool answer = m_component->GetParamDefValue(method, param, &def);
    Utils::VariantToNPVariant(&def, value);
    return answer;
}

bool AdapterNative::HasRetVal(long method)
{
    return m_component && m_component->HasRetVal(method);
}

long AdapterNative::FindMethod(const std::u16string& name)
{
    return m_component ? m_component->FindMethod(name.c_str()) : -1;
}

void AdapterNative::getPropVal(const std::u16string& name, CNPVariant& value)
{
    const long prop = FindProp(name);
    if (prop == -1)
        throw lib_exception("Property not found");
    CtVariant v;
    if (IsPropReadable(prop) && !m_component->GetPropVal(prop, &v))
        throw lib_exception("Property error");
    Utils::VariantToNPVariant(&v, value);
}

void AdapterNative::setPropVal(const std::u16string& name, const CNPVariant& value)
{
    CtVariant v;
    Utils::NPVariantToVariant(value, &v);
    const long prop = FindProp(name);
    if (prop == -1)
        throw lib_exception("Property not found");
    if (IsPropWritable(prop) && !m_component->SetPropVal(prop, &v))
        throw lib_exception("Property error");
}

void AdapterNative::call(const std::u16string& name, CNPVariant& params, CNPVariant& result)
{
    const long method = FindMethod(name);
    if (method == -1)
        throw lib_exception("Method not found");
    const bool hasRetVal = HasRetVal(method);
    const long n = std::max(GetNParams(method), 0L);
    std::vector<CtVariant> args(static_cast<std::size_t>(n));

    unsigned given = 0;
    const Json::Value& page = params.value();
    if (page.isArray()) {
        const CJSArray array(page);
        Utils::jsArrayTotVariantArray(array, args);
        given = array.length();
    } else if (!page.empty() && n > 0) {
        Utils::NPVariantToVariant(params, &args[0]);
        given = 1;
    }
    for (long i = given; i < n; ++i)
        m_component->GetParamDefValue(method, i, &args[static_cast<std::size_t>(i)]);

    {
        std::lock_guard<std::mutex> lock(m_bufferMutex);
        m_pageBuffers.clear();
        for (const CtVariant& a : args)
            if (ownsBuffer(a) && a.pstrVal)
                m_pageBuffers.push_back(a.pstrVal);
    }
    tVariant* argArray = n > 0 ? static_cast<tVariant*>(args.data()) : nullptr;
    CtVariant returned;
    const bool succeeded = hasRetVal ? m_component->CallAsFunc(method, &returned, argArray, n)
                                     : m_component->CallAsProc(method, argArray, n);
    releaseReplacedBuffers(args);

    if (hasRetVal)
        Utils::VariantToNPVariant(&returned, result);
    if (n > 0) {
        CJSArray out;
        Utils::tVariantArrayTojsArray(args, out);
        out.value().resize(given);
        params = out.value();
    }
    if (!succeeded)
        throw lib_exception("Failed calling method");
}

void AdapterNative::takeName(WCHAR_T* text, std::u16string& name)
{
    name = text ? std::u16string(text) : std::u16string();
    void* block = text;
    FreeMemory(&block);
}

void AdapterNative::releaseReplacedBuffers(const std::vector<CtVariant>& args)
{
    std::vector<void*> originals;
    {
        std::lock_guard<std::mutex> lock(m_bufferMutex);
        originals.swap(m_pageBuffers);
    }
    for (void* original : originals) {
        const bool stillHeld = std::any_of(args.begin(), args.end(), [original](const CtVariant& a) {
            return ownsBuffer(a) && a.pstrVal == original;
        });
        if (!stillHeld)
            CtVariant::release(original);
    }
}
