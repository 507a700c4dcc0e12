// The bridge's connection to the platform, its class cache, object registry, lock and library
// loading.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <thread>
#include <vector>

#include "BridgeFixture.h"
#include "pjnihelper_p.h"

// Exercises the bridge's life cycle against a test VM: connecting through a host interface, the
// class cache and its lookup count, the object registry and its ids, the exclusive lock, thread
// attachment and library loading through the loader class. Most tests use the ConnectedBridge
// fixture and reuse its connection to disconnect and connect again; tests without the fixture see
// the bridge disconnected. The lock is probed from other threads through LockTaker, because only a
// different thread can show whether the lock is held. JNI_OnLoad and JNI_OnUnload are declared so
// that one test can remove the VM and then restore it.
extern "C" jint JNI_OnLoad(JavaVM* vm, void* reserved);
extern "C" void JNI_OnUnload(JavaVM* vm, void* reserved);

namespace {

// A thread that takes the bridge's lock and releases it again; joined when the object goes,
// so the lock must be free by then.
class LockTaker
{
public:
    // The thread starts in the initializer list and blocks in exclusiveCallBegin until the lock is
    // free; m_done is taken from the promise before the thread exists because the members are
    // declared in that order.
    LockTaker()
        : m_done(m_taken.get_future()), m_thread([this] {
              PJNIHelper::exclusiveCallBegin();
              PJNIHelper::exclusiveCallEnd();
              m_taken.set_value();
          })
    {
    }
    // Joining blocks until the thread has taken and released the lock, so a test must end its own
    // hold before the object leaves scope.
    ~LockTaker() { m_thread.join(); }
    // A false answer only means the thread is still waiting for the lock after the given time.
    bool tookIt(std::chrono::milliseconds wait) { return m_done.wait_for(wait) == std::future_status::ready; }

private:
    std::promise<void> m_taken;
    std::future<void> m_done;
    // Declared last so that it starts only after the promise and the future exist.
    std::thread m_thread;
};

bool lockIsFree()
{
    // The temporary is destroyed at the end of the statement, which joins its thread, so after a
    // false answer this call still waits until the lock comes free.
    return LockTaker().tookIt(std::chrono::seconds(5));
}

// How long another thread is given to show that the lock is held; it is kept short because a
// timeout is the expected outcome.
const auto kHeld = std::chrono::milliseconds(100);

// The probe's name in UTF-16, the form that lookups() counts by.
const std::u16string kProbe16 = u"kestrune.test.BridgeProbe";

} // namespace

TEST(PJNIHelperConnect, NullConnectionAnswersFalse)
{
    EXPECT_FALSE(PJNIHelper::connect(nullptr));
    EXPECT_FALSE(PJNIHelper::isConnected());
}

TEST(PJNIHelperConnect, WithoutAndroidInterfaceStaysDisconnectedAndReleasesTheLock)
{
    TestConnection connection;
    connection.setInterface(eIAndroidHost, nullptr);
    EXPECT_FALSE(PJNIHelper::connect(&connection));
    EXPECT_FALSE(PJNIHelper::isConnected());
    // After a failed connect the lock must be free, and lockIsFree shows this from another thread.
    EXPECT_TRUE(lockIsFree());
    // Called anyway, so the next test starts disconnected whatever connect left behind.
    PJNIHelper::disconnect();
}

TEST(PJNIHelperConnect, WithoutActivityStaysDisconnected)
{
    TestAndroidHost host(jvm::env(), jvm::classLoader());
    host.setActivityAvailable(false);
    TestConnection connection;
    connection.setInterface(eIAndroidHost, &host);
    EXPECT_FALSE(PJNIHelper::connect(&connection));
    EXPECT_FALSE(PJNIHelper::isConnected());
    EXPECT_EQ(nullptr, PJNIHelper::getActivity());
    PJNIHelper::disconnect();
}

