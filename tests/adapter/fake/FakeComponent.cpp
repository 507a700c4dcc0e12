// A Native API component for testing the hosts: every method exercises one road between the
// page and the component. Set by environment variables, read when asked:
//   FAKE_CLASSES  the class list GetClassNames answers (default "Fake")
//   FAKE_REFUSE   a class name GetClassObject refuses (an empty name is always refused)
//   FAKE_CAPS     what SetPlatformCapabilities answers (default 3)
//   FAKE_INFO     what GetInfo answers (default 2000); from a list "a|b|...", an object made
//                 while n others live takes entry n+1 (the last entry when the list is shorter)
//   FAKE_METHODS, FAKE_PROPS  the counts reported, when not the tables' own
//   FAKE_FAIL     "Init" or "setMemManager": that call answers false; "InitThrows", "Done",
//                 "Destroy" or "ClassNames": Init, Done, DestroyObject or GetClassNames throws
//                 an exception of the fake's own type, "Init refused", "Done refused", "Destroy
//                 refused" or "Class names refused"; a DestroyObject that throws leaves the
//                 object alive, with its threads; a GetClassNames that throws journals
//                 "GetClassNames <n>", n counting its calls since the library was loaded
//   FAKE_FAIL_WITHOUT_TEXT  when set, the exceptions thrown answer a null what()
//   FAKE_DONE_CALLS  "Confirm", "Alert", "Read", "Write", "PlatformInfo" or "ExternalEvent": Done
//                 makes that call to the platform before it returns, as a component saying
//                 goodbye does
//   FAKE_JOURNAL  a file each life-cycle call is appended to, one line each (a Windows path in
//                 the Windows build)
// "Connection" with "Previous", a call named as in FAKE_DONE_CALLS and a flag: the object made just
// before this one, still alive, makes that call to its own platform, and the method answers false
// when the flag is set. An object destroyed while a method of its own runs journals "Destroyed
// inside its own call".
// "Connection" with "Timer" and a call named as in FAKE_DONE_CALLS (or several joined by "+") arms a
// timer of the object's own on the calling thread, as a component's window or timer does: once it
// fires, outside any call of the platform's, the object makes those calls to its platform, and its
// timer procedure goes on using the object afterwards and journals "Timer went on <class>". On
// Windows it is a timer of the thread; elsewhere the test plays the thread's loop through the
// exported FakeRunTimers.
// "Connection" with "Worker" starts a thread that calls the connection until the object goes;
// when the process ends with one still running, it makes two more rounds before the library's
// static objects go (not on Windows). The extension name is the class asked for. Built without
// FAKE_WITHOUT_CAPABILITIES, FAKE_WITHOUT_CLASS_NAMES, FAKE_WITHOUT_CLASS_OBJECT or
// FAKE_WITHOUT_DESTROY_OBJECT it exports all five entry points; without DestroyObject its
// objects live until the process ends.
// Only the standard library: the Windows hosts build it with mingw too.

#include "AddInDefBase.h"
#include "ComponentBase.h"
#include "IMemoryManager.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#if defined(_WIN32)
#include "AppendFile_p_win.h"
#include <windows.h>
#define FAKE_EXPORT extern "C" __declspec(dllexport)
#else
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

std::u16string toUtf16(const std::string& text);
std::string toUtf8(const std::u16string& text);

// Windows keeps the environment and file names in UTF-16: the narrow forms would pass them
// through the ANSI code page. The process's own block, not the C runtime's copy, so that a test
// in the same process can change a setting.
#if defined(_WIN32)
std::string env(const char* name, const char* fallback = "")
{
    const std::u16string wideName = toUtf16(name);
    const auto* key = reinterpret_cast<const wchar_t*>(wideName.c_str());
    std::u16string value(GetEnvironmentVariableW(key, nullptr, 0), u'\0');
    if (value.empty())
        return fallback;
    value.resize(GetEnvironmentVariableW(key, reinterpret_cast<wchar_t*>(&value[0]), static_cast<DWORD>(value.size())));
    return toUtf8(value);
}

std::FILE* openForAppending(const std::string& path)
{
    return openForAppendingWhenFree(reinterpret_cast<const wchar_t*>(toUtf16(path).c_str()));
}
#else
std::string env(const char* name, const char* fallback = "")
{
    const char* value = std::getenv(name);
    return value ? value : fallback;
}

std::FILE* openForAppending(const std::string& path)
{
    return std::fopen(path.c_str(), "a");
}
#endif

long envNumber(const char* name, long fallback)
{
    const std::string value = env(name);
    return value.empty() ? fallback : std::strtol(value.c_str(), nullptr, 10);
}

