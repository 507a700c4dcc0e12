/*
 * Answers IObjectSafety from one set of enabled options shared by every interface. Each call first
 * checks, through the object's own QueryInterface, that the interface it asks about exists.
 */
#pragma once
// IObjectSafety for an object that claims the options Supported for every interface it has.

#include <objsafe.h>

namespace com {

template <DWORD Supported>
class ObjectSafetyImpl : public IObjectSafety
{
public:
    STDMETHODIMP GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled) override
    {
        if (!supported || !enabled)
            return E_POINTER;
        const HRESULT hr = hasInterface(iid);
        *supported = SUCCEEDED(hr) ? Supported : 0;
        *enabled = SUCCEEDED(hr) ? enabled_ : 0;
        return hr;
    }

    STDMETHODIMP SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled) override
    {
        const HRESULT hr = hasInterface(iid);
        if (FAILED(hr))
            return hr;
        // A mask bit outside Supported refuses the whole call and changes nothing.
        if (mask & ~Supported)
            return E_FAIL;
        // Only the masked bits change: enabled_ 01, mask 10 and enabled 10 give 11.
        enabled_ = (enabled_ & ~mask) | (enabled & mask);
        return S_OK;
    }

private:
    HRESULT hasInterface(REFIID iid)
    {
        IUnknown* found = nullptr;
        const HRESULT hr = QueryInterface(iid, reinterpret_cast<void**>(&found));
        if (SUCCEEDED(hr))
            found->Release();
        return hr;
    }

    DWORD enabled_ = 0;
};

} // namespace com
