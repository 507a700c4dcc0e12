/*
 * Tests that each PObject is listed with PObjectManager from the start of its construction to the
 * end of its destruction. The key is a guid equal to the object's own address, so isValid and
 * getObject answer only for live, registered objects. Frame, a subclass with a nonzero type,
 * records isValid from inside its constructor and destructor to show that registration covers the
 * derived part's whole lifetime. Other tests check null and foreign pointers, manual unregister
 * and re-register without duplicate entries, and objects created and destroyed on four threads at
 * once.
 */
#include "PObject.h"
#include "PObjectManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

// Checks its own registration while the derived part is built and torn down.
class Frame : public PObject {
public:
    // Member initializers run after the PObject base constructor, so this captures whether the
    // object is already registered while the derived part is still being built.
    Frame() : PObject(4097), validWhileBuilding(PObjectManager::isValid(this)) {}
    // The destructor writes through a pointer because the Frame is gone by the time a test could
    // read a member; unless a test redirects it, the write lands in the private sink.
    ~Frame() override { *validWhileDestroying = PObjectManager::isValid(this); }

    bool validWhileBuilding;
    bool* validWhileDestroying = &sink;

private:
    bool sink = false;
};

} // namespace

TEST(PObject, RegisteredForItsLifetimeOnly)
{
    auto object = std::make_unique<PObject>();
    PObject* const raw = object.get();
    std::uintptr_t const guid = raw->guid();
    // The guid is the object's address as an integer, which is what lets getObject map it back to
    // the pointer.
    EXPECT_EQ(guid, reinterpret_cast<std::uintptr_t>(raw));
    EXPECT_TRUE(PObjectManager::isValid(raw));
    EXPECT_EQ(PObjectManager::getObject(guid), raw);
    object.reset();
    EXPECT_FALSE(PObjectManager::isValid(raw));
    EXPECT_EQ(PObjectManager::getObject(guid), nullptr);
}

TEST(PObject, NullAndUnknownPointersAreNeverValid)
{
    EXPECT_FALSE(PObjectManager::isValid(nullptr));
    // Null is accepted by both calls without effect on the later lookup of guid 0.
    PObjectManager::registerObject(nullptr);
    PObjectManager::unregisterObject(nullptr);
    EXPECT_EQ(PObjectManager::getObject(0), nullptr);
    int notAnObject = 0;
    EXPECT_FALSE(PObjectManager::isValid(reinterpret_cast<PObject*>(&notAnObject)));
}

TEST(PObject, TypeAndName)
{
    PObject plain;
    EXPECT_EQ(plain.type(), 0);
    EXPECT_EQ(plain.name().size(), 0u);
    Frame frame;
    PObject const& base = frame;
    EXPECT_EQ(base.type(), 4097);
    frame.setName(PString("scanner test"));
    EXPECT_EQ(frame.name(), PString("scanner test"));
}

TEST(PObject, ValidWhileDerivedPartIsBuiltOrDestroyed)
{
    bool validWhileDestroying = false;
    {
        Frame frame;
        EXPECT_TRUE(frame.validWhileBuilding);
        frame.validWhileDestroying = &validWhileDestroying;
    }
    EXPECT_TRUE(validWhileDestroying);
}

TEST(PObject, ManualUnregisterAndReRegister)
{
    PObject object;
    PObjectManager::unregisterObject(&object);
    EXPECT_FALSE(PObjectManager::isValid(&object));
    PObjectManager::registerObject(&object);
    PObjectManager::registerObject(&object);
    EXPECT_TRUE(PObjectManager::isValid(&object));
    // Registering twice made no second entry: one unregistration removes the object.
    PObjectManager::unregisterObject(&object);
    EXPECT_FALSE(PObjectManager::isValid(&object));
    EXPECT_EQ(PObjectManager::getObject(object.guid()), nullptr);
}

TEST(PObject, ObjectsComeAndGoOnManyThreads)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 500; ++i) {
                PObject object(i);
                // Live objects on different threads have distinct addresses, so each lookup must
                // find exactly this object while other threads register and unregister their own.
                ASSERT_TRUE(PObjectManager::isValid(&object));
                ASSERT_EQ(PObjectManager::getObject(object.guid()), &object);
            }
        });
    for (auto& t : threads)
        t.join();
}