TEST(PJNIHelperConnect, BeforeConnectNoClassIsFound)
{
    const PJNIClass cls = PJNIHelper::getClass(PString(kProbe));
    EXPECT_FALSE(cls.isValid());
    // Before connect, getClass fails with code 2 and a not-initialized message instead of looking
    // the class up.
    EXPECT_EQ("2 PJNIHelper not properly initialized", describe(PJNIHelper::getLastError()));
    EXPECT_EQ(nullptr, PJNIHelper::createClassObj(PString(kProbe), kPeerConstructor, static_cast<jobject>(nullptr), jlong(0)));
    // createClassObj records its own method name in the error, replacing whatever getClass
    // recorded.
    EXPECT_EQ("createClassObj", PJNIHelper::getLastError().method().toStdString());
}

TEST_F(ConnectedBridge, SecondConnectKeepsTheFirstConnection)
{
    jobject activity = PJNIHelper::getActivity();
    ASSERT_NE(nullptr, activity);
    TestConnection other;
    other.setInterface(eIAndroidHost, nullptr);
    // A second connect answers true but is ignored: the Activity stays that of the first
    // connection, although the new one has no host interface at all.
    EXPECT_TRUE(PJNIHelper::connect(&other));
    EXPECT_EQ(activity, PJNIHelper::getActivity());
}

TEST_F(ConnectedBridge, ClassIsLookedUpThroughTheHostOnce)
{
    const PJNIClass first = PJNIHelper::getClass(PString(kProbe));
    const PJNIClass second = PJNIHelper::getClass(PString(kProbe));
    EXPECT_TRUE(first.isValid());
    EXPECT_TRUE(second.isValid());
    EXPECT_EQ(first.className(), second.className());
    EXPECT_EQ(first.getJClass(), second.getJClass());
    // The host is asked only once; the second getClass is served from the cache and gives the same
    // jclass.
    EXPECT_EQ(1, lookups(kProbe16));
    EXPECT_EQ(0, PJNIHelper::getLastError().code());
}

TEST_F(ConnectedBridge, UnknownClassIsReportedWithItsName)
{
    const PJNIClass cls = PJNIHelper::getClass(PString("com.brasq.Missing"));
    EXPECT_FALSE(cls.isValid());
    const PError error = PJNIHelper::getLastError();
    // The message carries the missing class name, while method and module tell where the error was
    // raised.
    EXPECT_EQ("2 class com.brasq.Missing not found", describe(error));
    EXPECT_EQ("getClass", error.method().toStdString());
    EXPECT_EQ("player/Android/pjnihelper", error.module().toStdString());
    // The host's failed lookup leaves nothing pending.
    EXPECT_FALSE(jvm::env()->ExceptionCheck());
}

TEST_F(ConnectedBridge, GetClassExAnswersAnInvalidHandleWithoutLookup)
{
    EXPECT_FALSE(PJNIHelper::getClassEx(PString(kProbe)).isValid());
    // Without an earlier getClass it answers an invalid handle and never asks the host.
    EXPECT_EQ(0, lookups(kProbe16));
}

TEST_F(ConnectedBridge, CreatedObjectsGetTheirOwnIdsAndLiveApart)
{
    jobject activity = PJNIHelper::getActivity();
    // The Activity and a number go to the constructor, and made() reports them back as text, which
    // ties each handle to its own Java object.
    PJNIClassObject* a = PJNIHelper::createClassObj(PString(kProbe), kPeerConstructor, activity, jlong(7));
    PJNIClassObject* b = PJNIHelper::createClassObj(PString(kProbe), kPeerConstructor, activity, jlong(8));
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_NE(a->getId(), b->getId());
    EXPECT_EQ("activity 7", a->callStringMethod(PString("made"), "()Ljava/lang/String;").toStdString());
    EXPECT_TRUE(PJNIHelper::destroyClassObj(a));
    // Destroying one object leaves the other registered and callable; each object gets its own id
    // even though both have the same class.
    EXPECT_TRUE(b->isValid());
    EXPECT_EQ("activity 8", b->callStringMethod(PString("made"), "()Ljava/lang/String;").toStdString());
    EXPECT_TRUE(PJNIHelper::destroyClassObj(b));
    // A null handle is refused with false.
    EXPECT_FALSE(PJNIHelper::destroyClassObj(nullptr));
}

