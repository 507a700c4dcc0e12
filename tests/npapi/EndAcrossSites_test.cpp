// Two sites of one component, A and P. The page calls a method of P, which makes A's object call
// the page (a confirmation) on the page's thread, and the page's answer ends A, both sites or the
// whole instance. Whatever the component does at its end (its objects destroyed, kept for want of
// DestroyObject, or kept because DestroyObject throws): the page's call returns, each object
// ends once, after the call has returned and never inside a call of its own, and a site whose
// end was asked answers as ended at once.

#include "PageFixture.h"
#include "support/SiteEndings.h"
#include "support/Watchdog.h"

#include <cstdlib>
#include <functional>
#include <string>
#include <tuple>

namespace {

class EndAcrossSites;
using Component = siteendings::Component;
using Ending = siteendings::Ending<EndAcrossSites>;

// The library that plays a component's way of ending.
const char* libraryOf(const Component& component)
{
    return component.hasDestroy ? FAKE_COMPONENT_PATH : FAKE_NODESTROY_PATH;
}

class EndAcrossSites : public PageFixture, public ::testing::WithParamInterface<std::tuple<Ending, Component>>
{
public:
    static std::vector<Ending> endings()
    {
        std::vector<Ending> endings = siteendings::doneEndings<EndAcrossSites>();
        endings.insert(endings.end(), {
            {"InstanceEnd",
             [](EndAcrossSites& t) {
                 t.browser.destroyInstance(t.instance);
                 t.instance = nullptr;
                 t.expectAnsweredAsEnded(t.a);
             },
             false, 2},
            // The page lets go of every object, P's too, and the instance ends.
            {"InstanceEndWithNothingHeld", [](EndAcrossSites& t) { t.closePage(); }, false, 2},
        });
        return endings;
    }

    // The page's done, and the site answers as ended from then on.
    void done(NPObject* site)
    {
        EXPECT_EQ("", call(site, "done", {}));
        expectAnsweredAsEnded(site);
    }

    void expectAnsweredAsEnded(NPObject* site)
    {
        EXPECT_EQ("Method not found", callExt(site, "None", {}));
        EXPECT_EQ("Property not found", call(site, "getPropertyValue", {Val::text("ReadWrite")}));
        EXPECT_EQ("Property not found", call(site, "setPropertyValue", {Val::text("ReadWrite"), Val::integer(42)}));
        // Seen: the call around these is to leave without one.
        browser.exceptions.clear();
    }

    NPObject* a = nullptr;
    NPObject* p = nullptr;

protected:
    static const Ending& ending() { return std::get<0>(GetParam()); }
    static const Component& component() { return std::get<1>(GetParam()); }

    void SetUp() override
    {
        PageFixture::SetUp();
        // Kept by an earlier test in this process.
        keptBefore = macos_standin::loadedBundles();
        folder.add("Fake.bundle", libraryOf(component()));
        if (component().destroyThrows)
            setenv("FAKE_FAIL", "Destroy", 1);
        // The first site is the one made while loading, so A's object is made before P's.
        a = site();
        p = site();
    }

    int keptBefore = 0;
};

TEST_P(EndAcrossSites, EachObjectEndsOnceTheCallHasReturned)
{
    int asked = 0;
    int doneInside = -1;
    callback->methods["queryBox"] = [this, &asked, &doneInside](const std::vector<Val>&) {
        if (asked++ == 0) {
            ending().inAnswer(*this);
            doneInside = journalCount("Done");
        }
        return Val::boolean(true);
    };
    Val result;
    std::string refused;
    {
        const Watchdog watchdog("P's call");
        refused = callExt(p, "Connection", {Val::text("Previous"), Val::text("Confirm"), Val::boolean(ending().outerFails)},
                          &result);
    }
    EXPECT_EQ(ending().outerFails ? "Error calling method" : "", refused);
    EXPECT_EQ(1, asked);
    EXPECT_EQ(0, doneInside) << "an object ended inside the call";
    EXPECT_EQ(0, journalCount("Destroyed inside its own call"));
    EXPECT_EQ(ending().ended, journalCount("Done"));
    EXPECT_EQ(component().hasDestroy ? ending().ended : 0, journalCount("DestroyObject"));

    // Whatever is left ends with the page, each object once.
    closePage();
    EXPECT_FALSE(browser.alive(a));
    EXPECT_FALSE(browser.alive(p));
    EXPECT_EQ(2, journalCount("GetClassObject Fake"));
    EXPECT_EQ(2, journalCount("Done"));
    EXPECT_EQ(component().hasDestroy ? 2 : 0, journalCount("DestroyObject"));
    EXPECT_EQ(0, journalCount("Destroyed inside its own call"));
    const bool destroyed = component().hasDestroy && !component().destroyThrows;
    EXPECT_EQ(keptBefore + (destroyed ? 0 : 2), macos_standin::loadedBundles()) << "the component's code went, or stayed";
}

INSTANTIATE_TEST_SUITE_P(PageEndings, EndAcrossSites,
                         ::testing::Combine(::testing::ValuesIn(EndAcrossSites::endings()),
                                            ::testing::ValuesIn(siteendings::components())),
                         siteendings::caseName<EndAcrossSites>);

} // namespace
