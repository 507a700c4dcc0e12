#pragma once
// The conversions between page values of the native-messaging host and the component's
// variants.

#include "CNPVariant.h"
#include "TextUtils.h"

#include <string>
#include <vector>

namespace Utils {

void initVariant(bool value, CNPVariant& target);
void initVariant(int value, CNPVariant& target);
void initVariant(double value, CNPVariant& target);
void initVariant(const std::u16string& text, CNPVariant& target);
void initVariant(const WCHAR_T* text, CNPVariant& target);
void initVariant(const WCHAR_T* text, int count, CNPVariant& target);
void initVariant(const CNPVariant& value, CNPVariant& target);

// A page value where the component takes a 32-bit integer: what the JSON library gives as one
// (an integer or real in range, a boolean, null); anything else is invalid_args.
int32_t pageInt32(const Json::Value& value);
bool NPVariantToVariant(const CNPVariant& value, tVariant* target);
bool VariantToNPVariant(const tVariant* value, CNPVariant& target);
// The types every flavour of page value converts alike.
bool VariantToNPVariantShared(const tVariant* value, CNPVariant& target);
void jsArrayTotVariantArray(const CJSArray& array, std::vector<CtVariant>& variants);
void tVariantArrayTojsArray(const std::vector<CtVariant>& variants, CJSArray& array);

} // namespace Utils
