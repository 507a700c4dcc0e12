#ifndef TESTCONNECTION_H
#define TESTCONNECTION_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "AddInDefBase.h"

// The platform's connection object as the tests play it. Every call is recorded under a
// mutex: ExternalEvent arrives on device threads while the test reads on its own.
class TestConnection : public IAddInDefBaseEx, private IPlatformInfoN
{
public:
    struct Error {
        unsigned short code;
        std::u16string source;
        std::u16string description;
        long status;
    };
    struct Event {
        std::u16string source;
        std::u16string message;
        std::u16string data;
    };

    TestConnection();
    ~TestConnection() override;

    bool ADDIN_API AddError(unsigned short code, const WCHAR_T* source, const WCHAR_T* description,
                            long status) override;
    bool ADDIN_API Read(WCHAR_T* name, tVariant* value, long* errorCode, WCHAR_T** errorDescription) override;
    bool ADDIN_API Write(WCHAR_T* name, tVariant* value) override;
    bool ADDIN_API RegisterProfileAs(WCHAR_T* profileName) override;
    bool ADDIN_API SetEventBufferDepth(long depth) override;
    long ADDIN_API GetEventBufferDepth() override;
    bool ADDIN_API ExternalEvent(const WCHAR_T* source, const WCHAR_T* message, const WCHAR_T* data) override;
    void ADDIN_API CleanEventBuffer() override;
    bool ADDIN_API SetStatusLine(const WCHAR_T* text) override;
    void ADDIN_API ResetStatusLine() override;
    void* ADDIN_API GetInterface(Interfaces iface) override;

    // What GetInterface answers for the number from now on, in place of its default (null
    // for every number but the platform information).
    void setInterface(Interfaces iface, void* object);

    // The application type GetPlatformInfo reports (the browser hosts answer 2).
    void setApplicationType(int32_t type);

    std::vector<Error> errors() const;
    std::vector<long> eventBufferDepths() const;
    std::vector<Event> events() const;
    // Waits until at least n events have arrived; answers whether they did in time.
    bool waitForEvents(std::size_t n, std::chrono::milliseconds timeout) const;
    void clear();

private:
    const AppInfo* ADDIN_API GetPlatformInfo() override;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_eventArrived;
    std::vector<Error> m_errors;
    std::vector<long> m_depths;
    std::map<int, void*> m_interfaces;
    std::vector<Event> m_events;
    long m_depth = 0;
    AppInfo m_info;
};

#endif
