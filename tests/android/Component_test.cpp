// The Android component library as the Java application hosts it: loaded by the VM, driven
// through the test host with the platform's Android interface.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "JvmTest.h"
#include "TestAndroidHost.h"
#include "TestHost.h"
#include "logcat_records.h"

namespace {

// Class whose Java calls SetUp drains and the tests read back; LastObjectDisconnectsTheBridge
// counts lookups of its name after u16 widens it.
const char* const kLibLoader = "com.brasq.player.PLibLoader";

// Widens each byte to one char16_t, so it is correct only for ASCII text such as the class names
// and the XML built here.
std::u16string u16(const std::string& ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

class AndroidComponent : public testing::Test
{
protected:
    // Each test starts with a fresh host and bridge. SetUp discards the pending loader and logger
    // calls and clears logcat, so the assertions see only what the test itself causes.
    void SetUp() override
    {
        host = std::make_unique<TestHost>(KESTRUNE_COMPONENT_PATH);
        android = std::make_unique<TestAndroidHost>(jvm::env(), jvm::classLoader());
        // The connection gets a raw pointer to android, so android must outlive host.
        host->connection().setInterface(eIAndroidHost, android.get());
        jvm::takeCalls(kLibLoader);
        jvm::takeCalls("com.brasq.player.PLogger");
        clearLogcat();
    }

    // The host is destroyed first, while android, whose pointer the connection holds, is still
    // alive.
    void TearDown() override { host.reset(); }

    int lookups(const std::u16string& name) const
    {
        int n = 0;
        // Each matching request adds one, because the bool comparison converts to 0 or 1; two
        // requests for the loader give 2.
        for (const std::u16string& requested : android->requestedClasses())
            n += requested == name;
        return n;
    }

    std::unique_ptr<TestAndroidHost> android;
    std::unique_ptr<TestHost> host;
};

} // namespace

TEST_F(AndroidComponent, ExportsAnswerAsOnEveryPlatform)
{
    typedef int (*AttachTypeFn)();
    // The symbol comes back untyped and is cast to the export's signature; a null means the
    // library has no such export.
    const auto attachType = reinterpret_cast<AttachTypeFn>(host->symbol("GetAttachType"));
    ASSERT_NE(nullptr, attachType);
    EXPECT_EQ(1, attachType());
    EXPECT_EQ(3, host->setPlatformCapabilities(0));
    EXPECT_EQ(u"InputDevice", host->classNames());
}

TEST_F(AndroidComponent, ClassNamesAreLogged)
{
    host->classNames();
    const std::vector<LogcatEntry> entries = logcatEntries();
    ASSERT_EQ(1u, entries.size());
    // 4 is Android's info priority; one entry shows that each classNames call logs exactly one
    // line.
    EXPECT_EQ(4, entries[0].priority);
    EXPECT_EQ("PLayer", entries[0].tag);
    EXPECT_EQ("GetClassNames", entries[0].text);
}

TEST_F(AndroidComponent, InitRegistersTheLibraryForDelayedLoadOnce)
{
    // Constructing the component already registers the library, so the later Init must add no
    // loader call.
    TestComponent component(*host);
    EXPECT_EQ("registerForDelayedLoad com_tovik_Kestrune", jvm::takeCalls(kLibLoader));
    component->Init(static_cast<IAddInDefBaseEx*>(&host->connection()));
    EXPECT_EQ("", jvm::takeCalls(kLibLoader));
    EXPECT_TRUE(host->connection().errors().empty());
}

TEST_F(AndroidComponent, LastObjectDisconnectsTheBridge)
{
    const std::u16string loader = u16(kLibLoader);
    {
        TestComponent first(*host);
        TestComponent second(*host);
        // Two live objects share one bridge, so the loader class was looked up only once.
        EXPECT_EQ(1, lookups(loader));
    }
    // The class cache went with the last object: the next one looks the loader up again.
    TestComponent third(*host);
    EXPECT_EQ(2, lookups(loader));
}

TEST_F(AndroidComponent, FileLogAlsoPreparesTheJavaLog)
{
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array.
    char folder[] = "/tmp/kestrune-android-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(folder));
    const std::string path = std::string(folder) + "/kestrune.txt";
    const std::string javaPath = std::string(folder) + "/kestrune_java.txt";
    {
        TestComponent component(*host);
        const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Parameters>"
                                "<Parameter Name=\"Port\" Value=\"65535\"/>"
                                "<Parameter Name=\"LogType\" Value=\"0\"/>"
                                "<Parameter Name=\"LogFilePath\" Value=\"" + path + "\"/></Parameters>";
        // ConnectEquipment takes three parameters and only the third, the XML settings, is filled;
        // its text comes from the host memory and is released in the loop below.
        std::vector<tVariant> params{TestVariant::empty(), TestVariant::empty(),
                                     TestVariant::text(host->memory(), u16(xml))};
        tVariant result = TestVariant::empty();
        EXPECT_TRUE(component.call(u"ConnectEquipment", &result, params));
        for (tVariant& v : params)
            TestVariant::release(host->memory(), v);
    }
    struct stat st;
    // The file is checked after the component's scope has ended, so it outlives the component.
    EXPECT_EQ(0, ::stat(javaPath.c_str(), &st));
    const std::string calls = jvm::takeCalls("com.brasq.player.PLogger");
    // find returning 0 means the logger calls begin with setLogFile for the Java path; on failure
    // the full call log is printed.
    EXPECT_EQ(0u, calls.find("setLogFile " + javaPath)) << calls;
    std::system(("rm -rf '" + std::string(folder) + "'").c_str());
}

TEST_F(AndroidComponent, ThreadsUseTheBridgeWhileObjectsComeAndGo)
{
    // Four threads of 2500 rounds each make 10000 create and destroy pairs that race on connecting
    // and disconnecting the bridge.
    const int before = jvm::javaThreadCount();
    // Atomic because all four threads may increment it at once.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    // Every object's Init calls into Java; the last DestroyObject disconnects the bridge.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, &failures] {
            for (int round = 0; round < 2500; ++round) {
                IComponentBase* object = host->create();
                if (!object)
                    ++failures;
                host->classNames();
                if (host->destroyObject(&object) != 0)
                    ++failures;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(0, failures.load());
    EXPECT_TRUE(host->connection().errors().empty());
    // Each native thread that the bridge attached detached when it ended.
    EXPECT_EQ(before, jvm::javaThreadCount());
    // Drops the log lines the 10000 rounds left, so they do not reach later tests.
    clearLogcat();
}
