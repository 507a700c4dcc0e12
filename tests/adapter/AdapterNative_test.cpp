// The component host object on its own: its memory manager, its interfaces, and how it
// answers without a site or without a component.

#include "AdapterNative.h"
#include "lib_exception.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

// destroy() is the only way the host object ends.
struct Adapter
{
    Adapter() : a(new AdapterNative) {}
    ~Adapter() { a->destroy(); }
    AdapterNative* operator->() const { return a; }
    AdapterNative* a;
};

TEST(AdapterNativeMemory, BlocksHaveTwoZeroBytesMore)
{
    Adapter a;
    for (unsigned long size : {0ul, 1ul, 10ul, 4096ul}) {
        SCOPED_TRACE(size);
        void* block = nullptr;
        ASSERT_TRUE(a->AllocMemory(&block, size));
        ASSERT_NE(block, nullptr);
        const auto* bytes = static_cast<const unsigned char*>(block);
        for (unsigned long i = 0; i < size + 2; ++i)
            ASSERT_EQ(bytes[i], 0) << "byte " << i;
        a->FreeMemory(&block);
        EXPECT_EQ(block, nullptr);
    }
    EXPECT_FALSE(a->AllocMemory(nullptr, 10));
    // Sizes whose two more bytes have no size of their own.
    for (unsigned long size : {ULONG_MAX, ULONG_MAX - 1}) {
        SCOPED_TRACE(size);
        void* block = &size;
        EXPECT_FALSE(a->AllocMemory(&block, size));
        EXPECT_EQ(block, nullptr);
    }
    void* none = nullptr;
    a->FreeMemory(&none);
    a->FreeMemory(nullptr);
}

// The variant record frees what the component allocated through the host.
TEST(AdapterNativeMemory, VariantClearFreesWhatTheComponentWrote)
{
    Adapter a;
    CtVariant v;
    void* block = nullptr;
    ASSERT_TRUE(a->AllocMemory(&block, 6));
    v.pwstrVal = static_cast<WCHAR_T*>(block);
    v.wstrLen = 2;
    v.vt = VTYPE_PWSTR;
    v.clear(); // a leak or a mismatched free would show under ASan
    EXPECT_EQ(v.pwstrVal, nullptr);
}

TEST(AdapterNativeInterfaces, GetInterfaceByNumber)
{
    Adapter a;
    EXPECT_EQ(a->GetInterface(eIMsgBox), static_cast<IMsgBoxN*>(a.a));
    EXPECT_EQ(a->GetInterface(eIPlatformInfo), static_cast<IPlatformInfoN*>(a.a));
    EXPECT_EQ(a->GetInterface(eIAttachedInfo), static_cast<IAttachedInfoN*>(a.a));
    EXPECT_EQ(a->GetInterface(static_cast<Interfaces>(3)), nullptr);
    EXPECT_EQ(a->GetInterface(static_cast<Interfaces>(-1)), nullptr);
    EXPECT_EQ(a->GetAttachedInfo(), IAttachedInfoN::eAttachedIsolated);
}

TEST(AdapterNativeInterfaces, WithoutSiteThePlatformSideAnswersNo)
{
    Adapter a;
    WCHAR_T text[] = u"x";
    tVariant value{};
    long error = -1;
    EXPECT_FALSE(a->AddError(1, text, text, 0));
    EXPECT_FALSE(a->Read(text, &value, &error, nullptr));
    EXPECT_EQ(error, 0);
    EXPECT_FALSE(a->Write(text, &value));
    EXPECT_FALSE(a->RegisterProfileAs(text));
    EXPECT_FALSE(a->SetEventBufferDepth(10));
    EXPECT_EQ(a->GetEventBufferDepth(), 0);
    EXPECT_FALSE(a->ExternalEvent(text, text, text));
    EXPECT_FALSE(a->SetStatusLine(text));
    a->ResetStatusLine();
    a->CleanEventBuffer();
    EXPECT_FALSE(a->Confirm(text, &value));
    EXPECT_FALSE(a->Alert(text));
    EXPECT_EQ(a->GetPlatformInfo(), nullptr);
}

