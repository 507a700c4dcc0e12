#pragma once
// Real-to-integer truncation that stays defined for every input: values beyond the
// target's range saturate and NaN gives 0, where a plain cast would be undefined.

#include <cmath>
#include <cstdint>
#include <limits>

namespace player {

inline int32_t truncToInt32(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 2147483648.0)
        return std::numeric_limits<int32_t>::max();
    if (v <= -2147483649.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

inline int64_t truncToInt64(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 9223372036854775808.0)
        return std::numeric_limits<int64_t>::max();
    if (v < -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

// Negative values wrap as their signed truncation does, the way a negative integer
// reads through an unsigned reader.
inline uint64_t truncToUInt64(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 18446744073709551616.0)
        return std::numeric_limits<uint64_t>::max();
    if (v < 0)
        return static_cast<uint64_t>(truncToInt64(v));
    return static_cast<uint64_t>(v);
}

} // namespace player
