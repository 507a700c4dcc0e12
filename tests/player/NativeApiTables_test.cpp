// The platform and the adapters reach the add-in and their own objects through the
// interface tables, slot by slot. These tests call through the raw tables the way a
// caller built elsewhere would, so a reordered or missing declaration shows.

#include "AddInDefBase.h"
#include "ComponentBase.h"
#include "IMemoryManager.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>

#if defined(__GNUC__) && !defined(_WIN32)

namespace {

// In the Itanium C++ ABI a virtual destructor takes two slots at the start.
constexpr int kFirstAfterDestructor = 2;

// Calls the function in vtable slot `slot` of iface as a free function that takes the object
// first. That is how GCC and Clang lay out calls outside Windows, and it is why these tests build
// only there.
template <typename R, typename... A>
R callSlot(void* iface, int slot, A... args)
{
    // The first pointer-sized word of a polymorphic subobject points to its table; the slot number
    // indexes that table.
    void** table = *static_cast<void***>(iface);
    using Fn = R (*)(void*, A...);
    // Argument types come from the call site as written, so callers cast literals (0L,
    // static_cast<void*>(nullptr), (unsigned short)1003) to the exact parameter types of each
    // slot.
    return reinterpret_cast<Fn>(table[slot])(iface, args...);
}

// A writable array, so its address can be returned as WCHAR_T* and compared by pointer.
WCHAR_T g_name[] = u"name";

// Each override stores its own name in called and returns a distinct value (4003, 11, 12, 20, 13,
// 14). A call through a misplaced slot then shows up as the wrong name or the wrong result.
class RecordingComponent : public IComponentBase {
public:
    std::string called;

    bool Init(void*) override { called = "Init"; return true; }
    bool setMemManager(void*) override { called = "setMemManager"; return true; }
    long GetInfo() override { called = "GetInfo"; return 4003; }
    void Done() override { called = "Done"; }
    bool RegisterExtensionAs(WCHAR_T**) override { called = "RegisterExtensionAs"; return true; }
    long GetNProps() override { called = "GetNProps"; return 11; }
    long FindProp(const WCHAR_T*) override { called = "FindProp"; return 12; }
    WCHAR_T* GetPropName(long, long) override { called = "GetPropName"; return g_name; }
    bool GetPropVal(const long, tVariant*) override { called = "GetPropVal"; return true; }
    bool SetPropVal(const long, tVariant*) override { called = "SetPropVal"; return true; }
    bool IsPropReadable(const long) override { called = "IsPropReadable"; return true; }
    bool IsPropWritable(const long) override { called = "IsPropWritable"; return true; }
    long GetNMethods() override { called = "GetNMethods"; return 20; }
    long FindMethod(const WCHAR_T*) override { called = "FindMethod"; return 13; }
    WCHAR_T* GetMethodName(const long, const long) override { called = "GetMethodName"; return g_name; }
    long GetNParams(const long) override { called = "GetNParams"; return 14; }
    bool GetParamDefValue(const long, const long, tVariant*) override { called = "GetParamDefValue"; return true; }
    bool HasRetVal(const long) override { called = "HasRetVal"; return true; }
    bool CallAsProc(const long, tVariant*, const long) override { called = "CallAsProc"; return true; }
    bool CallAsFunc(const long, tVariant*, tVariant*, const long) override { called = "CallAsFunc"; return true; }
    void SetLocale(const WCHAR_T*) override { called = "SetLocale"; }
    void SetUserInterfaceLanguageCode(const WCHAR_T*) override { called = "SetUserInterfaceLanguageCode"; }
};

} // namespace

// Expects IComponentBase to be exactly four table pointers laid end to end, one per base, in the
// order IInitDoneBase, ILanguageExtenderBase, LocaleBase, UserLanguageBase. A caller can then
// reach each table at a fixed word offset from the object.
TEST(NativeApiTables, ComponentJoinsFourTablesInOrder)
{
    RecordingComponent c;
    IComponentBase* base = &c;
    char* start = reinterpret_cast<char*>(base);
    EXPECT_EQ(reinterpret_cast<char*>(static_cast<IInitDoneBase*>(base)) - start, 0);
    EXPECT_EQ(reinterpret_cast<char*>(static_cast<ILanguageExtenderBase*>(base)) - start,
              static_cast<std::ptrdiff_t>(sizeof(void*)));
    EXPECT_EQ(reinterpret_cast<char*>(static_cast<LocaleBase*>(base)) - start,
              static_cast<std::ptrdiff_t>(2 * sizeof(void*)));
    EXPECT_EQ(reinterpret_cast<char*>(static_cast<UserLanguageBase*>(base)) - start,
              static_cast<std::ptrdiff_t>(3 * sizeof(void*)));
    EXPECT_EQ(sizeof(IComponentBase), 4 * sizeof(void*));
}

