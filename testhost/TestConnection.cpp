/*
 * Implements the recording connection. AddError, SetEventBufferDepth and ExternalEvent append what
 * they receive under m_mutex, the getters hand back copies, and clear empties the logs.
 * ExternalEvent wakes waitForEvents through the condition variable. Read, Write and
 * RegisterProfileAs refuse; the status-line calls succeed and do nothing. GetInterface answers
 * what setInterface stored, and falls back to the connection itself for eIPlatformInfo.
 */
#include "TestConnection.h"

namespace {

// A null pointer is recorded as an empty string, so no recorded field is ever null.
std::u16string text(const WCHAR_T* s)
{
    return s ? std::u16string(s) : std::u16string();
}

const WCHAR_T kAppVersion[] = u"8.3.24.1";
const WCHAR_T kUserAgent[] = u"Kestrune test host";

} // namespace

// The application type starts at 1 and holds until setApplicationType changes it.
TestConnection::TestConnection() : m_info{kAppVersion, kUserAgent, 1} {}

TestConnection::~TestConnection() = default;

bool TestConnection::AddError(unsigned short code, const WCHAR_T* source, const WCHAR_T* description, long status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_errors.push_back(Error{code, text(source), text(description), status});
    return true;
}

bool TestConnection::Read(WCHAR_T*, tVariant*, long*, WCHAR_T**)
{
    return false;
}

bool TestConnection::Write(WCHAR_T*, tVariant*)
{
    return false;
}

bool TestConnection::RegisterProfileAs(WCHAR_T*)
{
    return false;
}

bool TestConnection::SetEventBufferDepth(long depth)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_depths.push_back(depth);
    // Kept both in the log and as the current value; GetEventBufferDepth answers the last one set,
    // or 0 before any call.
    m_depth = depth;
    return true;
}

long TestConnection::GetEventBufferDepth()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_depth;
}

bool TestConnection::ExternalEvent(const WCHAR_T* source, const WCHAR_T* message, const WCHAR_T* data)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(Event{text(source), text(message), text(data)});
    }
    // Notified after the lock is released, so a woken waiter does not block at once on the mutex.
    m_eventArrived.notify_all();
    return true;
}

void TestConnection::CleanEventBuffer() {}

bool TestConnection::SetStatusLine(const WCHAR_T*)
{
    return true;
}

void TestConnection::ResetStatusLine() {}

void* TestConnection::GetInterface(Interfaces iface)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_interfaces.find(iface);
        if (it != m_interfaces.end())
            return it->second;
    }
    // A stored pointer wins even for eIPlatformInfo; the cast through the private base yields the
    // IPlatformInfoN part of this object.
    if (iface == eIPlatformInfo)
        return static_cast<IPlatformInfoN*>(this);
    return nullptr;
}

const AppInfo* TestConnection::GetPlatformInfo()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The pointer is into this connection: it stays valid while the connection lives, and later
    // setApplicationType calls change what it shows.
    return &m_info;
}

void TestConnection::setInterface(Interfaces iface, void* object)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_interfaces[iface] = object;
}

void TestConnection::setApplicationType(int32_t type)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_info.Application = type;
}

std::vector<TestConnection::Error> TestConnection::errors() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_errors;
}

std::vector<long> TestConnection::eventBufferDepths() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_depths;
}

std::vector<TestConnection::Event> TestConnection::events() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
}

bool TestConnection::waitForEvents(std::size_t n, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate is checked under the lock before any wait, so events already recorded count.
    // For example, with n=2 and one event present, it returns true on the next ExternalEvent.
    return m_eventArrived.wait_for(lock, timeout, [&] { return m_events.size() >= n; });
}

void TestConnection::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // m_depth, the interfaces and the platform information are kept; only the logs are emptied.
    m_errors.clear();
    m_depths.clear();
    m_events.clear();
}
