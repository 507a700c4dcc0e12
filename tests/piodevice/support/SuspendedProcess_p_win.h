#ifndef SUSPENDEDPROCESS_P_WIN_H
#define SUSPENDEDPROCESS_P_WIN_H

// A live process that is not this one, to be named as the owner of the cross-process key queue:
// this program, made suspended, so that it never runs a test. Ended when it goes.

#include <windows.h>

#include <string>

class SuspendedProcess
{
public:
    SuspendedProcess()
    {
        char path[MAX_PATH];
        GetModuleFileNameA(nullptr, path, MAX_PATH);
        std::string command = std::string("\"") + path + "\" --gtest_list_tests";
        STARTUPINFOA si{};
        si.cb = sizeof si;
        m_started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                                   &si, &m_info);
    }
    ~SuspendedProcess()
    {
        if (m_started) {
            end();
            CloseHandle(m_info.hThread);
            CloseHandle(m_info.hProcess);
        }
    }
    SuspendedProcess(const SuspendedProcess&) = delete;
    SuspendedProcess& operator=(const SuspendedProcess&) = delete;

    bool started() const { return m_started; }
    DWORD pid() const { return m_info.dwProcessId; }
    DWORD tid() const { return m_info.dwThreadId; }
    void end()
    {
        TerminateProcess(m_info.hProcess, 0);
        WaitForSingleObject(m_info.hProcess, INFINITE);
    }

private:
    PROCESS_INFORMATION m_info{};
    bool m_started = false;
};

#endif
