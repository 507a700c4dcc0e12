/*
 * Wraps plain values and UTF-16 text into page variants held as JSON values. Text is converted to
 * UTF-8 before the target is assigned, so malformed UTF-16 throws conversion_error and leaves the
 * target unchanged.
 */
#include "Utils.h"

namespace Utils {

void initVariant(bool value, CNPVariant& target)
{
    target = Json::Value(value);
}

void initVariant(int value, CNPVariant& target)
{
    target = Json::Value(value);
}

void initVariant(double value, CNPVariant& target)
{
    target = Json::Value(value);
}

void initVariant(const std::u16string& text, CNPVariant& target)
{
    // The counted overload is used so that zero units inside the string are kept.
    initVariant(text.data(), static_cast<int>(text.size()), target);
}

void initVariant(const WCHAR_T* text, CNPVariant& target)
{
    std::string utf8;
    wideToUTF8(text, utf8);
    target = Json::Value(utf8);
}

void initVariant(const WCHAR_T* text, int count, CNPVariant& target)
{
    std::string utf8;
    wideToUTF8(text, count, utf8);
    target = Json::Value(utf8);
}

void initVariant(const CNPVariant& value, CNPVariant& target)
{
    target = value.value();
}

} // namespace Utils
