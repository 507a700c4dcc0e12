/*
 * These readers turn the page's NPVariant arguments into C++ values in two steps: init marks
 * whether the argument is present and throws invalid_args at once on a present argument of the
 * wrong kind, while get or the conversion throws only when an absent argument's value is asked
 * for. Optional arguments can thus be tested with isPresent before use.
 */
#include "ArgReaders.h"

#include "PageNumber.h"
#include "TextUtils.h"
#include "lib_exception.h"

const NPVariant* ArgReader::present(const NPVariant* args, unsigned index, unsigned count)
{
    const NPVariant* v = at(args, index, count);
    // Void counts as absent, as does an index at or beyond the count.
    m_present = v && v->type != NPVariantType_Void;
    return m_present ? v : nullptr;
}

void ArgReader::require() const
{
    if (!m_present)
        throw invalid_args();
}

void ArgReader::wrongKind()
{
    throw invalid_args();
}

void BoolArg::init(const NPVariant* args, unsigned index, unsigned count)
{
    if (const NPVariant* v = present(args, index, count)) {
        if (v->type != NPVariantType_Bool)
            wrongKind();
        m_value = v->value.boolValue;
    }
}

bool BoolArg::get() const
{
    require();
    return m_value;
}

void IntArg::init(const NPVariant* args, unsigned index, unsigned count)
{
    if (const NPVariant* v = present(args, index, count)) {
        // A double is taken only when truncatedInt32 accepts it and fills m_value; any other
        // double is the wrong kind.
        if (v->type == NPVariantType_Int32)
            m_value = v->value.intValue;
        else if (v->type != NPVariantType_Double || !truncatedInt32(v->value.doubleValue, m_value))
            wrongKind();
    }
}

IntArg::operator int() const
{
    require();
    return m_value;
}

void DoubleArg::init(const NPVariant* args, unsigned index, unsigned count)
{
    if (const NPVariant* v = present(args, index, count)) {
        if (v->type == NPVariantType_Double)
            m_value = v->value.doubleValue;
        else if (v->type == NPVariantType_Int32)
            m_value = v->value.intValue;
        else
            wrongKind();
    }
}

double DoubleArg::get() const
{
    require();
    return m_value;
}

void StringArg::init(const NPVariant* args, unsigned index, unsigned count)
{
    if (const NPVariant* v = present(args, index, count)) {
        if (v->type != NPVariantType_String)
            wrongKind();
        // The length is passed because an NPString's UTF-8 text is not null-terminated.
        Utils::UTF8ToWide(v->value.stringValue.UTF8Characters, static_cast<int>(v->value.stringValue.UTF8Length),
                          m_value);
    }
}

const std::u16string& StringArg::get() const
{
    require();
    return m_value;
}

void ObjectArg::init(const NPVariant* args, unsigned index, unsigned count)
{
    if (const NPVariant* v = present(args, index, count)) {
        if (v->type != NPVariantType_Object)
            wrongKind();
        m_value = v->value.objectValue;
    }
}

NPObject* ObjectArg::get() const
{
    require();
    return m_value;
}

void VariantArg::init(const NPVariant* args, unsigned index, unsigned count)
{
    // Unlike the other readers, a void argument within the count is present here; get hands back
    // the caller's own variant, valid only while the args array lives.
    m_value = at(args, index, count);
    m_present = m_value != nullptr;
}

const NPVariant& VariantArg::get() const
{
    require();
    return *m_value;
}