TEST_F(ConnectedBridge, CreationFailures)
{
    struct Case {
        const char* name;
        const char* className;
        const char* signature;
        const char* error;
    };
    const Case cases[] = {
        // The error of createClassObj replaces that of getClass.
        {"unknown class", "com.brasq.Missing", kPeerConstructor, "2 class com.brasq.Missing not found"},
        {"no such constructor", kProbe, "(I)V", "2 method (I)V not fount"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nullptr, PJNIHelper::createClassObj(PString(c.className), c.signature, jint(1)));
        const PError error = PJNIHelper::getLastError();
        EXPECT_EQ(c.error, describe(error));
        EXPECT_EQ("createClassObj", error.method().toStdString());
        // In both cases the error is raised under createClassObj and no Java exception is left
        // pending.
        EXPECT_FALSE(jvm::env()->ExceptionCheck());
    }
}

TEST_F(ConnectedBridge, ThrowingConstructorGivesAnInvalidHandleAndNoError)
{
    jstring failure = jvm::string("scripted");
    PJNIClassObject* object = PJNIHelper::createClassObj(PString(kProbe), "(Ljava/lang/String;)V", failure);
    ASSERT_NE(nullptr, object);
    // The handle comes back non-null but invalid, with id 0; no error is recorded and no exception
    // is left pending.
    EXPECT_FALSE(object->isValid());
    EXPECT_EQ(0u, object->getId());
    EXPECT_EQ(0, PJNIHelper::getLastError().code());
    EXPECT_FALSE(jvm::env()->ExceptionCheck());
    // Such a handle must still be passed to destroyClassObj, which answers true for it.
    EXPECT_TRUE(PJNIHelper::destroyClassObj(object));
}

TEST_F(ConnectedBridge, DisconnectDropsEveryReference)
{
    PJNIClassObject* object =
        PJNIHelper::createClassObj(PString(kProbe), kPeerConstructor, PJNIHelper::getActivity(), jlong(1));
    ASSERT_NE(nullptr, object);
    JNIEnv* env = jvm::env();
    // A weak reference watches the Java object without keeping it alive, so the collection loop
    // below can show that disconnect dropped the registry's reference to it.
    jweak weak = env->NewWeakGlobalRef(object->getJObject());
    // An earlier error is set to show that disconnect clears it as well.
    PJNIHelper::setLastError(PError(5, PString("earlier")));

    EXPECT_TRUE(PJNIHelper::disconnect());
    EXPECT_FALSE(PJNIHelper::isConnected());
    EXPECT_EQ(nullptr, PJNIHelper::getActivity());
    EXPECT_EQ(0, PJNIHelper::getLastError().code());
    EXPECT_FALSE(object->isValid());
    EXPECT_FALSE(object->callBooleanMethod(PString("negate"), "(Z)Z", JNI_FALSE));
    // A call on a handle whose registry entry is gone answers false and records the error on the
    // object itself.
    EXPECT_EQ("2 Invalid class object to call", describe(object->lastError()));
    // The handle whose entry is gone is still ended.
    EXPECT_TRUE(PJNIHelper::destroyClassObj(object));

    // One collection need not clear the weak reference, so up to ten rounds are run, and the loop
    // stops as soon as it is cleared.
    for (int i = 0; i < 10 && !env->IsSameObject(weak, nullptr); ++i)
        jvm::collectGarbage();
    EXPECT_TRUE(env->IsSameObject(weak, nullptr)) << "the Java object is still referenced";
    env->DeleteWeakGlobalRef(weak);
    // The Activity belongs to the platform and is not deleted: it still works.
    EXPECT_NE(nullptr, host->getHostActivity());
    EXPECT_FALSE(env->IsSameObject(host->getHostActivity(), nullptr));
}

TEST_F(ConnectedBridge, AfterDisconnectTheClassIsLookedUpAgain)
{
    EXPECT_TRUE(PJNIHelper::getClass(PString(kProbe)).isValid());
    PJNIHelper::disconnect();
    ASSERT_TRUE(PJNIHelper::connect(&connection));
    EXPECT_TRUE(PJNIHelper::getClass(PString(kProbe)).isValid());
    // Disconnect empties the class cache, so the count reaches 2, one lookup per connection.
    EXPECT_EQ(2, lookups(kProbe16));
}

