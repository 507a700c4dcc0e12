#include "PRandom.h"

#include <windows.h>
#include <bcrypt.h>

#include <system_error>

// std::random_device knows no "/dev/urandom" here: the system's generator takes its place.
std::uint32_t pRandomSeed()
{
    std::uint32_t seed = 0;
    const NTSTATUS status = BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&seed), sizeof seed,
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0)
        throw std::system_error(static_cast<int>(status), std::system_category(), "BCryptGenRandom");
    return seed;
}
