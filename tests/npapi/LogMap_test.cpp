// The plug-in's log writer and map object.

#include "Browser.h"
#include "Log.h"
#include "Map.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace {

// The log's path is "~/pluginLog.txt" taken literally: a folder named "~" in the working
// directory. The test works in a temporary directory of its own.
class LogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp fills in the XXXXXX part in place, so the pattern has to be a writable array and
        // not a string literal.
        char pattern[] = "/tmp/kestrune-npapi-log-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        dir = pattern;
        // The old working directory is kept so that TearDown can go back to it before it deletes
        // the temporary one.
        char cwd[4096];
        ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
        previous = cwd;
        ASSERT_EQ(0, chdir(dir.c_str()));
    }
    void TearDown() override
    {
        // The log is closed before the folder is removed, so no open file is left in a deleted
        // directory.
        log.CloseLog();
        EXPECT_EQ(0, chdir(previous.c_str()));
        std::string command = "rm -rf '" + dir + "'";
        EXPECT_EQ(0, std::system(command.c_str()));
    }
    std::string contents()
    {
        std::ifstream in(dir + "/~/pluginLog.txt");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    Log log;
    std::string dir;
    std::string previous;
};

TEST_F(LogTest, WritesNothingUntilOpened)
{
    EXPECT_FALSE(log.WriteLog("tag", "text"));
    EXPECT_FALSE(log.WriteLog("tag", 5));
    EXPECT_TRUE(log.WriteLog("tag", std::u16string(u"text")));
    // The fresh temporary directory has no "~" folder, so the open fails even though a name is
    // given.
    EXPECT_FALSE(log.OpenLog("ignored")) << "no folder named ~ here";
    EXPECT_TRUE(log.CloseLog());
}

TEST_F(LogTest, AppendsTaggedLinesToTheLiteralPath)
{
    // Once the "~" folder exists, OpenLog can create or open the file in it. The "before" line
    // written first shows that opening appends and does not truncate.
    ASSERT_EQ(0, mkdir("~", 0700));
    {
        std::ofstream("~/pluginLog.txt") << "before\n";
    }
    ASSERT_TRUE(log.OpenLog(nullptr));
    EXPECT_FALSE(log.OpenLog(nullptr)) << "a second open is refused";
    EXPECT_TRUE(log.WriteLog("a", "one"));
    EXPECT_TRUE(log.WriteLog("b", -42));
    EXPECT_TRUE(log.WriteLog("c", std::u16string(u"Штрих")));
    // Each write becomes one line: the tag in brackets, a space, the text, then a newline. The
    // UTF-16 text comes out as UTF-8.
    EXPECT_EQ("before\n[a] one\n[b] -42\n[c] Штрих\n", contents());

    const std::string longText(5000, 'x');
    EXPECT_TRUE(log.WriteLog("long", longText.c_str()));
    const std::string all = contents();
    const std::string last = all.substr(all.find("[long]"));
    EXPECT_EQ(2047u, last.size()) << "a line is cut at the buffer's size";
    EXPECT_TRUE(log.CloseLog());
    EXPECT_FALSE(log.WriteLog("a", "closed"));
}

class MapTest : public ::testing::Test
{
protected:
    // Starting the browser with the plug-in's entry points gives Map the browser's functions it
    // needs for allocation and variants.
    void SetUp() override { browser.start(NP_GetEntryPoints, NP_Initialize); }
    // Every block allocated through the browser must be freed by the end, so a leaked copy from
    // Map fails the test.
    void TearDown() override { EXPECT_EQ(0u, browser.liveBlocks()); }

    Browser browser;
};

TEST_F(MapTest, HoldsTextAndValueAsOwnedCopies)
{
    // The class is built once and keeps only the hooks the test uses. Value-initialisation leaves
    // every other hook null.
    static NPClass mapClass = [] {
        NPClass c{};
        c.structVersion = NP_CLASS_STRUCT_VERSION;
        c.allocate = Map::AllocateScriptablePluginObject;
        c.deallocate = ScriptableObjectBase::_Deallocate;
        c.hasMethod = ScriptableObjectBase::_HasMethod;
        c.hasProperty = ScriptableObjectBase::_HasProperty;
        c.getProperty = ScriptableObjectBase::_GetProperty;
        c.setProperty = ScriptableObjectBase::_SetProperty;
        return c;
    }();
    NPObject* map = browser.table().createobject(nullptr, &mapClass);
    EXPECT_TRUE(browser.hasProperty(map, "text"));
    EXPECT_TRUE(browser.hasProperty(map, "value"));
    EXPECT_FALSE(browser.hasProperty(map, "other"));
    EXPECT_FALSE(browser.hasMethod(map, "text"));
    Val got;
    EXPECT_TRUE(browser.getProperty(map, "text", &got));
    EXPECT_EQ(Val(), got) << "void at creation";

    EXPECT_TRUE(browser.setProperty(map, "text", Val::text("Штрихкод")));
    EXPECT_TRUE(browser.setProperty(map, "value", Val::integer(3)));
    EXPECT_FALSE(browser.setProperty(map, "other", Val::integer(3)));
    EXPECT_TRUE(browser.getProperty(map, "text", &got));
    EXPECT_EQ(Val::text("Штрихкод"), got);
    EXPECT_TRUE(browser.getProperty(map, "value", &got));
    EXPECT_EQ(Val::integer(3), got);

    // Getting the C++ object back lets the test call the getters directly and see the variants
    // they produce.
    auto* object = static_cast<Map*>(ScriptableObjectBase::fromNPObject(map));
    NPVariant out;
    out.type = NPVariantType_Void;
    object->get_text(out);
    NPVariant again;
    again.type = NPVariantType_Void;
    object->get_text(again);
    // Two reads giving different buffers means each read allocates a new copy. Releasing both is
    // then checked by TearDown's count.
    EXPECT_NE(out.value.stringValue.UTF8Characters, again.value.stringValue.UTF8Characters)
        << "each read is a copy of its own";
    browser.table().releasevariantvalue(&out);
    browser.table().releasevariantvalue(&again);
    // After init, the value is the given UTF-16 text, and it reads back as the UTF-8 text "v".
    object->init(CNPVariant(1), CNPVariant(u"v"));
    object->get_value(out);
    EXPECT_EQ(Val::text("v"), browser.fromNP(out));
    browser.table().releasevariantvalue(&out);
    browser.release(map);
}

} // namespace