TEST_F(ConnectedBridge, IdsStayUniqueWhenReferencesShareTheirLow32Bits)
{
    // References are 64 bits wide here; the two below read as the same 32-bit id.
    PJNIHelperPrivate& d = jniHelper();
    jobject first = reinterpret_cast<jobject>(std::uintptr_t(0x100000010));
    jobject second = reinterpret_cast<jobject>(std::uintptr_t(0x200000010));
    // Both values have 0x00000010 as their low 32 bits: first gets id 0x10, and second, which
    // would collide, must get another id that still maps back to its own reference.
    const unsigned int a = d.registerObject(first, PString(kProbe));
    const unsigned int b = d.registerObject(second, PString(kProbe));
    EXPECT_EQ(0x10u, a);
    EXPECT_NE(a, b);
    EXPECT_EQ(first, d.registeredObject(a));
    EXPECT_EQ(second, d.registeredObject(b));
    // Not references of the VM: taken out before disconnect would delete them.
    std::lock_guard<std::mutex> lock(d.tablesMutex);
    d.objects.erase(a);
    d.objects.erase(b);
}

TEST(PJNIHelperLock, OwnerPassesAndTheFirstEndReleases)
{
    PJNIHelper::exclusiveCallBegin();
    // The owner may begin again without blocking.
    PJNIHelper::exclusiveCallBegin();
    {
        LockTaker other;
        EXPECT_FALSE(other.tookIt(kHeld));
        // A single end releases the lock even though begin was called twice, so begins are not
        // counted.
        PJNIHelper::exclusiveCallEnd();
        EXPECT_TRUE(other.tookIt(std::chrono::seconds(5)));
    }
    // Nothing is held any more: a second end does nothing.
    PJNIHelper::exclusiveCallEnd();
    EXPECT_TRUE(lockIsFree());
}

TEST(PJNIHelperLock, GuardedCallByTheOwnerReleasesTheLock)
{
    PJNIHelper::exclusiveCallBegin();
    PJNIHelper::setLastError(PError(3, PString("x")));
    // A setLastError call by the owner leaves the lock free afterwards, so the owner's hold ends
    // with that call.
    EXPECT_TRUE(lockIsFree());
    EXPECT_EQ("3 x", describe(PJNIHelper::getLastError()));
    // Reset so that later tests see code 0.
    PJNIHelper::clearLastError();
}

TEST(PJNIHelperLock, EndOnAThreadThatDoesNotOwnItDoesNothing)
{
    PJNIHelper::exclusiveCallBegin();
    // An end from a thread that does not own the lock is ignored, and the hold stays until the
    // owner ends it.
    std::thread([] { PJNIHelper::exclusiveCallEnd(); }).join();
    LockTaker other;
    EXPECT_FALSE(other.tookIt(kHeld));
    PJNIHelper::exclusiveCallEnd();
    EXPECT_TRUE(other.tookIt(std::chrono::seconds(5)));
}

TEST(PJNIHelperEnvironment, NativeThreadIsAttachedWhileItRunsAndDetachedWhenItEnds)
{
    const int before = jvm::javaThreadCount();
    std::promise<void> attached;
    std::promise<void> finish;
    std::thread thread([&] {
        // getJniEnv attaches the native thread on first use, and the Java thread count rises by
        // one while the thread runs.
        JNIEnv* env = getJniEnv();
        EXPECT_NE(nullptr, env);
        // Asked again, the thread is already attached.
        EXPECT_EQ(env, getJniEnv());
        // As on Android, the application's classes are not visible to FindClass here.
        EXPECT_EQ(nullptr, env->FindClass("kestrune/test/BridgeProbe"));
        env->ExceptionClear();
        attached.set_value();
        // Keeps the thread alive while the main thread counts it.
        finish.get_future().wait();
    });
    attached.get_future().wait();
    EXPECT_EQ(before + 1, jvm::javaThreadCount());
    finish.set_value();
    thread.join();
    // The thread is detached when it exits, so the count falls back.
    EXPECT_EQ(before, jvm::javaThreadCount());
}

TEST(PJNIHelperEnvironment, JavaThreadKeepsItsEnvironment)
{
    // On a thread the VM already knows, getJniEnv answers that thread's own environment instead of
    // attaching again.
    EXPECT_EQ(jvm::env(), getJniEnv());
}

