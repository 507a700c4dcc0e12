/*
 * Checks how PVKObjectManager ties the translation table and the device closer to the objects it
 * creates. The table is loaded only by a creation that finds it empty, and destroying the last
 * registered object runs the installed closer and clears the table. TestComponent counts fully
 * built instances in g_alive and can be made to throw while being constructed; countingCloser
 * counts calls and can be made to throw. The fixture installs the closer and resets the flags and
 * the table before each test, so every test starts with an empty table.
 */
#include "PLocale.h"
#include "PTimer.h"
#include "PTranslation.h"
#include "PVKObjectManager.h"
#include "PlatformNativeBaseKDQ.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// The counters and flags are atomic because ConcurrentCreationAndDestruction reaches them from
// four threads at once.
std::atomic<int> g_alive{0};
std::atomic<bool> g_failConstruction{false};
std::atomic<int> g_closes{0};
std::atomic<bool> g_closeThrows{false};

// Shaped like the component class: the driver base first, then a part of its own.
class TestComponent : public PlatformNativeBaseKDQ
{
public:
    TestComponent() : PlatformNativeBaseKDQ(PString("10.6.2.1"), PString("InputDevice"), 4003), m_own(std::make_unique<int>(1))
    {
        // The throw comes before ++g_alive, so g_alive counts only objects whose constructor
        // finished.
        if (g_failConstruction)
            throw std::runtime_error("construction failed");
        ++g_alive;
    }
    ~TestComponent() override
    {
        --g_alive;
    }
    // Does nothing, so any change of the default locale seen in these tests comes from the manager
    // and not from the object.
    void ADDIN_API SetLocale(const WCHAR_T*) override {}

private:
    // Owned memory that is freed only if destruction through IComponentBase* reaches this class's
    // destructor, which g_alive shows as well.
    std::unique_ptr<int> m_own;
};

// Stands in for DeviceManager::close.
void countingCloser()
{
    ++g_closes;
    if (g_closeThrows)
        throw std::runtime_error("close failed");
}

class ObjectManager : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PVKObjectManager::setDevicesCloser(&countingCloser);
        // Creation loads the table only when it is empty, so a table left filled would make the
        // load checks meaningless.
        getTranslation()->clear();
        g_closes = 0;
        g_failConstruction = false;
        g_closeThrows = false;
    }
    void TearDown() override
    {
        getTranslation()->clear();
        // Removes the closer so code running after the fixture never calls countingCloser.
        PVKObjectManager::setDevicesCloser(nullptr);
    }

    static PString help(PLocale::LocaleID locale = PLocale::English)
    {
        return getTranslation()->tr(PString("SID_EXC_UIEL_HELP"), PString("<none>"), locale);
    }
};

TEST_F(ObjectManager, TableLoadedOnceAndClearedWithTheLastObject)
{
    IComponentBase* first = PVKObjectManager::create<TestComponent>();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(g_alive, 1);
    // The table was empty, so the first creation loaded it.
    EXPECT_EQ(help().toStdString(), "Help");
    EXPECT_EQ(help(PLocale::Russian).toStdString(), "Справка");
    EXPECT_EQ(first->GetInfo(), 4003);

    // a reload would overwrite this
    getTranslation()->setTr(PString("SID_EXC_UIEL_HELP"), PLocale::English, PString("marker"));
    IComponentBase* second = PVKObjectManager::create<TestComponent>();
    EXPECT_EQ(g_alive, 2);
    // The marker survives, so the second creation did not reload a filled table.
    EXPECT_EQ(help().toStdString(), "marker");

    PVKObjectManager::destroy(first);
    EXPECT_EQ(g_alive, 1);
    // One object is still registered, so there is no close and the table stays.
    EXPECT_EQ(g_closes, 0);
    EXPECT_FALSE(getTranslation()->isEmpty());

    PVKObjectManager::destroy(second);
    EXPECT_EQ(g_alive, 0);
    // Destroying the last object runs the closer once and clears the table.
    EXPECT_EQ(g_closes, 1);
    EXPECT_TRUE(getTranslation()->isEmpty());

    // the next creation loads the table again
    IComponentBase* third = PVKObjectManager::create<TestComponent>();
    EXPECT_EQ(help().toStdString(), "Help");
    PVKObjectManager::destroy(third);
    EXPECT_EQ(g_closes, 2);
}

TEST_F(ObjectManager, FilledTableIsNotReloaded)
{
    getTranslation()->setTr(PString("OWN"), PLocale::English, PString("own"));
    IComponentBase* object = PVKObjectManager::create<TestComponent>();
    // A filled table is left alone, so the help key never appears and the single own entry is all
    // there is.
    EXPECT_EQ(help().toStdString(), "<none>");
    EXPECT_EQ(getTranslation()->getSIDs(PLocale::English).size(), 1u);
    PVKObjectManager::destroy(object);
    // The last destroy clears the table even though the manager did not load it.
    EXPECT_TRUE(getTranslation()->isEmpty());
}

