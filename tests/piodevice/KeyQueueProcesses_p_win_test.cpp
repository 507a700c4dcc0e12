// Two processes on one library's shared section: a child owns the cross-process key queue and
// queues keys, this process reads them as its client, and takes the queue over once the child
// is killed.
#include "support/KeyQueueLibrary_p_win.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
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
    }
    DWORD pid() const { return m_info.dwProcessId; }
    void kill()
    {
        TerminateProcess(m_info.hProcess, 9);
        WaitForSingleObject(m_info.hProcess, INFINITE);
    }

private:
    PROCESS_INFORMATION m_info{};
    bool m_started = false;
};

TEST(KeyQueueProcesses, ClientReadsTheOwnersKeysAndTakesOverWhenTheOwnerIsKilled)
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
    // The owner left its ids behind; the next use finds it gone and takes the queue over,
    // starting from an empty area.
    EXPECT_EQ(keyQueueType(), 1);
    EXPECT_EQ(keyQueueOwnerProcess(), GetCurrentProcessId());
    EXPECT_TRUE(takeKeys().empty());
    ASSERT_TRUE(keyQueueAdd(11));
    EXPECT_EQ(takeKeys(), (std::vector<int>{11}));

    EXPECT_TRUE(keyQueueDeinitialize());
    EXPECT_EQ(keyQueueOwnerProcess(), 0u);
}

} // namespace