TEST(PJNIHelperEnvironment, WithoutTheVmEveryOperationFailsSoftly)
{
    // The VM is removed as a library unload would remove it; every call below must answer false,
    // null or empty.
    JNI_OnUnload(jvm::vm(), nullptr);
    EXPECT_EQ(nullptr, getJniEnv());
    EXPECT_FALSE(PJNIHelper::disconnect());
    EXPECT_FALSE(PJNIHelper::getClass(PString(kProbe)).isValid());
    EXPECT_EQ("2 jni is not available", describe(PJNIHelper::getLastError()));
    EXPECT_EQ(nullptr, PJNIHelper::createClassObj(PString(kProbe), kPeerConstructor, static_cast<jobject>(nullptr), jlong(0)));
    EXPECT_EQ("2 jni is not available", describe(PJNIHelper::getLastError()));
    // The message depends on where the VM is missed: lookups say JNI is not available, while
    // pending errors and library loading report the environment.
    EXPECT_EQ("2 JNIEnv is unaccessible", describe(PJNIHelper::getPendingErrors()));
    EXPECT_FALSE(PJNIHelper::loadJavaLibrary(PString("novm")));
    EXPECT_EQ("2 JNIEnv is unaccessible", describe(PJNIHelper::getLastError()));
    EXPECT_EQ(nullptr, PJNIHelper::str2jstr(PString("x")));
    EXPECT_TRUE(PJNIHelper::jstr2str(nullptr).size() == 0);
    // destroyClassObj answers true for a fresh handle even without the VM.
    EXPECT_TRUE(PJNIHelper::destroyClassObj(new PJNIClassObject));
    // Restores the VM for the tests that follow.
    JNI_OnLoad(jvm::vm(), nullptr);
    EXPECT_EQ(jvm::env(), getJniEnv());
}

// Library loading through "com.brasq.player.PLibLoader".
class LibraryLoading : public ConnectedBridge
{
protected:
    void SetUp() override
    {
        ConnectedBridge::SetUp();
        // Drains the calls recorded by earlier tests, so each test sees only its own.
        jvm::takeCalls("com.brasq.player.PLibLoader");
        // Scripts the loader's answers as a load that succeeds and does not throw, the state each
        // test starts in and ends in.
        jvm::callStaticVoid("com.brasq.player.PLibLoader", "script", "(ZZ)V", JNI_TRUE, JNI_FALSE);
    }
    void TearDown() override
    {
        jvm::callStaticVoid("com.brasq.player.PLibLoader", "script", "(ZZ)V", JNI_TRUE, JNI_FALSE);
        ConnectedBridge::TearDown();
    }
    std::string calls() { return jvm::takeCalls("com.brasq.player.PLibLoader"); }
};

TEST_F(LibraryLoading, LibraryIsLoadedOncePerProcess)
{
    EXPECT_TRUE(PJNIHelper::loadJavaLibrary(PString("once")));
    EXPECT_TRUE(PJNIHelper::loadJavaLibrary(PString("once")));
    // Two loads record one call: the second is answered from the per-process record without
    // reaching Java.
    EXPECT_EQ("staticLoad once", calls());
    // Also across a new connection.
    PJNIHelper::disconnect();
    ASSERT_TRUE(PJNIHelper::connect(&connection));
    EXPECT_TRUE(PJNIHelper::loadJavaLibrary(PString("once")));
    // The record survives a disconnect and a new connect, so nothing is called.
    EXPECT_EQ("", calls());
}

