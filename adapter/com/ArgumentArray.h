#pragma once
// The arguments of a by-name call cross as a one-dimensional SAFEARRAY of VARIANTs, from the
// page and back from the add-in, which may put an array of its own in their place. Elements are
// read as VARIANTs: any other array (another element type, more dimensions) would be read out
// of its bounds, so it is refused before any element is touched.

#include <windows.h>
#include <oleauto.h>

namespace com {

// S_OK for an array that may be read as arguments, else E_INVALIDARG.
inline HRESULT checkArgumentArray(SAFEARRAY* array)
{
    VARTYPE type = VT_EMPTY;
    if (!array || SafeArrayGetDim(array) != 1 || array->cbElements != sizeof(VARIANT) ||
        FAILED(SafeArrayGetVartype(array, &type)) || type != VT_VARIANT)
        return E_INVALIDARG;
    return S_OK;
}

inline HRESULT checkArgumentArray(const VARIANT& value)
{
    return V_VT(&value) == (VT_ARRAY | VT_VARIANT) ? checkArgumentArray(V_ARRAY(&value)) : E_INVALIDARG;
}

} // namespace com