std::u16string toUtf16(const std::string& text)
{
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra && i + k < text.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += 1 + extra;
        if (cp >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string toUtf8(const std::u16string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size())
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

std::u16string text(const WCHAR_T* t)
{
    return t ? std::u16string(t) : std::u16string();
}

void journal(const std::string& line)
{
    static std::mutex mutex;
    const std::string path = env("FAKE_JOURNAL");
    if (path.empty())
        return;
    std::lock_guard<std::mutex> lock(mutex);
    if (std::FILE* f = openForAppending(path)) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

std::u16string argText(const tVariant& v)
{
    return v.vt == VTYPE_PWSTR && v.pwstrVal ? std::u16string(v.pwstrVal, v.wstrLen) : std::u16string();
}

long argNumber(const tVariant& v)
{
    switch (v.vt) {
    case VTYPE_I4:
        return v.lVal;
    case VTYPE_R8:
        return static_cast<long>(static_cast<long long>(v.dblVal));
    case VTYPE_BOOL:
        return v.bVal;
    default:
        return 0;
    }
}

struct MethodDef
{
    const char16_t* name;
    const char16_t* alias;
    long nParams;
    bool hasRetVal;
};

enum Method {
    OutParam, Defaults, None, Fail, TypeOf, Blob, DateEcho, Events, Connection, Confirm, Alert,
    PlatformInfo, FreeThenReplace, EmptyLocalized, MethodCount
};

const MethodDef kMethods[MethodCount] = {
    {u"OutParam", u"ВыходнойПараметр", 2, true},
    {u"Defaults", u"ПоУмолчанию", 3, true},
    {u"None", u"Ничего", 0, false},
    {u"Fail", u"Сбой", 0, true},
    {u"TypeOf", u"ТипЗначения", 1, true},
    {u"Blob", u"ДвоичныеДанные", 0, true},
    {u"DateEcho", u"ЭхоДаты", 1, true},
    {u"Events", u"События", 3, true},
    {u"Connection", u"Платформа", 3, true},
    {u"Confirm", u"Подтверждение", 1, true},
    {u"Alert", u"Предупреждение", 1, true},
    {u"GetPlatformInfo", u"ИнформацияПлатформы", 3, true},
    {u"FreeThenReplace", u"ОсвободитьИЗаменить", 1, true},
    {u"EmptyLocalized", u"", 0, true},
};

struct PropDef
{
    const char16_t* name;
    const char16_t* alias;
    bool readable;
    bool writable;
};

enum Prop { ReadWrite, ReadOnly, WriteOnly, Hidden, Broken, PropCount };

const PropDef kProps[PropCount] = {
    {u"ReadWrite", u"ЧтениеЗапись", true, true},   {u"ReadOnly", u"ТолькоЧтение", true, false},
    {u"WriteOnly", u"ТолькоЗапись", false, true},  {u"Hidden", u"Скрытое", false, false},
    {u"Broken", u"Сломанное", true, true},
};

// An exception type of the component's own, as one built apart has: its code and type leave
// with the library, so a host that handles it after closing the library fails.
class FakeFailure : public std::exception
{
public:
    explicit FakeFailure(std::string text)
        : m_text(std::move(text)), m_withoutText(!env("FAKE_FAIL_WITHOUT_TEXT").empty())
    {}
    // Nothing in the language forbids a null text.
    const char* what() const noexcept override { return m_withoutText ? nullptr : m_text.c_str(); }

private:
    std::string m_text;
    bool m_withoutText;
};

// A property value of the kinds the tests store: numbers, booleans and texts.
struct Stored
{
    TYPEVAR vt = VTYPE_EMPTY;
    tVariant scalar{};
    std::u16string wide;
};

class FakeComponent : public IComponentBase
{
public:
    explicit FakeComponent(const std::u16string& className) : m_className(className), m_othersAlive(s_alive++)
    {
        m_props[ReadWrite].vt = VTYPE_I4;
        m_props[ReadWrite].scalar.lVal = 1;
        m_props[ReadOnly].vt = VTYPE_PWSTR;
        m_props[ReadOnly].wide = u"fixed";
        std::lock_guard<std::mutex> lock(liveMutex());
        live().push_back(this);
    }
    ~FakeComponent() override
    {
        if (m_ownCalls > 0)
            journal("Destroyed inside its own call");
        {
            std::lock_guard<std::mutex> lock(liveMutex());
            live().erase(std::find(live().begin(), live().end(), this));
        }
        stopWorker();
        stopEvents();
        stopWatching();
        disarmTimers(this);
        --s_alive;
    }

    bool ADDIN_API Init(void* connection) override
    {
        journal("Init");
        m_connection = static_cast<IAddInDefBaseEx*>(connection);
        if (env("FAKE_FAIL") == "InitThrows")
            throw FakeFailure("Init refused");
        return env("FAKE_FAIL") != "Init";
    }
    bool ADDIN_API setMemManager(void* memory) override
    {
        journal("setMemManager");
        m_memory = static_cast<IMemoryManager*>(memory);
        return env("FAKE_FAIL") != "setMemManager";
    }
    long ADDIN_API GetInfo() override
    {
        const std::string list = env("FAKE_INFO", "2000");
        std::size_t start = 0;
        for (long i = 0; i < m_othersAlive && list.find('|', start) != std::string::npos; ++i)
            start = list.find('|', start) + 1;
        return std::strtol(list.c_str() + start, nullptr, 10);
    }
    void ADDIN_API Done() override
    {
        stopWatching();
        journal("Done");
        if (m_connection)
            callPlatform(env("FAKE_DONE_CALLS"));
        if (env("FAKE_FAIL") == "Done")
            throw FakeFailure("Done refused");
    }
    void ADDIN_API SetLocale(const WCHAR_T* locale) override { journal("SetLocale " + toUtf8(text(locale))); }
    void ADDIN_API SetUserInterfaceLanguageCode(const WCHAR_T* code) override
    {
        journal("SetUserInterfaceLanguageCode " + toUtf8(text(code)));
    }

    bool ADDIN_API RegisterExtensionAs(WCHAR_T** name) override
    {
        *name = allocText(m_className);
        return *name != nullptr;
    }

    long ADDIN_API GetNProps() override { return envNumber("FAKE_PROPS", PropCount); }
    long ADDIN_API FindProp(const WCHAR_T* name) override
    {
        for (long i = 0; i < PropCount; ++i)
            if (text(name) == kProps[i].name || text(name) == kProps[i].alias)
                return i;
        return -1;
    }
    WCHAR_T* ADDIN_API GetPropName(long prop, long alias) override
    {
        if (prop >= PropCount)
            return allocText((alias ? u"Свойство" : u"Prop") + toUtf16(std::to_string(prop)));
        return prop < 0 ? nullptr : allocText(alias ? kProps[prop].alias : kProps[prop].name);
    }
    bool ADDIN_API GetPropVal(const long prop, tVariant* value) override
    {
        if (prop < 0 || prop >= PropCount || prop == Broken)
            return false;
        const Stored& s = m_props[prop];
        if (s.vt == VTYPE_PWSTR)
            return setText(*value, s.wide);
        *value = s.scalar;
        value->vt = s.vt;
        return true;
    }
    bool ADDIN_API SetPropVal(const long prop, tVariant* value) override
    {
        if (prop < 0 || prop >= PropCount || prop == Broken)
            return false;
        Stored& s = m_props[prop];
        s.vt = value->vt;
        s.wide = argText(*value);
        s.scalar = value->vt == VTYPE_PWSTR || value->vt == VTYPE_PSTR || value->vt == VTYPE_BLOB ? tVariant{} : *value;
        return true;
    }
    bool ADDIN_API IsPropReadable(const long prop) override
    {
        return prop >= PropCount || (prop >= 0 && kProps[prop].readable);
    }
    bool ADDIN_API IsPropWritable(const long prop) override { return prop >= 0 && prop < PropCount && kProps[prop].writable; }

    long ADDIN_API GetNMethods() override { return envNumber("FAKE_METHODS", MethodCount); }
    long ADDIN_API FindMethod(const WCHAR_T* name) override
    {
        for (long i = 0; i < MethodCount; ++i)
            if (text(name) == kMethods[i].name || (kMethods[i].alias[0] && text(name) == kMethods[i].alias))
                return i;
        return -1;
    }
    WCHAR_T* ADDIN_API GetMethodName(const long method, const long alias) override
    {
        if (method >= MethodCount)
            return allocText((alias ? u"Метод" : u"Method") + toUtf16(std::to_string(method)));
        return method < 0 ? nullptr : allocText(alias ? kMethods[method].alias : kMethods[method].name);
    }
    long ADDIN_API GetNParams(const long method) override
    {
        return method >= 0 && method < MethodCount ? kMethods[method].nParams : 0;
    }
    bool ADDIN_API GetParamDefValue(const long method, const long param, tVariant* value) override
    {
        if (method == Defaults && param == 1)
            return setText(*value, u"def");
        if ((method == Defaults && param == 2) || (method == Events && param > 0)) {
            value->vt = VTYPE_I4;
            value->lVal = method == Defaults ? 7 : 0;
            return true;
        }
        return false;
    }
    bool ADDIN_API HasRetVal(const long method) override
    {
        return method >= 0 && method < MethodCount && kMethods[method].hasRetVal;
    }
    bool ADDIN_API CallAsProc(const long method, tVariant* params, const long count) override
    {
        tVariant unused{};
        return method == None || CallAsFunc(method, &unused, params, count);
    }
    bool ADDIN_API CallAsFunc(const long method, tVariant* ret, tVariant* params, const long count) override
    {
        const OwnCall inCall(*this);
        return call(method, ret, params, count);
    }

    // The object's timer procedure: the call to its platform, then more of its own code.
    void timerFires(const std::string& calls)
    {
        const OwnCall inCall(*this);
        // "A+B": one call after the other, as a procedure that goes on asking does.
        for (std::size_t from = 0;;) {
            const std::size_t plus = calls.find('+', from);
            callPlatform(calls.substr(from, plus == std::string::npos ? plus : plus - from));
            if (plus == std::string::npos)
                break;
            from = plus + 1;
        }
        journal("Timer went on " + toUtf8(m_className));
    }
    // The timers an object armed and that have not fired go with it.
    static void disarmTimers(FakeComponent* object);

private:
    // A method of the object's own runs: the object is still used once the platform has answered.
    class OwnCall
    {
    public:
        explicit OwnCall(FakeComponent& object) : m_object(object) { ++m_object.m_ownCalls; }
        ~OwnCall() { --m_object.m_ownCalls; }
        OwnCall(const OwnCall&) = delete;
        OwnCall& operator=(const OwnCall&) = delete;

    private:
        FakeComponent& m_object;
    };

    bool call(long method, tVariant* ret, tVariant* params, long count);
    // The live object made just before this one, or null.
    FakeComponent* previous() const
    {
        std::lock_guard<std::mutex> lock(liveMutex());
        const auto self = std::find(live().begin(), live().end(), this);
        return self == live().begin() ? nullptr : *(self - 1);
    }

    WCHAR_T* allocText(const std::u16string& s)
    {
        void* block = nullptr;
        if (!m_memory || !m_memory->AllocMemory(&block, static_cast<unsigned long>((s.size() + 1) * sizeof(WCHAR_T))))
            return nullptr;
        std::memcpy(block, s.c_str(), (s.size() + 1) * sizeof(WCHAR_T));
        return static_cast<WCHAR_T*>(block);
    }
    // Writes a text over whatever the record held, as the platform's contract lets it.
    bool setText(tVariant& v, const std::u16string& s)
    {
        v.pwstrVal = allocText(s);
        v.wstrLen = static_cast<uint32_t>(s.size());
        v.vt = v.pwstrVal ? VTYPE_PWSTR : VTYPE_EMPTY;
        return v.pwstrVal != nullptr;
    }
    void setBool(tVariant& v, bool b)
    {
        v.vt = VTYPE_BOOL;
        v.bVal = b;
    }
    void setNumber(tVariant& v, long n)
    {
        v.vt = VTYPE_I4;
        v.lVal = static_cast<int32_t>(n);
    }

    // Frees what the platform wrote into a record.
    void release(tVariant& v)
    {
        if ((v.vt == VTYPE_PWSTR || v.vt == VTYPE_PSTR || v.vt == VTYPE_BLOB) && v.pstrVal) {
            void* block = v.pstrVal;
            m_memory->FreeMemory(&block);
        }
        v = tVariant{};
    }

    bool connectionCall(tVariant* ret, tVariant* params);
    void callPlatform(const std::string& call);
    void startEvents(long count, long size, long pauseMicroseconds);
    void startWatching();
    // "changed|reads|user agents seen, joined by a line feed"; empty when no thread watched.
    std::u16string stopWatching();
    void stopEvents()
    {
        m_stop = true;
        if (m_events.joinable())
            m_events.join();
        m_stop = false;
    }
    void startWorker();
    void stopWorker()
    {
        m_stopWorker = true;
        if (m_worker.joinable())
            m_worker.join();
    }

    static std::atomic<long> s_alive;
    // The live objects in the order made. An object the platform keeps outlives the library's
    // static objects: while one lives the list stays, and through it the object stays reachable.
    class LiveObjects
    {
    public:
        LiveObjects() = default;
        ~LiveObjects()
        {
            if (m_objects->empty())
                delete m_objects;
        }
        LiveObjects(const LiveObjects&) = delete;
        LiveObjects& operator=(const LiveObjects&) = delete;

        std::vector<FakeComponent*>& get() { return *m_objects; }

    private:
        std::vector<FakeComponent*>* m_objects = new std::vector<FakeComponent*>;
    };
    static std::mutex& liveMutex() { return s_liveMutex; }
    static std::vector<FakeComponent*>& live() { return s_live.get(); }
    static std::mutex s_liveMutex;
    static LiveObjects s_live;

    int m_ownCalls = 0;

    std::u16string m_className;
    const long m_othersAlive;
    IAddInDefBaseEx* m_connection = nullptr;
    IMemoryManager* m_memory = nullptr;
    Stored m_props[PropCount];
    std::thread m_events;
    std::atomic<bool> m_stop{false};
    std::thread m_watcher;
    std::atomic<bool> m_stopWatching{false};
    std::atomic<long> m_agentsSeen{0};
    std::u16string m_watched;
    std::thread m_worker;
    std::atomic<bool> m_stopWorker{false};
    std::u16string m_workerSeen;
};

std::atomic<long> FakeComponent::s_alive{0};
std::mutex FakeComponent::s_liveMutex;
FakeComponent::LiveObjects FakeComponent::s_live;

bool FakeComponent::call(const long method, tVariant* ret, tVariant* params, const long count)
{
    // Without Init there is no platform to reach.
    if (!m_connection && method >= Events && method <= PlatformInfo)
        return false;
    switch (method) {
    case OutParam:
        // An out-parameter written without releasing what the page passed there.
        setNumber(params[1], 5);
        setBool(*ret, true);
        return true;
    case Defaults: {
        std::u16string seen = toUtf16(std::to_string(count)) + u":";
        for (long i = 0; i < count; ++i) {
            if (i)
                seen += u",";
            if (params[i].vt == VTYPE_I4)
                seen += toUtf16(std::to_string(params[i].lVal));
            else if (params[i].vt == VTYPE_PWSTR)
                seen += argText(params[i]);
            else
                seen += u"#" + toUtf16(std::to_string(params[i].vt));
        }
        return setText(*ret, seen);
    }
    case Fail:
        // A result written before failing still belongs to the host to free.
        setText(*ret, u"lost");
        return false;
    case TypeOf: {
        std::string code = std::to_string(params[0].vt);
        if (params[0].vt == VTYPE_BLOB || params[0].vt == VTYPE_PSTR)
            code += ":" + std::to_string(params[0].strLen);
        return setText(*ret, toUtf16(code));
    }
    case Blob: {
        void* block = nullptr;
        if (!m_memory->AllocMemory(&block, 3))
            return false;
        std::memcpy(block, "\x00\x01\x02", 3);
        ret->pstrVal = static_cast<char*>(block);
        ret->strLen = 3;
        ret->vt = VTYPE_BLOB;
        return true;
    }
    case DateEcho:
        if (params[0].vt != VTYPE_TM)
            return false;
        ret->tmVal = params[0].tmVal;
        ret->vt = VTYPE_TM;
        return true;
    case Events:
        startEvents(argNumber(params[0]), argNumber(params[1]), argNumber(params[2]));
        setBool(*ret, true);
        return true;
    case Connection:
        return connectionCall(ret, params);
    case Confirm: {
        auto* box = static_cast<IMsgBoxN*>(m_connection->GetInterface(eIMsgBox));
        tVariant answer{};
        if (!box || !box->Confirm(argText(params[0]).c_str(), &answer))
            return false;
        *ret = answer;
        return true;
    }
    case Alert: {
        auto* box = static_cast<IMsgBoxN*>(m_connection->GetInterface(eIMsgBox));
        setBool(*ret, box && box->Alert(argText(params[0]).c_str()));
        return true;
    }
    case PlatformInfo: {
        auto* platform = static_cast<IPlatformInfoN*>(m_connection->GetInterface(eIPlatformInfo));
        const AppInfo* info = platform ? platform->GetPlatformInfo() : nullptr;
        if (!info)
            return false;
        setNumber(params[0], info->Application);
        setText(params[1], text(info->AppVersion));
        setText(params[2], text(info->UserAgentInformation));
        setBool(*ret, true);
        return true;
    }
    case FreeThenReplace:
        // The careful form: the incoming buffer is released before the record is rewritten.
        if (params[0].vt == VTYPE_PWSTR) {
            void* old = params[0].pwstrVal;
            m_memory->FreeMemory(&old);
        }
        setBool(*ret, true);
        return setText(params[0], u"new");
    case EmptyLocalized:
        setBool(*ret, true);
        return true;
    default:
        return false;
    }
}

bool armTimer(FakeComponent* object, const std::string& call);

bool FakeComponent::connectionCall(tVariant* ret, tVariant* params)
{
    const std::u16string op = argText(params[0]);
    IAddInDefBaseEx& c = *m_connection;
    const std::u16string a = argText(params[1]), b = argText(params[2]);
    if (op == u"Previous") {
        FakeComponent* other = previous();
        if (other) {
            const OwnCall itsCall(*other);
            other->callPlatform(toUtf8(a));
        }
        setBool(*ret, other != nullptr);
        return argNumber(params[2]) == 0;
    }
    if (op == u"AddError") {
        // The status is read as a real, so that the test can pass one wider than 32 bits.
        const long status = params[2].vt == VTYPE_R8 ? static_cast<long>(static_cast<long long>(params[2].dblVal))
                                                     : argNumber(params[2]);
        setBool(*ret, c.AddError(1003, u"Fake", a.c_str(), status));
    } else if (op == u"Read") {
        long error = -1;
        tVariant value{};
        setBool(*ret, c.Read(const_cast<WCHAR_T*>(a.c_str()), &value, &error, nullptr) && error == 0);
        params[2] = value;
    } else if (op == u"Write") {
        setBool(*ret, c.Write(const_cast<WCHAR_T*>(a.c_str()), &params[2]));
    } else if (op == u"RegisterProfileAs") {
        setBool(*ret, c.RegisterProfileAs(const_cast<WCHAR_T*>(a.c_str())));
    } else if (op == u"SetEventBufferDepth") {
        setBool(*ret, c.SetEventBufferDepth(argNumber(params[1])));
    } else if (op == u"GetEventBufferDepth") {
        setNumber(*ret, c.GetEventBufferDepth());
    } else if (op == u"ExternalEvent") {
        setBool(*ret, c.ExternalEvent(u"Fake", a.c_str(), b.c_str()));
    } else if (op == u"CleanEventBuffer") {
        c.CleanEventBuffer();
        setBool(*ret, true);
    } else if (op == u"SetStatusLine") {
        setBool(*ret, c.SetStatusLine(a.c_str()));
    } else if (op == u"ResetStatusLine") {
        c.ResetStatusLine();
        setBool(*ret, true);
    } else if (op == u"GetInterface") {
        setBool(*ret, c.GetInterface(static_cast<Interfaces>(argNumber(params[1]))) != nullptr);
    } else if (op == u"PlatformInfoOnAThread") {
        // As a reader thread would ask: "type|version|user agent", or "none" without a record.
        std::u16string seen = u"none";
        std::thread([&] {
            auto* platform = static_cast<IPlatformInfoN*>(c.GetInterface(eIPlatformInfo));
            if (const AppInfo* info = platform ? platform->GetPlatformInfo() : nullptr)
                seen = toUtf16(std::to_string(info->Application)) + u"|" + text(info->AppVersion) + u"|" +
                       text(info->UserAgentInformation);
        }).join();
        setText(*ret, seen);
    } else if (op == u"WatchPlatformInfo") {
        // A reader thread until "PlatformInfoWatched" (see stopWatching); meanwhile
        // "PlatformInfoAgentsSeen" counts the distinct user agents it has read.
        startWatching();
        setBool(*ret, true);
    } else if (op == u"PlatformInfoAgentsSeen") {
        setNumber(*ret, m_agentsSeen);
    } else if (op == u"PlatformInfoWatched") {
        setText(*ret, stopWatching());
    } else if (op == u"Timer") {
        setBool(*ret, armTimer(this, toUtf8(a)));
    } else if (op == u"Worker") {
        // A thread that calls the connection until the object goes (see startWorker).
        startWorker();
        setBool(*ret, true);
    } else if (op == u"GetAttachedInfo") {
        auto* attached = static_cast<IAttachedInfoN*>(c.GetInterface(eIAttachedInfo));
        setNumber(*ret, attached ? attached->GetAttachedInfo() : -1);
    } else {
        return false;
    }
    return true;
}

void FakeComponent::callPlatform(const std::string& call)
{
    IAddInDefBaseEx& c = *m_connection;
    if (call == "Confirm" || call == "Alert") {
        auto* box = static_cast<IMsgBoxN*>(c.GetInterface(eIMsgBox));
        tVariant answer{};
        if (box && call == "Confirm")
            box->Confirm(u"Done?", &answer);
        else if (box)
            box->Alert(u"Done");
        release(answer);
    } else if (call == "Read") {
        long error = 0;
        tVariant value{};
        c.Read(const_cast<WCHAR_T*>(u"done"), &value, &error, nullptr);
        release(value);
    } else if (call == "Write") {
        tVariant value{};
        setNumber(value, 1);
        c.Write(const_cast<WCHAR_T*>(u"done"), &value);
    } else if (call == "PlatformInfo") {
        auto* platform = static_cast<IPlatformInfoN*>(c.GetInterface(eIPlatformInfo));
        if (platform)
            platform->GetPlatformInfo();
    } else if (call == "ExternalEvent") {
        c.ExternalEvent(u"Fake", u"Said", u"");
    }
}

// The timers armed and not yet fired: the object and the call it is to make, with the thread
// timer's id on Windows.
struct ArmedTimer
{
    FakeComponent* object;
    std::string call;
    uintptr_t id;
};

std::mutex s_timersMutex;
std::vector<ArmedTimer> s_timers;

// Takes the armed timers that match out of the list.
template <class Match>
std::vector<ArmedTimer> takeTimers(Match&& match)
{
    std::vector<ArmedTimer> taken;
    std::lock_guard<std::mutex> lock(s_timersMutex);
    for (auto it = s_timers.begin(); it != s_timers.end();) {
        if (match(*it)) {
            taken.push_back(*it);
            it = s_timers.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

#if defined(_WIN32)
void CALLBACK timerProc(HWND, UINT, UINT_PTR id, DWORD)
{
    KillTimer(nullptr, id);
    for (const ArmedTimer& fired : takeTimers([id](const ArmedTimer& t) { return t.id == id; }))
        fired.object->timerFires(fired.call);
}
#endif

bool armTimer(FakeComponent* object, const std::string& call)
{
    uintptr_t id = 0;
#if defined(_WIN32)
    id = SetTimer(nullptr, 0, 0, &timerProc);
    if (!id)
        return false;
#endif
    std::lock_guard<std::mutex> lock(s_timersMutex);
    s_timers.push_back({object, call, id});
    return true;
}

void FakeComponent::disarmTimers(FakeComponent* object)
{
    for (const ArmedTimer& dropped : takeTimers([object](const ArmedTimer& t) { return t.object == object; })) {
#if defined(_WIN32)
        KillTimer(nullptr, dropped.id);
#else
        static_cast<void>(dropped);
#endif
    }
}

void FakeComponent::startEvents(long count, long size, long pauseMicroseconds)
{
    stopEvents();
    m_events = std::thread([this, count, size, pauseMicroseconds] {
        for (long i = 0; i < count && !m_stop; ++i) {
            std::u16string data = toUtf16(std::to_string(i));
            if (static_cast<long>(data.size()) < size)
                data.resize(static_cast<std::size_t>(size), u'x');
            m_connection->ExternalEvent(u"Fake", u"Event", data.c_str());
            if (pauseMicroseconds > 0)
                std::this_thread::sleep_for(std::chrono::microseconds(pauseMicroseconds));
        }
    });
}

// The workers running in this load of the library, and the rounds they have made.
std::atomic<long> s_workersRunning{0};
std::atomic<long> s_workerRounds{0};

// When the process ends, an object that was never destroyed still has its worker running while
// the platform's own objects go. The library's last static object lets it make two more rounds
// first: a platform that freed what the worker calls is caught at every end, not only when the
// timing falls so. Not on Windows, whose other threads are gone before a library's statics go.
class WorkersAtExit
{
public:
    WorkersAtExit() = default;
    WorkersAtExit(const WorkersAtExit&) = delete;
    WorkersAtExit& operator=(const WorkersAtExit&) = delete;
    ~WorkersAtExit()
    {
#if !defined(_WIN32)
        const long from = s_workerRounds;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (s_workersRunning > 0 && s_workerRounds < from + 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
#endif
    }
};

// A thread of the component's own that only its destructor stops, as a scanner's reader is: it
// calls its connection round after round (an event, the platform information and its texts, a
// memory block) and journals every 16th round what the connection answered, "Worker <event
// answered> <record or none>".
void FakeComponent::startWorker()
{
    if (m_worker.joinable())
        return;
    // Statics go in the reverse order they were made: made with the first worker, this one goes
    // before what the platform made earlier.
    static WorkersAtExit atExit;
    static_cast<void>(atExit);
    ++s_workersRunning;
    m_worker = std::thread([this] {
        for (long round = 0; !m_stopWorker; ++round, ++s_workerRounds) {
            const std::u16string data = toUtf16(std::to_string(round));
            const bool delivered = m_connection->ExternalEvent(u"Fake", u"Worker", data.c_str());
            auto* platform = static_cast<IPlatformInfoN*>(m_connection->GetInterface(eIPlatformInfo));
            const AppInfo* info = platform ? platform->GetPlatformInfo() : nullptr;
            if (info)
                m_workerSeen = text(info->AppVersion) + u"|" + text(info->UserAgentInformation);
            void* block = nullptr;
            if (m_memory->AllocMemory(&block, 16)) {
                std::memset(block, 1, 16);
                m_memory->FreeMemory(&block);
            }
            if (round % 16 == 0)
                journal(std::string("Worker ") + (delivered ? "true" : "false") + (info ? " record" : " none"));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        --s_workersRunning;
    });
}

// A thread of the component asks for the platform information over and over and reads every
// record and text it was ever handed again each time: the platform lets it keep them.
void FakeComponent::startWatching()
{
    stopWatching();
    m_agentsSeen = 0;
    m_watcher = std::thread([this] {
        struct Seen
        {
            int32_t type;
            std::u16string version, userAgent;
        };
        // Enough to tell; a platform that hands out ever new records is caught long before.
        const std::size_t kKept = 64;
        std::vector<std::pair<const AppInfo*, Seen>> records;
        std::vector<std::pair<const WCHAR_T*, std::u16string>> texts;
        std::vector<std::u16string> agents;
        long reads = 0, changed = 0;
        auto* platform = static_cast<IPlatformInfoN*>(m_connection->GetInterface(eIPlatformInfo));
        while (platform && !m_stopWatching) {
            if (const AppInfo* info = platform->GetPlatformInfo()) {
                ++reads;
                const Seen now{info->Application, text(info->AppVersion), text(info->UserAgentInformation)};
                bool known = false;
                for (const auto& r : records)
                    known = known || r.first == info;
                if (!known && records.size() < kKept)
                    records.push_back({info, now});
                for (const WCHAR_T* t : {info->AppVersion, info->UserAgentInformation}) {
                    bool keptText = false;
                    for (const auto& k : texts)
                        keptText = keptText || k.first == t;
                    if (!keptText && texts.size() < kKept)
                        texts.push_back({t, text(t)});
                }
                bool newAgent = true;
                for (const auto& a : agents)
                    newAgent = newAgent && a != now.userAgent;
                if (newAgent && agents.size() < kKept) {
                    agents.push_back(now.userAgent);
                    m_agentsSeen = static_cast<long>(agents.size());
                }
            }
            for (const auto& r : records) {
                const AppInfo* info = r.first;
                changed += info->Application != r.second.type || text(info->AppVersion) != r.second.version ||
                           text(info->UserAgentInformation) != r.second.userAgent;
            }
            for (const auto& k : texts)
                changed += text(k.first) != k.second;
        }
        m_watched = toUtf16(std::to_string(changed) + "|" + std::to_string(reads) + "|");
        for (std::size_t i = 0; i < agents.size(); ++i)
            m_watched += (i ? u"\n" : u"") + agents[i];
    });
}

std::u16string FakeComponent::stopWatching()
{
    if (!m_watcher.joinable())
        return std::u16string();
    m_stopWatching = true;
    m_watcher.join();
    m_stopWatching = false;
    return m_watched;
}

} // namespace

#if !defined(_WIN32)
// The calling thread's loop makes the armed timers fire, in the order armed.
FAKE_EXPORT void FakeRunTimers()
{
    for (const ArmedTimer& fired : takeTimers([](const ArmedTimer&) { return true; }))
        fired.object->timerFires(fired.call);
}
#endif

#ifndef FAKE_WITHOUT_CLASS_NAMES
FAKE_EXPORT const WCHAR_T* GetClassNames()
{
    if (env("FAKE_FAIL") == "ClassNames") {
        static std::atomic<int> calls{0};
        journal("GetClassNames " + std::to_string(++calls));
        throw FakeFailure("Class names refused");
    }
    static const std::u16string names = toUtf16(env("FAKE_CLASSES", "Fake"));
    return names.c_str();
}
#endif

#ifndef FAKE_WITHOUT_CLASS_OBJECT
FAKE_EXPORT long GetClassObject(const WCHAR_T* className, IComponentBase** object)
{
    const std::u16string name = text(className);
    journal("GetClassObject " + toUtf8(name));
    if (*object)
        return 1;
    if (name.empty() || toUtf8(name) == env("FAKE_REFUSE"))
        return 0;
    *object = new FakeComponent(name);
    return 1;
}
#endif

#ifndef FAKE_WITHOUT_DESTROY_OBJECT
FAKE_EXPORT long DestroyObject(IComponentBase** object)
{
    journal("DestroyObject");
    if (env("FAKE_FAIL") == "Destroy")
        throw FakeFailure("Destroy refused");
    if (!*object)
        return -1;
    delete *object;
    *object = nullptr;
    return 0;
}
#endif

#ifndef FAKE_WITHOUT_CAPABILITIES
FAKE_EXPORT AppCapabilities SetPlatformCapabilities(AppCapabilities capabilities)
{
    journal("SetPlatformCapabilities " + std::to_string(capabilities));
    return static_cast<AppCapabilities>(envNumber("FAKE_CAPS", 3));
}
#endif
