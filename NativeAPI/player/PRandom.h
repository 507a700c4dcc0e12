#pragma once

#include <cstdint>
#include <random>
#include <string>

// Random numbers from a generator of the calling thread's own, so that drawing needs no lock.
class PRandom {
public:
    PRandom() = delete;

    // Uniform in [lowest, highest]; lowest must not be greater than highest.
    static unsigned int randomI(unsigned int lowest, unsigned int highest);
    // Uniform in [lowest, highest).
    static double randomR(double lowest, double highest);
};

// length characters drawn uniformly from the alphabet; empty for an empty alphabet.
std::string genGUID(int length, std::string const& alphabet);
// Bit 0 of flags selects the decimal digits; without it the result is empty.
std::string genGUID(int length, int flags);

// The calling thread's generator, made and seeded from the system's random source on its
// first use.
std::mt19937_64& getGenerator();

// One seed from the system's random source (one source per platform); throws
// std::system_error when the source cannot be read.
std::uint32_t pRandomSeed();
