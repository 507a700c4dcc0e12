#pragma once
// Page values of the native-messaging host (JSON values).

#include <json/value.h>

#include "CtVariant.h"

#include <cstddef>
#include <string>

class CNPVariant
{
public:
    CNPVariant() = default;
    CNPVariant(bool value) : m_value(value) {}
    CNPVariant(int value) : m_value(value) {}
    CNPVariant(double value) : m_value(value) {}
    // UTF-16 text; a null pointer gives the empty string.
    CNPVariant(const WCHAR_T* text);
    CNPVariant(const std::u16string& text);
    CNPVariant(const Json::Value& value) : m_value(value) {}
    CNPVariant(const CNPVariant* other) : m_value(other ? other->m_value : Json::Value()) {}

    CNPVariant& operator=(const Json::Value& value)
    {
        m_value = value;
        return *this;
    }

    void init(const Json::Value& value) { m_value = value; }
    void init(const Json::Value* value) { m_value = value ? *value : Json::Value(); }
    void copy(Json::Value& target) const { target = m_value; }

    const Json::Value& value() const { return m_value; }
    Json::Value& value() { return m_value; }

private:
    Json::Value m_value;
};

// A page array, filled by callers in index order.
class CJSArray : public CNPVariant
{
public:
    CJSArray() : CNPVariant(Json::Value(Json::arrayValue)) {}
    explicit CJSArray(const Json::Value& array) : CNPVariant(array) {}

    // Null when the index is outside the array.
    void get(unsigned index, CNPVariant& out) const;
    // Appends: the index is not used.
    void set(unsigned index, const CNPVariant& value);
    unsigned length() const;
};