TEST(NativeApiTables, ComponentSlots)
{
    RecordingComponent c;
    // Each static_cast shifts the pointer to its base subobject, whose first word is that base's
    // own table.
    void* init = static_cast<IInitDoneBase*>(&c);
    void* lang = static_cast<ILanguageExtenderBase*>(&c);
    void* locale = static_cast<LocaleBase*>(&c);
    void* user = static_cast<UserLanguageBase*>(&c);
    tVariant v{};
    WCHAR_T* out = nullptr;
    // Slots count from the first method after the two destructor entries; GetInfo is the third
    // method of IInitDoneBase, so it sits in table entry 2 + 2 = 4.
    const int s = kFirstAfterDestructor;

    struct Slot {
        const char* name;
        // std::function lets each row hold a lambda with its own argument list while the loop
        // treats all rows alike.
        std::function<void()> call;
    };
    const Slot slots[] = {
        {"Init", [&] { EXPECT_TRUE(callSlot<bool>(init, s + 0, static_cast<void*>(nullptr))); }},
        {"setMemManager", [&] { EXPECT_TRUE(callSlot<bool>(init, s + 1, static_cast<void*>(nullptr))); }},
        {"GetInfo", [&] { EXPECT_EQ(callSlot<long>(init, s + 2), 4003); }},
        {"Done", [&] { callSlot<void>(init, s + 3); }},
        {"RegisterExtensionAs", [&] { EXPECT_TRUE(callSlot<bool>(lang, s + 0, &out)); }},
        {"GetNProps", [&] { EXPECT_EQ(callSlot<long>(lang, s + 1), 11); }},
        {"FindProp", [&] { EXPECT_EQ(callSlot<long>(lang, s + 2, static_cast<const WCHAR_T*>(g_name)), 12); }},
        {"GetPropName", [&] { EXPECT_EQ(callSlot<WCHAR_T*>(lang, s + 3, 0L, 0L), g_name); }},
        {"GetPropVal", [&] { EXPECT_TRUE(callSlot<bool>(lang, s + 4, 0L, &v)); }},
        {"SetPropVal", [&] { EXPECT_TRUE(callSlot<bool>(lang, s + 5, 0L, &v)); }},
        {"IsPropReadable", [&] { EXPECT_TRUE(callSlot<bool>(lang, s + 6, 0L)); }},
        {"IsPropWritable", [&] { EXPECT_TRUE(callSlot<bool>(lang, s + 7, 0L)); }},
        {"GetNMethods", [&] { EXPECT_EQ(callSlot<long>(lang, s + 8), 20); }},
        {"FindMethod", [&] { EXPECT_EQ(callSlot<long>(lang, s + 9, static_cast<const WCHAR_T*>(g_name)), 13); }},
        {"GetMethodName", [&] { EXPECT_EQ(callSlot<WCHAR_T*>(lang, s + 10, 0L, 0L), g_name); }},
        {"GetNParams", [&] { EXPECT_EQ(callSlot<long>(lang, s + 11, 0L), 14); }},
        {"GetParamDefValue", [&] { EXPECT_TRUE(callSlot<bool>(lang, s + 12, 0L, 0L, &v)); }},
        {"HasRetVal", [&] { EXPECT_TRUE(callSlot<bool>(lang, s + 13, 0L)); }},
        {"CallAsProc", [&] { EXPECT_TRUE(callSlot<bool>(lang, s + 14, 0L, &v, 0L)); }},
        {"CallAsFunc", [&] { EXPECT_TRUE(callSlot<bool>(lang, s + 15, 0L, &v, &v, 0L)); }},
        {"SetLocale", [&] { callSlot<void>(locale, s, static_cast<const WCHAR_T*>(g_name)); }},
        {"SetUserInterfaceLanguageCode", [&] { callSlot<void>(user, s, static_cast<const WCHAR_T*>(g_name)); }},
    };
    for (auto const& slot : slots) {
        // called is cleared before each call, so a slot that reaches no override cannot pass on
        // the previous row's name.
        c.called.clear();
        slot.call();
        EXPECT_EQ(c.called, slot.name);
    }
}