// Before a component is connected, after "done", or when none could be created: every
// operation answers as for a component without methods or properties.
TEST(AdapterNativeUnconnected, AnswersAsAComponentWithoutMembers)
{
    struct Setup
    {
        const char* name;
        std::function<void(AdapterNative&)> prepare;
    };
    const Setup setups[] = {
        {"new", [](AdapterNative&) {}},
        {"empty path", [](AdapterNative& a) { a.connect(u"Fake", u""); }},
        {"no such library", [](AdapterNative& a) { a.connect(u"Fake", u"/nonexistent/libnone.so"); }},
        {"disconnected", [](AdapterNative& a) { a.disconnect(); }},
    };
    for (const Setup& s : setups) {
        SCOPED_TRACE(s.name);
        Adapter a;
        s.prepare(*a.a);
        EXPECT_FALSE(a->isComponentLoaded());
        EXPECT_EQ(a->getInfo(), 0);
        std::u16string name = u"left";
        EXPECT_FALSE(a->registerExtensionAs(name));
        EXPECT_EQ(a->GetNProps(), 0);
        EXPECT_EQ(a->GetNMethods(), 0);
        EXPECT_EQ(a->FindProp(u"ReadWrite"), -1);
        EXPECT_EQ(a->FindMethod(u"None"), -1);
        EXPECT_EQ(a->GetNParams(0), 0);
        EXPECT_FALSE(a->HasRetVal(0));
        EXPECT_FALSE(a->IsPropReadable(0));
        EXPECT_FALSE(a->IsPropWritable(0));
        a->GetMethodName(0, 0, name);
        EXPECT_EQ(name, u"");
        name = u"left";
        a->GetPropName(0, 1, name);
        EXPECT_EQ(name, u"");
        CNPVariant value;
        EXPECT_FALSE(a->GetParamDefValue(0, 0, value));
        CNPVariant params(Json::Value(Json::arrayValue)), result;
        try {
            a->call(u"None", params, result);
            ADD_FAILURE() << "call answered";
        } catch (const lib_exception& e) {
            EXPECT_STREQ(e.what(), "Method not found");
        }
        try {
            a->getPropVal(u"ReadWrite", value);
            ADD_FAILURE() << "getPropVal answered";
        } catch (const lib_exception& e) {
            EXPECT_STREQ(e.what(), "Property not found");
        }
        try {
            a->setPropVal(u"ReadWrite", CNPVariant(1));
            ADD_FAILURE() << "setPropVal answered";
        } catch (const lib_exception& e) {
            EXPECT_STREQ(e.what(), "Property not found");
        }
        a->disconnect();
    }
}

// A page value that is no array stands for the first argument; out-parameters then come
// back as an array of the positions given.
TEST(AdapterNativeConnected, SingleValueIsTheFirstArgument)
{
    Adapter a;
    a->connect(u"Fake", u"" FAKE_COMPONENT_DIR "/libfake_component.so");
    ASSERT_TRUE(a->isComponentLoaded());
    struct Row
    {
        Json::Value given;
        const char* seen;
        Json::Value back;
    };
    Json::Value one(Json::arrayValue);
    one.append(5);
    const Row rows[] = {
        {Json::Value(5), "3", one},
        // Null stands for no argument at all.
        {Json::Value(), "0", Json::Value(Json::arrayValue)},
    };
    for (const Row& r : rows) {
        CNPVariant params(r.given), result;
        a->call(u"TypeOf", params, result);
        EXPECT_EQ(result.value(), Json::Value(r.seen));
        EXPECT_EQ(params.value(), r.back);
    }
    a->disconnect();
    EXPECT_FALSE(a->isComponentLoaded());
}

// A library that holds no object goes with the host: its object destroyed, or none made as the
// component refused the class, with or without a DestroyObject to call.
TEST(AdapterNativeConnected, ALibraryThatHoldsNoObjectGoesWithTheHost)
{
    struct Row
    {
        const char* library;
        const char16_t* className;
        bool connected;
    };
    const Row rows[] = {
        {"libfake_component.so", u"Fake", true},
        {"libfake_component.so", u"Refused", false},
        {"libfake_nodestroy.so", u"Refused", false},
    };
    setenv("FAKE_REFUSE", "Refused", 1);
    for (const Row& r : rows) {
        const std::string path = std::string(FAKE_COMPONENT_DIR "/") + r.library;
        SCOPED_TRACE(path + (r.connected ? " with its class" : " refusing the class"));
        {
            Adapter a;
            a->connect(r.className, std::u16string(path.begin(), path.end()));
            EXPECT_EQ(a->isComponentLoaded(), r.connected);
        }
        void* loaded = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        EXPECT_EQ(loaded, nullptr) << "the library stayed loaded";
        if (loaded)
            dlclose(loaded);
    }
    unsetenv("FAKE_REFUSE");
}

} // namespace