TEST_F(LibraryLoading, FailedLoadIsReportedAndTriedAgain)
{
    struct Case {
        const char* name;
        bool answer;
        bool throws;
    };
    // A Java exception is cleared by the call and reads as a refusal.
    for (const Case& c : {Case{"refused", false, false}, Case{"thrown", true, true}}) {
        SCOPED_TRACE(c.name);
        jvm::callStaticVoid("com.brasq.player.PLibLoader", "script", "(ZZ)V", jboolean(c.answer), jboolean(c.throws));
        EXPECT_FALSE(PJNIHelper::loadJavaLibrary(PString(c.name)));
        const PError error = PJNIHelper::getLastError();
        // The name follows the message with no space between, so for refused the message ends in
        // libraryrefused.
        EXPECT_EQ(std::string("2 fail to load library") + c.name, describe(error));
        EXPECT_EQ("loadJavaLibrary", error.method().toStdString());
        EXPECT_FALSE(jvm::env()->ExceptionCheck());
        jvm::callStaticVoid("com.brasq.player.PLibLoader", "script", "(ZZ)V", JNI_TRUE, JNI_FALSE);
        EXPECT_TRUE(PJNIHelper::loadJavaLibrary(PString(c.name)));
        // A failed load is not recorded as loaded, so both the failed attempt and the retry reach
        // Java, which gives two lines.
        EXPECT_EQ(std::string("staticLoad ") + c.name + "\nstaticLoad " + c.name, calls());
    }
}

TEST_F(LibraryLoading, DelayedLoadHandsTheNameOver)
{
    PJNIHelper::registerJavaLibraryForDelayedLoad(PString("com_tovik_Kestrune"));
    // The name is handed to the loader once, and no error is recorded.
    EXPECT_EQ("registerForDelayedLoad com_tovik_Kestrune", calls());
    EXPECT_EQ(0, PJNIHelper::getLastError().code());
}

TEST_F(LibraryLoading, LoaderIsFoundOnceAndAgainAfterDisconnect)
{
    const std::u16string loader = u"com.brasq.player.PLibLoader";
    EXPECT_TRUE(PJNIHelper::getLibsLoader().isValid());
    PJNIHelper::setLastError(PError(9, PString("kept")));
    EXPECT_TRUE(PJNIHelper::getLibsLoader().isValid());
    // The second call is served from the cache: the host is not asked again and the earlier error
    // stays untouched.
    EXPECT_EQ("9 kept", describe(PJNIHelper::getLastError()));
    EXPECT_EQ(1, lookups(loader));
    PJNIHelper::disconnect();
    ASSERT_TRUE(PJNIHelper::connect(&connection));
    EXPECT_TRUE(PJNIHelper::getLibsLoader().isValid());
    // Disconnect drops the cached loader, so the host is asked again.
    EXPECT_EQ(2, lookups(loader));
}

TEST(PJNIHelperLibraries, BeforeConnectNothingIsCalled)
{
    jvm::takeCalls("com.brasq.player.PLibLoader");
    PJNIHelper::registerJavaLibraryForDelayedLoad(PString("com_tovik_Kestrune"));
    // Without a connection, delayed registration records a not-connected error.
    EXPECT_EQ("2 JNI is not connected", describe(PJNIHelper::getLastError()));
    EXPECT_FALSE(PJNIHelper::getLibsLoader().isValid());
    EXPECT_FALSE(PJNIHelper::loadJavaLibrary(PString("early")));
    // The load fails because no loader can be had before connect.
    EXPECT_EQ("2 LibLoader is unaccessible", describe(PJNIHelper::getLastError()));
    // Nothing reached the loader class.
    EXPECT_EQ("", jvm::takeCalls("com.brasq.player.PLibLoader"));
}

TEST_F(ConnectedBridge, NativeThreadsShareTheBridge)
{
    const int before = jvm::javaThreadCount();
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Four threads each create, call and destroy 200 objects at the same time as the others,
        // passing the thread index as the number.
        threads.emplace_back([&failures, t] {
            for (int i = 0; i < 200; ++i) {
                // Application classes come through the host: FindClass would not see them here.
                PJNIClassObject* object = PJNIHelper::createClassObj(PString(kProbe), kPeerConstructor,
                                                                     PJNIHelper::getActivity(), jlong(t));
                // add is expected to return i + 3 for the arguments (i, 1, 2.0); a null handle or
                // a wrong sum counts as a failure.
                if (!object || object->callIntMethod(PString("add"), "(IJD)I", jint(i), jlong(1), 2.0) != i + 3)
                    ++failures;
                // Also reached with a null handle, for which destroyClassObj answers false.
                PJNIHelper::destroyClassObj(object);
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(0, failures.load());
    // Every thread attached by the bridge is detached when it ends, so the count returns to where
    // it began.
    EXPECT_EQ(before, jvm::javaThreadCount());
}
