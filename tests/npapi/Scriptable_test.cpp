// What methods of the plug-in's objects throw becomes the page's exception.

#include "Browser.h"
#include "ScriptableClass.h"
#include "lib_exception.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

namespace {

// An object with one method "run" that does what the test sets.
class Thrower : public ScriptableClass
{
public:
    // Only the name run is a method. For kInvoke the set action runs before 1 is written, so a
    // throwing action leaves the result untouched. Any other kind just confirms the name.
    explicit Thrower(NPP instance) : ScriptableClass(instance) {}
    static NPObject* AllocateScriptablePluginObject(NPP instance, NPClass* c)
    {
        return allocateScriptable<Thrower>(instance, c);
    }
    bool methodsProc(int kind, NPIdentifier name, const NPVariant*, uint32_t, NPVariant* result) override
    {
        if (name != NPN_GetStringIdentifier("run"))
            return false;
        if (kind == kInvoke) {
            action();
            result->type = NPVariantType_Int32;
            result->value.intValue = 1;
        }
        return true;
    }
    // Static, so each case can swap in its behaviour without making a new object.
    static std::function<void()> action;
};
std::function<void()> Thrower::action;

class ScriptableTest : public ::testing::Test
{
protected:
    void SetUp() override { browser.start(NP_GetEntryPoints, NP_Initialize); }

    Browser browser;
    // The class record built from Thrower, which createobject receives in the test.
    NPClass record = makeScriptableClass<Thrower>();
};

TEST_F(ScriptableTest, ThrownErrorsBecomePageExceptions)
{
    // line is what the failed call prints on stdout. An empty lib_exception still prints its line
    // but sets no page exception.
    struct Case
    {
        const char* what;
        std::function<void()> action;
        const char* exception; // null: none set
        const char* line;
    } cases[] = {
        {"out of memory", [] { throw std::bad_alloc(); }, "Out of memory", "Out of memory\n"},
        {"invalid arguments", [] { throw invalid_args(); }, "Invalid arguments", "lib_exception\n"},
        {"conversion", [] { throw conversion_error("Invalid arguments"); }, "Invalid arguments", "lib_exception\n"},
        {"no text", [] { throw lib_exception(""); }, nullptr, "lib_exception\n"},
        {"anything else", [] { throw std::runtime_error("x"); }, "Unknown error", "Unknown error\n"},
        {"int", [] { throw 5; }, "Unknown error", "Unknown error\n"},
    };
    NPObject* object = browser.table().createobject(nullptr, &record);
    for (const Case& c : cases) {
        Thrower::action = c.action;
        browser.exceptions.clear();
        // Starts at 9, so the check below shows that a failed call leaves the result void.
        Val result = Val::integer(9);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(browser.invoke(object, "run", {}, &result)) << c.what;
        EXPECT_EQ(c.line, testing::internal::GetCapturedStdout()) << c.what;
        EXPECT_EQ(Val(), result) << c.what;
        if (c.exception)
            EXPECT_EQ(std::vector<std::string>{c.exception}, browser.exceptions) << c.what;
        else
            EXPECT_TRUE(browser.exceptions.empty()) << c.what;
    }
    // With a harmless action the same object answers 1, and an unknown name is no method.
    Thrower::action = [] {};
    Val result;
    EXPECT_TRUE(browser.invoke(object, "run", {}, &result));
    EXPECT_EQ(Val::integer(1), result);
    EXPECT_FALSE(browser.hasMethod(object, "walk"));
    browser.release(object);
    // Releasing the test's only reference deallocates the object.
    EXPECT_FALSE(browser.alive(object));
}

} // namespace
