// The plug-in's entry points as a browser meets them, through dlopen.

#include "Browser.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Each test gets a fresh Browser that loaded the plug-in library in SetUp, so instances and
// objects from one test never carry into the next.
class EntryTest : public ::testing::Test
{
protected:
    void SetUp() override { browser.load(KESTRUNE_NPAPI_PATH); }

    Browser browser;
};

TEST_F(EntryTest, InitializeChecksTheBrowserTable)
{
    // Each case gives whether a table is passed, its version and the error expected. No table
    // gives 3. A version whose high byte is nonzero (0x0100, 0x0203) gives 8. One whose high byte
    // is zero (0x00FF, 27) is accepted with 0.
    auto initialize = reinterpret_cast<NPError (*)(NPNetscapeFuncs*)>(browser.symbol("NP_Initialize"));
    struct Case
    {
        bool table;
        uint16_t version;
        NPError expected;
    } cases[] = {{false, 0, 3}, {true, 0x0100, 8}, {true, 0x0203, 8}, {true, 0x00FF, 0}, {true, 27, 0}};
    for (const Case& c : cases) {
        // A fresh copy for each case, so only the version differs from the browser's own table.
        NPNetscapeFuncs table = browser.table();
        table.version = c.version;
        EXPECT_EQ(c.expected, initialize(c.table ? &table : nullptr)) << c.version;
    }
    // The last accepted table must stay the one the browser keeps alive.
    ASSERT_EQ(0, initialize(&browser.table()));
}

TEST_F(EntryTest, EntryPointsFillThirteenEntriesAndLeaveTheRest)
{
    auto getEntryPoints = reinterpret_cast<NPError (*)(NPPluginFuncs*)>(browser.symbol("NP_GetEntryPoints"));
    // The table is zeroed, then given sentinels in size, javaClass and gotfocus. The checks below
    // prove the plug-in writes its version and thirteen function entries but leaves those three
    // fields as they were.
    NPPluginFuncs funcs;
    std::memset(&funcs, 0, sizeof funcs);
    funcs.size = 1234;
    funcs.javaClass = &funcs;
    funcs.gotfocus = &funcs;
    ASSERT_EQ(0, getEntryPoints(&funcs));
    EXPECT_EQ(22, funcs.version);
    EXPECT_EQ(1234, funcs.size);
    EXPECT_EQ(&funcs, funcs.javaClass);
    EXPECT_EQ(&funcs, funcs.gotfocus);
    const void* entries[] = {reinterpret_cast<void*>(funcs.newp),      reinterpret_cast<void*>(funcs.destroy),
                             reinterpret_cast<void*>(funcs.setwindow), reinterpret_cast<void*>(funcs.newstream),
                             reinterpret_cast<void*>(funcs.destroystream), reinterpret_cast<void*>(funcs.asfile),
                             reinterpret_cast<void*>(funcs.writeready), reinterpret_cast<void*>(funcs.write),
                             reinterpret_cast<void*>(funcs.print),     reinterpret_cast<void*>(funcs.event),
                             reinterpret_cast<void*>(funcs.urlnotify), reinterpret_cast<void*>(funcs.getvalue),
                             reinterpret_cast<void*>(funcs.setvalue)};
    for (const void* entry : entries)
        EXPECT_NE(nullptr, entry);
    // The table's getvalue entry is the exported NPP_GetValue itself, not some other function.
    EXPECT_EQ(funcs.getvalue, reinterpret_cast<NPP_GetValueProcPtr>(browser.symbol("NPP_GetValue")));
}

TEST_F(EntryTest, ExportsOnlyTheEntryPointsAndPluginFunctions)
{
    // The entry points and plug-in functions must be found by browser.symbol, while the internal
    // helpers and globals listed next must not be.
    for (const char* name : {"NP_GetEntryPoints", "NP_Initialize", "NP_Shutdown", "NP_GetMIMEDescription",
                             "NP_GetValue", "NPP_New", "NPP_GetValue", "NPP_Initialize", "NPP_Shutdown"})
        EXPECT_NE(nullptr, browser.symbol(name)) << name;
    for (const char* name : {"NPN_MemAlloc", "NPN_Version", "g_NpnFuncs", "gLog"})
        EXPECT_EQ(nullptr, browser.symbol(name)) << name;
    auto mime = reinterpret_cast<const char* (*)()>(browser.symbol("NP_GetMIMEDescription"));
    EXPECT_STREQ("", mime());
}

