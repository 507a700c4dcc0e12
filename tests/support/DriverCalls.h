#pragma once
// The driver methods that set up and open a device, called as the platform calls them through
// the test host; the platform's texts of each call are released after it. For tests and
// benchmarks that drive the whole component.

#include <string>
#include <utility>
#include <vector>

#include "TestHost.h"

namespace driver {

inline void release(TestHost& host, std::vector<tVariant>& values)
{
    for (tVariant& v : values)
        TestVariant::release(host.memory(), v);
}

// False when the call failed or the method answered false.
inline bool call(TestComponent& component, const std::u16string& method, std::vector<tVariant>& params)
{
    tVariant result = TestVariant::empty();
    const bool answered = component.call(method, &result, params);
    return answered && result.vt == VTYPE_BOOL && result.bVal;
}

// Reads the page, as the platform's settings form does before it sets parameters.
inline bool getParameters(TestHost& host, TestComponent& component)
{
    std::vector<tVariant> page{TestVariant::empty()};
    const bool read = call(component, u"GetParameters", page);
    release(host, page);
    return read;
}

inline bool setParameter(TestHost& host, TestComponent& component, const std::u16string& name,
                         const std::u16string& value)
{
    std::vector<tVariant> params{TestVariant::text(host.memory(), name), TestVariant::text(host.memory(), value)};
    const bool stored = call(component, u"SetParameter", params);
    release(host, params);
    return stored;
}

// The device identifier, empty when Open answered false.
inline std::u16string open(TestHost& host, TestComponent& component)
{
    std::vector<tVariant> params{TestVariant::empty()};
    const std::u16string id = call(component, u"Open", params) ? TestVariant::toText(params[0]) : std::u16string();
    release(host, params);
    return id;
}

inline bool close(TestHost& host, TestComponent& component, const std::u16string& id)
{
    std::vector<tVariant> params{TestVariant::text(host.memory(), id)};
    const bool closed = call(component, u"Close", params);
    release(host, params);
    return closed;
}

// The code and text of the component's last error.
inline std::pair<long, std::u16string> lastError(TestHost& host, TestComponent& component)
{
    std::vector<tVariant> message{TestVariant::empty()};
    tVariant code = TestVariant::empty();
    component.call(u"GetLastError", &code, message);
    const std::u16string text = TestVariant::toText(message[0]);
    release(host, message);
    return {code.lVal, text};
}

} // namespace driver
