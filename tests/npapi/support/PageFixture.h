#pragma once
// A page with the plug-in loaded through dlopen, its service initialised with a recording
// callback object, and a bundle folder the test fills with components.

#include "Browser.h"
#include "BundleFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

class PageFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_journal = folder.path("journal").string();
        setenv("FAKE_JOURNAL", m_journal.c_str(), 1);
        browser.load(KESTRUNE_NPAPI_PATH);
        callback = browser.makeCallbackObject();
        openPage();
    }
    void TearDown() override
    {
        closePage();
        browser.release(callback);
        EXPECT_EQ(0u, browser.liveBlocks());
        for (const char* name : {"FAKE_JOURNAL", "FAKE_INFO", "FAKE_CAPS", "FAKE_FAIL", "FAKE_CLASSES", "FAKE_METHODS",
                                 "FAKE_PROPS", "FAKE_REFUSE", "FAKE_DONE_CALLS"})
            unsetenv(name);
    }

    // A new instance whose service is initialised with the callback object.
    void openPage()
    {
        instance = browser.newInstance();
        ASSERT_EQ(0, browser.plugin().getvalue(instance, NPPVpluginScriptableNPObject, &service));
        ASSERT_TRUE(browser.invoke(service, "init", {Val::object(callback)}));
    }

    // The page lets go of everything it got from the plug-in, and the instance ends (unless it
    // has ended already).
    void closePage()
    {
        for (NPObject* o : m_held)
            browser.release(o);
        m_held.clear();
        if (service)
            browser.release(service);
        service = nullptr;
        if (instance)
            browser.destroyInstance(instance);
        instance = nullptr;
        browser.pump();
    }

    // The page's call; the exception the page saw, or "" when it succeeded.
    std::string call(NPObject* object, const std::string& method, const std::vector<Val>& args, Val* result = nullptr)
    {
        browser.exceptions.clear();
        Val answer;
        const bool ok = browser.invoke(object, method, args, &answer);
        if (answer.type == NPVariantType_Object)
            m_held.push_back(answer.o);
        if (result)
            *result = answer;
        EXPECT_EQ(ok, browser.exceptions.empty()) << method;
        return ok ? std::string() : browser.exceptions.empty() ? std::string("?") : browser.exceptions.back();
    }

    // Loads "AddIn" and creates a site of the class.
    NPObject* site(const std::string& fullName = "AddIn.Fake")
    {
        EXPECT_EQ("", call(service, "loadAddIn", {Val::text("AddIn"), Val::text("ignored")}));
        Val answer;
        EXPECT_EQ("", call(service, "createInstance", {Val::text(fullName)}, &answer));
        return answer.o;
    }

    // callExt with a parameter array and a fresh output array; the elements the plug-in wrote
    // into the output array.
    std::string callExt(NPObject* site, const std::string& method, const std::vector<Val>& params,
                        Val* result = nullptr, std::vector<Val>* out = nullptr)
    {
        PageObject* input = browser.makeArray(params);
        PageObject* output = browser.makeObject();
        const std::string refused =
            call(site, "callExt", {Val::text(method), Val::object(input), Val::object(output)}, result);
        if (out)
            *out = elements(output);
        browser.release(input);
        browser.release(output);
        return refused;
    }

    static std::vector<Val> elements(PageObject* array)
    {
        std::vector<Val> found;
        for (auto it = array->properties.find("0"); it != array->properties.end();
             it = array->properties.find(std::to_string(found.size())))
            found.push_back(it->second);
        return found;
    }

    std::vector<std::string> journal() const
    {
        std::vector<std::string> lines;
        std::ifstream in(m_journal);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    int journalCount(const std::string& line) const
    {
        const std::vector<std::string> lines = journal();
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }

    // The callback object's calls of one method, in order.
    std::vector<PageObject::Call> callbacks(const std::string& method)
    {
        std::vector<PageObject::Call> found;
        std::lock_guard<std::mutex> lock(callback->mutex);
        for (const PageObject::Call& c : callback->calls)
            if (c.method == method)
                found.push_back(c);
        return found;
    }

    // The plug-in's bundle: a private one, or the built one where the build makes it.
    BundleFolder folder{KESTRUNE_NPAPI_BUNDLE};
    Browser browser;
    NPP instance = nullptr;
    NPObject* service = nullptr;
    PageObject* callback = nullptr;

private:
    std::string m_journal;
    std::vector<NPObject*> m_held;
};
