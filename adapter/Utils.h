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

bool NPVariantToVariant(const CNPVariant& value, tVariant* target);
bool VariantToNPVariant(const tVariant* value, CNPVariant& target);
// The types every flavour of page value converts alike.
bool VariantToNPVariantShared(const tVariant* value, CNPVariant& target);
void jsArrayTotVariantArray(const CJSArray& array, std::vector<CtVariant>& variants);
void tVariantArrayTojsArray(const std::vector<CtVariant>& variants, CJSArray& array);

} // namespace Utils
