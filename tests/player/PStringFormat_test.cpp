/*
 * Tests PString::format and arg. They replace %1 to %9 with the text of the matching argument and
 * turn %% into %, in one left-to-right pass. With no arguments the text comes back as it is, and
 * the format string itself is never changed.
 */
#include "PString.h"
#include "PVariant.h"

#include <gtest/gtest.h>

#include <vector>

TEST(PStringFormat, TokensAreReplacedInOneScan)
{
    struct Case {
        const char* format;
        std::vector<PVariant> args;
        const char* expected;
    };
    // Only one digit follows the %, so %10 is %1 followed by 0. %0, a number above the argument
    // count, a % before a non-digit, and a trailing % are all kept as written.
    const std::vector<Case> cases = {
        {"%% and %1", {}, "%% and %1"}, // no arguments: the text as it is
        {"%1 %2", {PVariant("a")}, "a %2"},
        {"%10", {PVariant("a")}, "a0"},
        {"%0%1", {PVariant("a")}, "%0a"},
        {"50%", {PVariant("a")}, "50%"},
        {"%1%2", {PVariant("a%"), PVariant("b")}, "a%b"}, // inserted text is not scanned
        {"%1", {PVariant("%1")}, "%1"},
        {"%1,%1", {PVariant("x")}, "x,x"},
        {"%%1", {PVariant("x")}, "%1"},
        {"100%% of %1", {PVariant("x")}, "100% of x"},
        {"%a % %", {PVariant("x")}, "%a % %"},
        {"", {PVariant("x")}, ""},
        {"%2-%1", {PVariant("a"), PVariant("b")}, "b-a"},
        {"%9", {1, 2, 3, 4, 5, 6, 7, 8, 9}, "9"},
        {"%1%3", {PVariant("a"), PVariant("b")}, "a%3"},
        // each argument through its text form; integers in signed decimal
        {"[%1|%2|%3|%4]", {PVariant(short(-1)), PVariant(true), PVariant(1.5), PVariant()}, "[-1|true|1.5|]"},
        {"%1", {PVariant(PString("\xC3\xA9t\xC3\xA9"))}, "\xC3\xA9t\xC3\xA9"},
    };
    for (auto const& c : cases) {
        PString f(c.format);
        EXPECT_EQ(f.format(c.args, PString::FormaterOptions()).toStdString(), c.expected) << c.format;
        EXPECT_EQ(f.toStdString(), c.format) << "the format text itself stays unchanged";
    }
}

TEST(PStringFormat, ArgIsFormatWithOneValue)
{
    PString f("port %1 of %2: 100%%");
    EXPECT_EQ(f.arg(PVariant(3), PString::FormaterOptions()).toStdString(), "port 3 of %2: 100%");
    // Without options, arg formats a negative int in signed decimal.
    EXPECT_EQ(PString("%1").arg(PVariant(-42)).toStdString(), "-42");
}

TEST(PStringFormat, SharedTextIsNotChanged)
{
    PString original("%1!");
    PString copy = original;
    // Formatting a shared copy returns a new string and leaves both holders reading the original
    // text.
    PString result = copy.arg(PVariant("hi"));
    EXPECT_EQ(result.toStdString(), "hi!");
    EXPECT_EQ(original.toStdString(), "%1!");
    EXPECT_EQ(copy.toStdString(), "%1!");
}
