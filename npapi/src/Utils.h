#pragma once
// The plug-in's page values made from component texts and values, and the mapping between
// page values and the component's variants.

#include "CNPVariant.h"
#include "CtVariant.h"
#include "TextUtils.h"

#include <string>
#include <vector>

class CNPObject;
class CJSArray;

namespace Utils {

// The target is overwritten without releasing what it held. Texts get a buffer of exactly
// their UTF-8 length; a failed allocation throws std::bad_alloc.
void initVariant(bool value, NPVariant& target);
void initVariant(int value, NPVariant& target);
void initVariant(double value, NPVariant& target);
void initVariant(const std::u16string& text, NPVariant& target);
void initVariant(const WCHAR_T* text, NPVariant& target);
void initVariant(const WCHAR_T* text, int count, NPVariant& target);
void initVariant(NPObject* object, NPVariant& target);
void initVariant(const CNPObject& object, NPVariant& target);

// False when the value has no component form (objects); the target is then unchanged.
bool NPVariantToVariant(const NPVariant& value, tVariant* target);
// False for the types the page has no form for; the target is then unchanged.
bool VariantToNPVariant(const tVariant* value, CNPVariant& target);
void jsArrayTotVariantArray(const CJSArray& array, std::vector<CtVariant>& variants);
void tVariantArrayTojsArray(const std::vector<CtVariant>& variants, CJSArray& array);

} // namespace Utils
