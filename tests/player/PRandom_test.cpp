/*
 * Tests the random helpers. randomI draws unsigned integers from an inclusive range, and randomR
 * draws reals from a range whose upper bound is excluded. genGUID builds digit strings either from
 * flags or from a given set of characters. getGenerator gives each thread its own std::mt19937_64,
 * seeded separately. The frequency checks use wide bounds around the expected counts.
 */
#include "PRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <thread>

TEST(PRandom, IntegersStayWithinInclusiveBounds)
{
    EXPECT_EQ(PRandom::randomI(5, 5), 5u);
    // A range of one value gives that value, also at the top of unsigned int.
    EXPECT_EQ(PRandom::randomI(4294967295u, 4294967295u), 4294967295u);
    std::array<int, 3> seen{};
    for (int i = 0; i < 3000; ++i) {
        unsigned int const v = PRandom::randomI(10, 12);
        ASSERT_GE(v, 10u);
        ASSERT_LE(v, 12u);
        ++seen[v - 10];
    }
    // With 3000 draws over three values, each value is expected about 1000 times, and 800 is the
    // lower bound.
    for (int n : seen)
        EXPECT_GT(n, 800); // each of the three values about 1000 times
    // The whole range: draws spread over both halves.
    int high = 0;
    for (int i = 0; i < 1000; ++i)
        high += PRandom::randomI(0, 4294967295u) >= 2147483648u;
    // Out of 1000 draws, about 500 should be 2^31 or above; the standard deviation is near 16, so
    // the 400 to 600 window spans about six of them each way.
    EXPECT_GT(high, 400);
    EXPECT_LT(high, 600);
}

TEST(PRandom, RealsStayWithinBounds)
{
    EXPECT_EQ(PRandom::randomR(1.5, 1.5), 1.5);
    double lowest = 10, highest = -10;
    for (int i = 0; i < 2000; ++i) {
        double const v = PRandom::randomR(-2.0, 3.0);
        ASSERT_GE(v, -2.0);
        // Unlike randomI, the upper bound here is excluded.
        ASSERT_LT(v, 3.0);
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    }
    EXPECT_LT(lowest, -1.9);
    EXPECT_GT(highest, 2.9);
}

TEST(PRandom, GuidFromAlphabetOrFlags)
{
    struct Case {
        int length;
        int flags;
        size_t size;
    };
    // Flags 1 and 3 give digit strings of the requested length; flags 0 and 2, and a length of 0,
    // give an empty string.
    for (auto c : {Case{12, 1, 12}, Case{12, 3, 12}, Case{12, 0, 0}, Case{12, 2, 0}, Case{0, 1, 0}}) {
        SCOPED_TRACE(testing::Message() << c.length << "/" << c.flags);
        std::string const id = genGUID(c.length, c.flags);
        EXPECT_EQ(id.size(), c.size);
        EXPECT_EQ(id.find_first_not_of("0123456789"), std::string::npos) << id;
    }
    EXPECT_EQ(genGUID(3, std::string("x")), "xxx");
    EXPECT_EQ(genGUID(0, std::string("x")), "");
    EXPECT_EQ(genGUID(5, std::string()), "");
    // An empty set of characters gives an empty string, while a negative length throws
    // std::length_error.
    EXPECT_THROW(genGUID(-1, std::string("x")), std::length_error);
}

TEST(PRandom, GuidDigitsAreUniform)
{
    std::array<int, 10> counts{};
    // 100000 digits over ten values give an expected 10000 each, which the bounds below check.
    std::string const digits = genGUID(100000, 1);
    for (char c : digits)
        ++counts[c - '0'];
    for (int n : counts) {
        EXPECT_GT(n, 9400); // expected 10000, standard deviation about 95
        EXPECT_LT(n, 10600);
    }
}

TEST(PRandom, EachThreadDrawsFromItsOwnGenerator)
{
    // Repeated calls on one thread answer the same generator object.
    std::mt19937_64* mine = &getGenerator();
    EXPECT_EQ(&getGenerator(), mine);
    std::mt19937_64* a = nullptr;
    std::mt19937_64* b = nullptr;
    unsigned int va = 0, vb = 0;
    std::thread ta([&] {
        a = &getGenerator();
        for (int i = 0; i < 1000; ++i)
            va ^= PRandom::randomI(0, 4294967295u);
    });
    std::thread tb([&] {
        b = &getGenerator();
        for (int i = 0; i < 1000; ++i)
            vb ^= PRandom::randomI(0, 4294967295u);
    });
    ta.join();
    tb.join();
    EXPECT_NE(a, b);
    EXPECT_NE(a, mine);
    EXPECT_NE(b, mine);
    EXPECT_NE(va, vb); // seeded separately
}
