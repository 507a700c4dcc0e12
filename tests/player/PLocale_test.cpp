/*
 * Tests the process-wide default locale id and the mapping from a locale name to an id. The
 * default is global state: one test reads it and the next overwrites it and restores it, so the
 * reading test must run first in this binary. Name mapping is checked by a parameterized suite
 * that tries each name against two fallbacks, so a case that falls back must return whichever
 * fallback was passed.
 */
#include "PLocale.h"
#include "PString.h"

#include <gtest/gtest.h>

namespace {

// Must run before anything in this binary changes the default.
TEST(PLocaleDefault, StartsAsEnglish)
{
    EXPECT_EQ(PLocale::getDefaultLocaleId(), PLocale::English);
    // The English enumerator is also pinned to the raw value 1, which the name cases below use as
    // their expected id.
    EXPECT_EQ(PLocale::getDefaultLocaleId(), 1);
}

TEST(PLocaleDefault, StoresAnyValue)
{
    const PLocale::LocaleID before = PLocale::getDefaultLocaleId();
    // Ids outside the named ones, a large one and a negative one among them, pass through the cast
    // and must read back unchanged.
    for (int id : {2, 0x10000, 7, -3}) {
        PLocale::setDefaultLocaleId(static_cast<PLocale::LocaleID>(id));
        EXPECT_EQ(PLocale::getDefaultLocaleId(), id);
    }
    // Restoring the earlier id keeps later tests from seeing the last stored value, -3.
    PLocale::setDefaultLocaleId(before);
}

struct NameCase
{
    const char* name;
    int expected; // 0 stands for the fallback
};

class PLocaleFromName : public ::testing::TestWithParam<NameCase>
{
};

TEST_P(PLocaleFromName, MapsNameOrFallsBack)
{
    const NameCase& c = GetParam();
    for (PLocale::LocaleID fallback : {PLocale::English, PLocale::Custom}) {
        // A zero expectation resolves to the fallback in play, so 'de_DE' expects English in the
        // first pass and Custom in the second.
        const int expected = c.expected ? c.expected : fallback;
        EXPECT_EQ(PLocale::getLocaleIdFromName(PString(c.name), fallback), expected)
            << "name '" << c.name << "' fallback " << fallback;
    }
}

// The cases show that matching is case-sensitive and works on substrings: 'rus' and 'ru_RU' hit on
// 'ru', and 'en-us' hits on 'us'.
INSTANTIATE_TEST_SUITE_P(Names, PLocaleFromName,
                         ::testing::Values(NameCase{"ru", 2}, NameCase{"ru_RU", 2}, NameCase{"rus", 2},
                                           NameCase{"us", 1}, NameCase{"en-us", 1},
                                           // upper-case US does not match
                                           NameCase{"en_US", 0}, NameCase{"RU", 0},
                                           // contains "us" but not "ru"
                                           NameCase{"Russian", 1},
                                           // contains both: "ru" wins
                                           NameCase{"russian", 2}, NameCase{"", 0}, NameCase{"en", 0},
                                           NameCase{"de_DE", 0}));

} // namespace
