#pragma once
// Readers of page-method arguments: by index from the parameter array, or by member name
// from a message. An absent argument is allowed until its value is asked for; a present
// argument of the wrong kind throws invalid_args at once.

#include "CNPVariant.h"

#include <cstdint>
#include <string>

class ArgReader
{
public:
    bool isPresent() const { return m_present; }
    explicit operator bool() const { return m_present; }

protected:
    // The element, or null when the argument is absent (not there, or an empty value).
    static const Json::Value* element(const Json::Value& params, unsigned index);
    static const Json::Value* member(const Json::Value& params, const char* name);
    void require() const;

    bool m_present = false;
};

class BoolArg : public ArgReader
{
public:
    void init(const Json::Value& params, unsigned index) { read(element(params, index)); }
    void init(const Json::Value& params, const char* name) { read(member(params, name)); }
    bool get() const;

private:
    void read(const Json::Value* v);
    bool m_value = false;
};

class IntArg : public ArgReader
{
public:
    void init(const Json::Value& params, unsigned index) { read(element(params, index)); }
    void init(const Json::Value& params, const char* name) { read(member(params, name)); }
    operator int() const;

private:
    void read(const Json::Value* v);
    int32_t m_value = 0;
};

class DoubleArg : public ArgReader
{
public:
    void init(const Json::Value& params, unsigned index) { read(element(params, index)); }
    void init(const Json::Value& params, const char* name) { read(member(params, name)); }
    double get() const;

private:
    void read(const Json::Value* v);
    double m_value = 0;
};

class StringArg : public ArgReader
{
public:
    void init(const Json::Value& params, unsigned index) { read(element(params, index)); }
    void init(const Json::Value& params, const char* name) { read(member(params, name)); }
    const std::u16string& get() const;
    const std::u16string* operator->() const { return &get(); }
    // The bytes as the page sent them.
    const std::string& utf8() const;

private:
    void read(const Json::Value* v);
    std::u16string m_wide;
    std::string m_utf8;
};

class VariantArg : public ArgReader
{
public:
    void init(const Json::Value& params, unsigned index) { read(element(params, index)); }
    void init(const Json::Value& params, const char* name) { read(member(params, name)); }
    const CNPVariant& get() const;

private:
    void read(const Json::Value* v);
    CNPVariant m_value;
};

// Unlike the others, an empty array or a null element counts as present.
class ArrayArg : public ArgReader
{
public:
    void init(const Json::Value& params, unsigned index);
    void init(const Json::Value& params, const char* name);
    const CJSArray& get() const;
    CJSArray& get();

private:
    CJSArray m_value;
};
