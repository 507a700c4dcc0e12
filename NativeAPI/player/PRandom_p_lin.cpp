/*
 * Reads one seed from /dev/urandom through std::random_device.
 */
#include "PRandom.h"

std::uint32_t pRandomSeed()
{
    std::random_device device("/dev/urandom");
    return device();
}