TEST_F(ObjectManager, DestroyingTwiceOrUnregisteredPointers)
{
    IComponentBase* a = PVKObjectManager::create<TestComponent>();
    IComponentBase* b = PVKObjectManager::create<TestComponent>();

    TestComponent stranger; // never registered: must not be deleted
    PVKObjectManager::destroy(&stranger);
    PVKObjectManager::destroy(nullptr);
    // Neither call deletes or closes anything; g_alive counts a, b and stranger.
    EXPECT_EQ(g_alive, 3);
    EXPECT_EQ(g_closes, 0);
    EXPECT_FALSE(getTranslation()->isEmpty());

    PVKObjectManager::destroy(a);
    PVKObjectManager::destroy(a); // no entry any more: nothing deleted while b lives
    EXPECT_EQ(g_alive, 2);
    EXPECT_EQ(g_closes, 0);

    PVKObjectManager::destroy(b);
    // The remaining one is stranger, which is destroyed at the end of the scope.
    EXPECT_EQ(g_alive, 1);
    EXPECT_EQ(g_closes, 1);
    // with no object alive every destroy closes the (no longer open) devices again
    PVKObjectManager::destroy(b);
    EXPECT_EQ(g_closes, 2);
    EXPECT_TRUE(getTranslation()->isEmpty());
}

TEST_F(ObjectManager, ThrowingConstructorLeavesTheRegistryUnchanged)
{
    IComponentBase* live = PVKObjectManager::create<TestComponent>();
    g_failConstruction = true;
    // The exception from the constructor reaches the caller of create.
    EXPECT_THROW(PVKObjectManager::create<TestComponent>(), std::runtime_error);
    g_failConstruction = false;
    EXPECT_EQ(g_alive, 1);

    // the one registered object is still the last one
    PVKObjectManager::destroy(live);
    // One close shows that live was still the only registered object.
    EXPECT_EQ(g_closes, 1);
    EXPECT_TRUE(getTranslation()->isEmpty());

    // with no object alive, a failed creation registers nothing either
    g_failConstruction = true;
    EXPECT_THROW(PVKObjectManager::create<TestComponent>(), std::runtime_error);
    g_failConstruction = false;
    IComponentBase* next = PVKObjectManager::create<TestComponent>();
    PVKObjectManager::destroy(next);
    // The failed creation registered nothing, so only the destroy of next closed the devices.
    EXPECT_EQ(g_closes, 2);
    EXPECT_EQ(g_alive, 0);
}

TEST_F(ObjectManager, FailingDeviceCloseStillEmptiesTheTableAndReachesTheCaller)
{
    IComponentBase* object = PVKObjectManager::create<TestComponent>();
    g_closeThrows = true;
    // The closer throws after the object has been deleted and the table cleared, and the exception
    // reaches the caller of destroy.
    EXPECT_THROW(PVKObjectManager::destroy(object), std::runtime_error);
    g_closeThrows = false;
    EXPECT_EQ(g_alive, 0);
    EXPECT_TRUE(getTranslation()->isEmpty());
    // the manager's mutex was released
    PVKObjectManager::destroy(PVKObjectManager::create<TestComponent>());
    // One close from the failed destroy and one from the new pair.
    EXPECT_EQ(g_closes, 2);
}

TEST_F(ObjectManager, LocaleSurvivesTheLastObject)
{
    const PLocale::LocaleID before = PLocale::getDefaultLocaleId();
    PLocale::setDefaultLocaleId(PLocale::Russian);
    PVKObjectManager::destroy(PVKObjectManager::create<TestComponent>());
    EXPECT_EQ(PLocale::getDefaultLocaleId(), PLocale::Russian);
    // Restored so later tests see the original default locale.
    PLocale::setDefaultLocaleId(before);
}

TEST_F(ObjectManager, PendingTimerShotsDoNotOutliveTheLastObject)
{
    std::atomic<bool> fired{false};
    IComponentBase* object = PVKObjectManager::create<TestComponent>();
    // A single shot due in 300 ms; the 600 ms wait below is twice that, so a shot that had not
    // been cancelled would have fired.
    PTimer::shot([&fired] { fired = true; }, 300, 1, 0);
    PVKObjectManager::destroy(object);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_FALSE(fired);
}

TEST_F(ObjectManager, ConcurrentCreationAndDestruction)
{
    // keeper holds the count above zero, so no destroy inside the threads is the last one and
    // nothing clears the table.
    IComponentBase* keeper = PVKObjectManager::create<TestComponent>();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 50; ++i) {
                IComponentBase* o = PVKObjectManager::create<TestComponent>();
                // The table loaded for keeper stays filled during the loops, so the key is found
                // and the default "?" never comes back.
                EXPECT_EQ(tr(PString("SID_EXC_UIEL_CLOSE"), PString("?")).toStdString() != "?", true);
                PVKObjectManager::destroy(o);
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(g_alive, 1);
    EXPECT_EQ(g_closes, 0); // the keeper was alive throughout
    PVKObjectManager::destroy(keeper);
    EXPECT_EQ(g_closes, 1);
}

} // namespace