namespace {

// One object implements the connection, the memory manager and the three N interfaces, so each
// table is reached by casting to its base.
class RecordingPlatform : public IAddInDefBaseEx,
                          public IMemoryManager,
                          public IPlatformInfoN,
                          public IMsgBoxN,
                          public IAttachedInfoN {
public:
    std::string called;
    // Application is 2, so the GetPlatformInfo row can check the struct through the returned
    // pointer.
    AppInfo info{u"1.0", u"agent", 2};

    bool AddError(unsigned short, const WCHAR_T*, const WCHAR_T*, long) override { called = "AddError"; return true; }
    bool Read(WCHAR_T*, tVariant*, long*, WCHAR_T**) override { called = "Read"; return true; }
    bool Write(WCHAR_T*, tVariant*) override { called = "Write"; return true; }
    bool RegisterProfileAs(WCHAR_T*) override { called = "RegisterProfileAs"; return true; }
    bool SetEventBufferDepth(long) override { called = "SetEventBufferDepth"; return true; }
    long GetEventBufferDepth() override { called = "GetEventBufferDepth"; return 4096; }
    bool ExternalEvent(const WCHAR_T*, const WCHAR_T*, const WCHAR_T*) override { called = "ExternalEvent"; return true; }
    void CleanEventBuffer() override { called = "CleanEventBuffer"; }
    bool SetStatusLine(const WCHAR_T*) override { called = "SetStatusLine"; return true; }
    void ResetStatusLine() override { called = "ResetStatusLine"; }
    void* GetInterface(Interfaces iface) override
    {
        called = "GetInterface";
        // Answers the IPlatformInfoN subobject only for eIPlatformInfo, so the test can compare
        // the result with info, which is cast the same way.
        return iface == eIPlatformInfo ? static_cast<IPlatformInfoN*>(this) : nullptr;
    }
    bool AllocMemory(void**, unsigned long) override { called = "AllocMemory"; return true; }
    void FreeMemory(void**) override { called = "FreeMemory"; }
    const AppInfo* GetPlatformInfo() override { called = "GetPlatformInfo"; return &info; }
    bool Confirm(const WCHAR_T*, tVariant*) override { called = "Confirm"; return true; }
    bool Alert(const WCHAR_T*) override { called = "Alert"; return true; }
    // eAttachedIsolated is expected to read back as 0 when the slot is called as returning int.
    AttachedType GetAttachedInfo() override { called = "GetAttachedInfo"; return eAttachedIsolated; }
};

} // namespace

TEST(NativeApiTables, PlatformSlots)
{
    RecordingPlatform p;
    void* conn = static_cast<IAddInDefBaseEx*>(&p);
    void* mem = static_cast<IMemoryManager*>(&p);
    void* info = static_cast<IPlatformInfoN*>(&p);
    void* box = static_cast<IMsgBoxN*>(&p);
    void* attached = static_cast<IAttachedInfoN*>(&p);
    const WCHAR_T* t = u"t";
    // w stays null; Read also gets &w as its out-pointer, and each void* row passes its own
    // storage.
    WCHAR_T* w = nullptr;
    tVariant v{};
    long code = 0;
    void* block = nullptr;
    const int s = kFirstAfterDestructor;

    struct Slot {
        const char* name;
        std::function<void()> call;
    };
    const Slot slots[] = {
        {"AddError", [&] { EXPECT_TRUE(callSlot<bool>(conn, s + 0, (unsigned short)1003, t, t, 2L)); }},
        {"Read", [&] { EXPECT_TRUE(callSlot<bool>(conn, s + 1, w, &v, &code, &w)); }},
        {"Write", [&] { EXPECT_TRUE(callSlot<bool>(conn, s + 2, w, &v)); }},
        {"RegisterProfileAs", [&] { EXPECT_TRUE(callSlot<bool>(conn, s + 3, w)); }},
        {"SetEventBufferDepth", [&] { EXPECT_TRUE(callSlot<bool>(conn, s + 4, 4096L)); }},
        {"GetEventBufferDepth", [&] { EXPECT_EQ(callSlot<long>(conn, s + 5), 4096); }},
        {"ExternalEvent", [&] { EXPECT_TRUE(callSlot<bool>(conn, s + 6, t, t, t)); }},
        {"CleanEventBuffer", [&] { callSlot<void>(conn, s + 7); }},
        {"SetStatusLine", [&] { EXPECT_TRUE(callSlot<bool>(conn, s + 8, t)); }},
        {"ResetStatusLine", [&] { callSlot<void>(conn, s + 9); }},
        {"GetInterface", [&] { EXPECT_EQ(callSlot<void*>(conn, s + 10, eIPlatformInfo), info); }},
        {"AllocMemory", [&] { EXPECT_TRUE(callSlot<bool>(mem, s + 0, &block, 8UL)); }},
        {"FreeMemory", [&] { callSlot<void>(mem, s + 1, &block); }},
        // These interfaces have no destructor slot.
        {"GetPlatformInfo", [&] { EXPECT_EQ(callSlot<const AppInfo*>(info, 0)->Application, 2); }},
        {"Confirm", [&] { EXPECT_TRUE(callSlot<bool>(box, 0, t, &v)); }},
        {"Alert", [&] { EXPECT_TRUE(callSlot<bool>(box, 1, t)); }},
        {"GetAttachedInfo", [&] { EXPECT_EQ(callSlot<int>(attached, 0), 0); }},
    };
    for (auto const& slot : slots) {
        p.called.clear();
        slot.call();
        EXPECT_EQ(p.called, slot.name);
    }
    // These enumerators are the numbers a caller passes to GetInterface, so their values are
    // pinned too.
    EXPECT_EQ(eIMsgBox, 0);
    EXPECT_EQ(eIPlatformInfo, 1);
    EXPECT_EQ(eIAndroidHost, 2);
}

#endif
