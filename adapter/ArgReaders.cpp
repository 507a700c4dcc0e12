/*
 * Reads typed arguments out of the page's JSON parameters, by array index or by member name. A
 * reader whose element is absent stays not present, a present element of the wrong type throws
 * invalid_args, and get throws invalid_args while nothing was read. Absence is tested by
 * ArgReader's helpers, which also treat null and empty containers as absent.
 */
#include "ArgReaders.h"

#include "PageNumber.h"
#include "Utils.h"
#include "lib_exception.h"

const Json::Value* ArgReader::element(const Json::Value& params, unsigned index)
{
    // An empty array or object at the index counts as absent too, so a reader never sees it.
    if (!params.isArray() || !params.isValidIndex(index) || params[index].empty())
        return nullptr;
    return &params[index];
}

const Json::Value* ArgReader::member(const Json::Value& params, const char* name)
{
    if (!params.isObject() || !params.isMember(name) || params[name].empty())
        return nullptr;
    return &params[name];
}

void ArgReader::require() const
{
    if (!m_present)
        throw invalid_args();
}

void BoolArg::read(const Json::Value* v)
{
    if (!v)
        return;
    if (!v->isBool())
        throw invalid_args();
    m_value = v->asBool();
    m_present = true;
}

bool BoolArg::get() const
{
    require();
    return m_value;
}

void IntArg::read(const Json::Value* v)
{
    if (!v)
        return;
    // Any numeric JSON value is accepted when truncatedInt32 can fit it into m_value.
    if (!v->isNumeric() || !truncatedInt32(v->asDouble(), m_value))
        throw invalid_args();
    m_present = true;
}

IntArg::operator int() const
{
    require();
    return m_value;
}

void DoubleArg::read(const Json::Value* v)
{
    if (!v)
        return;
    if (!v->isNumeric())
        throw invalid_args();
    m_value = v->asDouble();
    m_present = true;
}

double DoubleArg::get() const
{
    require();
    return m_value;
}

void StringArg::read(const Json::Value* v)
{
    if (!v)
        return;
    if (!v->isString())
        throw invalid_args();
    std::string utf8 = v->asString();
    Utils::UTF8ToWide(utf8, m_wide);
    // Swapped in only after the conversion, so the UTF-8 and UTF-16 forms are set together.
    m_utf8.swap(utf8);
    m_present = true;
}

const std::u16string& StringArg::get() const
{
    require();
    return m_wide;
}

const std::string& StringArg::utf8() const
{
    require();
    return m_utf8;
}

void VariantArg::read(const Json::Value* v)
{
    if (!v)
        return;
    m_value = *v;
    m_present = true;
}

const CNPVariant& VariantArg::get() const
{
    require();
    return m_value;
}

void ArrayArg::init(const Json::Value& params, unsigned index)
{
    // Only an index out of range counts as absent here, so a null element is not an array and
    // throws, while [] gives a present empty array.
    if (!params.isArray() || !params.isValidIndex(index))
        return;
    const Json::Value& v = params[index];
    if (!v.isArray())
        throw invalid_args();
    m_value = CJSArray(v);
    m_present = true;
}

void ArrayArg::init(const Json::Value& params, const char* name)
{
    if (!params.isObject() || !params.isMember(name))
        return;
    const Json::Value& v = params[name];
    if (!v.isArray())
        throw invalid_args();
    CJSArray copy;
    // Copied element by element, each one wrapped as a CNPVariant.
    for (unsigned i = 0; i < v.size(); ++i)
        copy.set(i, CNPVariant(v[i]));
    m_value = copy;
    m_present = true;
}

const CJSArray& ArrayArg::get() const
{
    require();
    return m_value;
}

CJSArray& ArrayArg::get()
{
    require();
    return m_value;
}