TEST_F(EntryTest, GetValueAnswersTheVariablesItKnows)
{
    NPP instance = browser.newInstance();
    auto& funcs = browser.plugin();
    const char* text = nullptr;
    EXPECT_EQ(0, funcs.getvalue(instance, NPPVpluginNameString, &text));
    EXPECT_STREQ("NPAPIDravelle", text);
    text = nullptr;
    EXPECT_EQ(0, funcs.getvalue(instance, NPPVpluginDescriptionString, &text));
    ASSERT_NE(nullptr, text);
    EXPECT_NE(0u, std::strlen(text));
    NPBool xembed = false;
    EXPECT_EQ(0, funcs.getvalue(instance, NPPVpluginNeedsXEmbed, &xembed));
    EXPECT_TRUE(xembed);
    void* unused = nullptr;
    // A variable it does not answer, a null instance and a zero-initialised NPP_t with no plug-in
    // data each give error 1.
    EXPECT_EQ(1, funcs.getvalue(instance, static_cast<NPPVariable>(3), &unused));
    EXPECT_EQ(1, funcs.getvalue(nullptr, NPPVpluginNameString, &unused));
    NPP_t bare{};
    EXPECT_EQ(1, funcs.getvalue(&bare, NPPVpluginNameString, &unused));
    // NP_GetValue answers the name string the same way as NPP_GetValue.
    auto npGetValue = reinterpret_cast<NPError (*)(void*, NPPVariable, void*)>(browser.symbol("NP_GetValue"));
    text = nullptr;
    EXPECT_EQ(0, npGetValue(instance, NPPVpluginNameString, &text));
    EXPECT_STREQ("NPAPIDravelle", text);
}

TEST_F(EntryTest, ScriptableObjectIsOnePerInstanceWithAReferencePerQuery)
{
    NPP instance = browser.newInstance();
    NPObject* first = nullptr;
    NPObject* second = nullptr;
    ASSERT_EQ(0, browser.plugin().getvalue(instance, NPPVpluginScriptableNPObject, &first));
    ASSERT_EQ(0, browser.plugin().getvalue(instance, NPPVpluginScriptableNPObject, &second));
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, second);
    // Count 3 traced: the plug-in keeps one reference, and each of the two queries adds one while
    // returning the same object.
    EXPECT_EQ(3u, browser.referenceCount(first)); // the plug-in's own and one per query

    NPObject* other = nullptr;
    NPP instance2 = browser.newInstance();
    ASSERT_EQ(0, browser.plugin().getvalue(instance2, NPPVpluginScriptableNPObject, &other));
    EXPECT_NE(first, other);

    // The object outlives the instance while the page holds it.
    browser.destroyInstance(instance);
    // Ending the instance drops only the plug-in's own reference, which leaves the two the page
    // took.
    EXPECT_EQ(2u, browser.referenceCount(first));
    browser.release(first);
    browser.release(second);
    EXPECT_FALSE(browser.alive(first));
    browser.release(other);
    browser.destroyInstance(instance2);
    // With every reference released and both instances ended, the browser sees no allocated block
    // left.
    EXPECT_EQ(0u, browser.liveBlocks());
}

TEST_F(EntryTest, StreamsAndEventsAreAcceptedAndDropped)
{
    NPP instance = browser.newInstance();
    auto& funcs = browser.plugin();
    char data[1000] = {};
    // Streams are taken without being used: write reports all 1000 bytes consumed, and writeready
    // offers a large fixed amount.
    EXPECT_EQ(0x0FFFFFFF, funcs.writeready(instance, nullptr));
    EXPECT_EQ(1000, funcs.write(instance, nullptr, 0, 1000, data));
    EXPECT_EQ(0, funcs.event(instance, nullptr));
    EXPECT_EQ(0, funcs.newstream(instance, nullptr, nullptr, false, nullptr));
    EXPECT_EQ(0, funcs.destroystream(instance, nullptr, 0));
    EXPECT_EQ(0, funcs.setvalue(instance, NPNVWindowNPObject, nullptr));
    NPWindow window{};
    EXPECT_EQ(0, funcs.setwindow(instance, &window)); // before and after the object exists
    NPObject* service = nullptr;
    funcs.getvalue(instance, NPPVpluginScriptableNPObject, &service);
    EXPECT_EQ(0, funcs.setwindow(instance, &window));
    browser.release(service);
}

} // namespace
