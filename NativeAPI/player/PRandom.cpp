/*
 * Hands each thread its own 64-bit Mersenne Twister, created and seeded with pRandomSeed() the
 * first time that thread asks. Uniform integers, reals and random strings are drawn from it. The
 * mutex guards only the finding or adding of the thread's entry; the drawing itself runs without
 * the lock.
 */
#include "PRandom.h"

#include <map>
#include <mutex>
#include <thread>

namespace {

class GeneratorPool {
public:
    std::mt19937_64& generator()
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = generators.find(std::this_thread::get_id());
        if (it == generators.end()) {
            // Entries are never removed, so the map grows by one generator for each thread that
            // ever draws.
            it = generators.emplace(std::this_thread::get_id(), std::mt19937_64(pRandomSeed())).first;
        }
        // Map nodes stay put, and only their own thread draws from them.
        return it->second;
    }

private:
    std::mutex mutex;
    std::map<std::thread::id, std::mt19937_64> generators;
};

GeneratorPool g_random_generator_pool;

std::string const& digitDictionary()
{
    static std::string const g_digitDictionary = "0123456789";
    return g_digitDictionary;
}

} // namespace

std::mt19937_64& getGenerator()
{
    return g_random_generator_pool.generator();
}

unsigned int PRandom::randomI(unsigned int lowest, unsigned int highest)
{
    // Both ends are included, and lowest must not exceed highest.
    std::uniform_int_distribution<unsigned int> distribution(lowest, highest);
    return distribution(getGenerator());
}

double PRandom::randomR(double lowest, double highest)
{
    // Values fall in [lowest, highest).
    std::uniform_real_distribution<double> distribution(lowest, highest);
    return distribution(getGenerator());
}

std::string genGUID(int length, std::string const& alphabet)
{
    if (alphabet.empty())
        return std::string();
    std::string result(static_cast<std::string::size_type>(length), '\0');
    std::uniform_int_distribution<unsigned int> position(0, static_cast<unsigned int>(alphabet.size() - 1));
    std::mt19937_64& generator = getGenerator();
    for (auto& c : result)
        c = alphabet[position(generator)];
    return result;
}

std::string genGUID(int length, int flags)
{
    // Only bit 1 selects an alphabet. For example, flags 0 or 2 give an empty alphabet, and so an
    // empty string whatever the length.
    return genGUID(length, (flags & 1) ? digitDictionary() : std::string());
}
