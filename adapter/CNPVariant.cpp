/*
 * Builds page values from UTF-16 text through Utils::initVariant, and gives CJSArray index, append
 * and length access over its JSON array.
 */
#include "CNPVariant.h"

#include "Utils.h"

#include <cstring>
#include <utility>

CNPVariant::CNPVariant(const WCHAR_T* text)
{
    Utils::initVariant(text, *this);
}

CNPVariant::CNPVariant(const std::u16string& text)
{
    Utils::initVariant(text, *this);
}

void CJSArray::get(unsigned index, CNPVariant& out) const
{
    out = index < value().size() ? value()[index] : Json::Value();
}

void CJSArray::set(unsigned, const CNPVariant& element)
{
    value().append(element.value());
}

unsigned CJSArray::length() const
{
    return value().size();
}
