#pragma once
// Page numbers are doubles; where the component or a reader wants a 32-bit integer, every
// flavour of page value takes the number the same way.

#include <cmath>
#include <cstdint>

// The number truncated toward zero, when that fits 32 bits. NaN, the infinities and numbers
// beyond the range have no such value: casting them would be undefined.
inline bool truncatedInt32(double number, int32_t& out)
{
    const double truncated = std::trunc(number);
    if (!(truncated >= INT32_MIN && truncated <= INT32_MAX))
        return false;
    out = static_cast<int32_t>(truncated);
    return true;
}
