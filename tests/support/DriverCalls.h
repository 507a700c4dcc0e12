#pragma once

// The driver's methods as the platform calls them on a component loaded by the test host: texts
// cross as UTF-16 in platform memory, connection parameters as XML.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "TestHost.h"

namespace drivercalls {

// The host knows no component classes: texts are converted here (BMP only, enough for tests).
inline std::u16string u16(const std::string& s)
{
    std::u16string out;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out += c;
            i += 1;
        } else if ((c & 0xE0) == 0xC0) {
            out += static_cast<char16_t>(((c & 0x1F) << 6) | (s[i + 1] & 0x3F));
            i += 2;
        } else {
            out += static_cast<char16_t>(((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F));
            i += 3;
        }
    }
    return out;
}

inline std::string u8(const std::u16string& s)
{
    std::string out;
    for (char16_t c : s) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

typedef std::vector<std::pair<std::string, std::string>> Values;

// The values with `name` set to `value` in place of its own, or left out where value is null.
inline Values withValue(Values values, const std::string& name, const char* value)
{
    values.erase(std::remove_if(values.begin(), values.end(), [&](const auto& v) { return v.first == name; }),
                 values.end());
    if (value)
        values.emplace_back(name, value);
    return values;
}

// Connection-parameter XML as the platform passes it to ConnectEquipment.
inline std::string parametersXml(const Values& values)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Parameters>";
    for (const auto& v : values)
        xml += "<Parameter Name=\"" + v.first + "\" Value=\"" + v.second + "\"/>";
    return xml + "</Parameters>";
}

// The calls of one component object; a call the object refuses fails the test.
class DriverSession
{
public:
    DriverSession(TestHost& host, TestComponent& component) : m_host(host), m_component(component) {}

    // ConnectEquipment with the XML; answers the method's result and the identifier.
    bool connect(const std::string& xml, std::u16string* id = nullptr)
    {
        std::vector<tVariant> params{TestVariant::empty(), TestVariant::empty(),
                                     TestVariant::text(m_host.memory(), u16(xml))};
        tVariant result = TestVariant::empty();
        EXPECT_TRUE(m_component.call(u"ConnectEquipment", &result, params));
        m_lastIdType = params[0].vt;
        if (id)
            *id = TestVariant::toText(params[0]);
        for (tVariant& v : params)
            TestVariant::release(m_host.memory(), v);
        return result.vt == VTYPE_BOOL && result.bVal;
    }
    int lastIdType() const { return m_lastIdType; }

    // Open with the page's parameters; answers the result and the identifier.
    bool open(std::u16string* id = nullptr)
    {
        std::vector<tVariant> params{TestVariant::empty()};
        tVariant result = TestVariant::empty();
        EXPECT_TRUE(m_component.call(u"Open", &result, params));
        if (id)
            *id = TestVariant::toText(params[0]);
        TestVariant::release(m_host.memory(), params[0]);
        return result.vt == VTYPE_BOOL && result.bVal;
    }

    bool close(const std::u16string& id, const char16_t* method = u"Close")
    {
        std::vector<tVariant> params{TestVariant::text(m_host.memory(), id)};
        tVariant result = TestVariant::empty();
        EXPECT_TRUE(m_component.call(method, &result, params));
        TestVariant::release(m_host.memory(), params[0]);
        return result.vt == VTYPE_BOOL && result.bVal;
    }

    std::pair<long, std::string> lastError()
    {
        std::vector<tVariant> params{TestVariant::empty()};
        tVariant result = TestVariant::empty();
        EXPECT_TRUE(m_component.call(u"GetLastError", &result, params));
        const std::string message = u8(TestVariant::toText(params[0]));
        TestVariant::release(m_host.memory(), params[0]);
        return {result.lVal, message};
    }

    // The page's XML as GetParameters answers it.
    std::string parameters()
    {
        tVariant result = TestVariant::empty();
        std::vector<tVariant> page{TestVariant::empty()};
        EXPECT_TRUE(m_component.call(u"GetParameters", &result, page));
        const std::string xml = u8(TestVariant::toText(page[0]));
        TestVariant::release(m_host.memory(), page[0]);
        return xml;
    }

    // GetParameters, then SetParameter for each value as the platform does; answers the name
    // of the first value refused, empty when all were taken.
    std::string setParameters(const std::vector<std::pair<std::u16string, std::string>>& values)
    {
        parameters();
        for (const auto& v : values) {
            std::vector<tVariant> params{TestVariant::text(m_host.memory(), v.first),
                                         TestVariant::text(m_host.memory(), u16(v.second))};
            tVariant result = TestVariant::empty();
            m_component.call(u"SetParameter", &result, params);
            for (tVariant& p : params)
                TestVariant::release(m_host.memory(), p);
            if (!(result.vt == VTYPE_BOOL && result.bVal))
                return u8(v.first);
        }
        return std::string();
    }

    // SetParameter with a real, as the platform passes a Number; answers whether it was stored.
    bool setReal(const std::u16string& name, double value)
    {
        tVariant real = TestVariant::empty();
        real.vt = VTYPE_R8;
        real.dblVal = value;
        std::vector<tVariant> params{TestVariant::text(m_host.memory(), name), real};
        tVariant result = TestVariant::empty();
        EXPECT_TRUE(m_component.call(u"SetParameter", &result, params));
        TestVariant::release(m_host.memory(), params[0]);
        return result.vt == VTYPE_BOOL && result.bVal;
    }

private:
    TestHost& m_host;
    TestComponent& m_component;
    int m_lastIdType = 0;
};

} // namespace drivercalls
