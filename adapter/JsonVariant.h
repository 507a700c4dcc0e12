#pragma once
// Values between COM add-ins (VARIANTs) and the host's page values. Texts cross as UTF-16 and
// UTF-8 through the strict conversions; a BSTR or SAFEARRAY that cannot be had throws
// std::bad_alloc.

#include "CNPVariant.h"

#include <windows.h>
#include <oaidl.h>

// False, value untouched, for arrays and objects; an integer beyond 32 bits is invalid_args.
// value must hold nothing that needs clearing.
bool jsonToVariant(const CNPVariant& page, VARIANT& value);
// False, page untouched, for a type without page form.
bool variantToJson(const VARIANT& value, CNPVariant& page);
// Element i from page element i, for i within both; an element that does not convert stays
// empty. An array that is no one-dimensional array of VARIANTs has no elements.
void jsonArrayToSafeArray(const CJSArray& page, SAFEARRAY* array);
// Every element in order; one that does not convert gives null. An array that is no
// one-dimensional array of VARIANTs gives none.
void safeArrayToJsonArray(SAFEARRAY* array, CJSArray& page);
