// Two processes on one library's shared section: a child owns the cross-process key queue and
// queues keys, this process reads them as its client. Once the owner is gone only a start's
// initialize takes the queue over: the keys a hooked process sees must not.
#include "support/KeyQueueLibrary_p_win.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<int> takeKeys()
{
    unsigned char keys[64];
    const int n = keyQueueTake(keys, 64);
    return std::vector<int>(keys, keys + (n < 64 ? n : 64));
}

class OwnerChild
{
public:
    // Starts the owner and waits until it has queued its keys.
    bool start()
    {
        const std::string name = "KestruneKeyQueueReady" + std::to_string(GetCurrentProcessId());
        HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
        m_release = CreateEventA(nullptr, TRUE, FALSE, (name + "Release").c_str());
        m_released = CreateEventA(nullptr, TRUE, FALSE, (name + "Released").c_str());
        char path[MAX_PATH];
        GetModuleFileNameA(nullptr, path, MAX_PATH);
        std::string dir(path);
        dir.resize(dir.find_last_of('\\') + 1);
        std::string command = "\"" + dir + "piodevice_keyqueue_owner.exe\" " + name;
        STARTUPINFOA si{};
        si.cb = sizeof si;
        m_started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &m_info);
        bool isReady = false;
        if (m_started) {
            HANDLE waits[2] = {ready, m_info.hProcess};
            isReady = WaitForMultipleObjects(2, waits, FALSE, 20000) == WAIT_OBJECT_0;
        }
        CloseHandle(ready);
        return isReady;
    }
    ~OwnerChild()
    {
        if (m_started) {
            kill();
            CloseHandle(m_info.hThread);
            CloseHandle(m_info.hProcess);
        }
        CloseHandle(m_release);
        CloseHandle(m_released);
    }
    DWORD pid() const { return m_info.dwProcessId; }
    void kill()
    {
        TerminateProcess(m_info.hProcess, 9);
        WaitForSingleObject(m_info.hProcess, INFINITE);
    }
    // Has the owner give the queue up on its own thread, as its stop does.
    bool release() { return SetEvent(m_release) && WaitForSingleObject(m_released, 20000) == WAIT_OBJECT_0; }

private:
    PROCESS_INFORMATION m_info{};
    HANDLE m_release = nullptr;
    HANDLE m_released = nullptr;
    bool m_started = false;
};

TEST(KeyQueueProcesses, ClientReadsTheOwnersKeysAndOnlyAStartTakesOverFromAKilledOwner)
{
    OwnerChild owner;
    ASSERT_TRUE(owner.start());
    EXPECT_EQ(keyQueueOwnerProcess(), owner.pid());

    // Kind 0 asked for, but another process owns the queue: this one becomes its client.
    ASSERT_TRUE(keyQueueInitialize(0));
    EXPECT_EQ(keyQueueType(), 1);
    EXPECT_EQ(takeKeys(), (std::vector<int>{1, 2, 3, 4, 5}));
    ASSERT_TRUE(keyQueueAdd(9));
    EXPECT_EQ(takeKeys(), (std::vector<int>{9}));
    ASSERT_TRUE(keyQueueAdd(10)); // left for nobody once the owner is gone

    owner.kill();
    // The owner left its ids behind: it counts as none, and what the hooks do takes nothing over.
    EXPECT_FALSE(keyQueueAdd(11));
    EXPECT_FALSE(keyQueueInitialize(-1));
    EXPECT_EQ(keyQueueType(), -1);
    EXPECT_EQ(keyQueueOwnerProcess(), owner.pid());

    // A start does, from an empty area.
    ASSERT_TRUE(keyQueueInitialize(1));
    EXPECT_EQ(keyQueueOwnerProcess(), GetCurrentProcessId());
    EXPECT_TRUE(takeKeys().empty());
    ASSERT_TRUE(keyQueueAdd(12));
    EXPECT_EQ(takeKeys(), (std::vector<int>{12}));

    EXPECT_TRUE(keyQueueDeinitialize());
    EXPECT_EQ(keyQueueOwnerProcess(), 0u);
}

// Between the owner's giving the queue up and its unhooking, the hooks still run in the
// processes they entered: a key there must not make that process the owner.
TEST(KeyQueueProcesses, KeyAfterTheOwnerGaveTheQueueUpMakesNoClientTheOwner)
{
    OwnerChild owner;
    ASSERT_TRUE(owner.start());
    ASSERT_TRUE(keyQueueInitialize(-1)); // as the hook's first key does
    EXPECT_EQ(keyQueueType(), 1);
    ASSERT_TRUE(owner.release());
    EXPECT_EQ(keyQueueOwnerProcess(), 0u);

    EXPECT_FALSE(keyQueueInitialize(-1));
    EXPECT_FALSE(keyQueueAdd(7));
    EXPECT_EQ(keyQueueType(), -1);
    EXPECT_EQ(keyQueueOwnerProcess(), 0u);
    keyQueueDeinitialize();
}

// The hook runs on every GUI thread of a process it entered: each takes up the owner's queue at
// its first key, and the library's detach gives it up, while the others go on using it.
TEST(KeyQueueProcesses, ClientThreadsTakingUpAndGivingUpTheQueueTogetherKeepItWhole)
{
    OwnerChild owner;
    ASSERT_TRUE(owner.start());
    std::atomic<int> added{0};
    std::vector<std::thread> hooks;
    for (int t = 0; t < 4; ++t)
        hooks.emplace_back([&added] {
            for (int i = 0; i < 1000; ++i) {
                if (keyQueueInitialize(-1) && keyQueueAdd(1))
                    ++added;
                if (i % 3 == 0)
                    keyQueueDeinitialize();
            }
        });
    for (std::thread& t : hooks)
        t.join();
    EXPECT_GT(added.load(), 0);
    EXPECT_EQ(keyQueueOwnerProcess(), owner.pid());
    keyQueueDeinitialize();
}

} // namespace
