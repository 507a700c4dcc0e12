/*
 * Exercises the player string helpers: UTF-8 to UTF-16 and back, wchar_t conversions whose width
 * depends on the platform, whitespace tests and trimming, splitting, substring replacement,
 * number-to-text, case changes, printf-style formatting, suffix tests and list copying. Most tests
 * are value-parameterised tables, and a name field labels each generated test. The conversion
 * tables pin that malformed input is dropped rather than replaced, and which neighbouring byte or
 * unit goes with it.
 */
#include "pconversion.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// One decoding case: the test label, the UTF-8 input bytes and the expected UTF-16 units.
struct Utf8Case
{
    const char* name;
    std::string bytes;
    std::u16string units;
};

class Str2IstrTest : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Str2IstrTest, DecodesAndDropsMalformedSequences)
{
    // Malformed input yields no replacement character; the bad bytes simply vanish.
    EXPECT_EQ(player::str2istr(GetParam().bytes), GetParam().units);
}

// A four-byte sequence becomes a surrogate pair, while an encoded surrogate and an overlong
// two-byte form are both rejected.
INSTANTIATE_TEST_SUITE_P(
    Table, Str2IstrTest,
    ::testing::Values(
        Utf8Case{"TwoByteSequence", "a\xC3\xA9" "b", u"a\u00E9b"},
        Utf8Case{"InvalidLeadByte", "a\xFF" "b", u"ab"},
        // The byte at which the sequence turns out malformed goes with it.
        Utf8Case{"BrokenSequenceEatsNextByte", "a\xC3" "Ab", u"ab"},
        Utf8Case{"SequenceCutShortAtEnd", "a\xE2\x82", u"a"},
        Utf8Case{"Overlong", "\xC0\xAF", u""},
        Utf8Case{"StrayContinuation", "a\x80" "b", u"ab"},
        Utf8Case{"AboveBmpBecomesPair", "\xF0\x9F\x98\x80", std::u16string{0xD83D, 0xDE00}},
        Utf8Case{"EncodedSurrogateDropped", "x\xED\xA0\x80y", u"xy"},
        Utf8Case{"EmbeddedNulKept", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        Utf8Case{"Empty", "", u""}),
    [](const auto& info) { return std::string(info.param.name); });

struct Utf16Case
{
    const char* name;
    std::u16string units;
    std::string bytes;
};

class Istr2StrTest : public ::testing::TestWithParam<Utf16Case> {};

TEST_P(Istr2StrTest, EncodesAndDropsInvalidUnits)
{
    // Invalid units are dropped rather than replaced, just as in the decoding table.
    EXPECT_EQ(player::istr2str(GetParam().units), GetParam().bytes);
}

// A lone low surrogate and a high surrogate at the very end are both dropped.
INSTANTIATE_TEST_SUITE_P(
    Table, Istr2StrTest,
    ::testing::Values(
        Utf16Case{"PairJoined", std::u16string{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
        Utf16Case{"LoneLowSurrogate", std::u16string{0xDE00}, ""},
        // The unit after a high surrogate goes with it when it is no low surrogate.
        Utf16Case{"HighSurrogateThenLetter", std::u16string{0xD800, u'A'}, ""},
        Utf16Case{"HighSurrogateAtEnd", std::u16string{u'a', 0xD800}, "a"},
        Utf16Case{"Bmp", u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC"},
        Utf16Case{"Empty", u"", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// wchar_t holds a code point on Linux and a UTF-16 unit on Windows.
#if defined(_WIN32)
TEST(WideConversions, Wstr2StrReadsUtf16)
{
    // On Windows a lone low surrogate is dropped, just as it is for char16_t units.
    EXPECT_EQ(player::wstr2str(std::wstring{L'A', wchar_t(0xDE00), L'B'}), "AB");
    // As for the unit form: the unit after a high surrogate goes with it.
    EXPECT_EQ(player::wstr2str(std::wstring{L'A', wchar_t(0xD800), L'B'}), "A");
    // A valid pair is joined into one four-byte sequence.
    EXPECT_EQ(player::wstr2str(std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}), "\xF0\x9F\x98\x80");
}

TEST(WideConversions, Str2WstrGivesUtf16Units)
{
    // The four-byte sequence becomes two wchar_t units, and the malformed final byte is dropped.
    EXPECT_EQ(player::str2wstr("\xF0\x9F\x98\x80" "a\xFF"), (std::wstring{wchar_t(0xD83D), wchar_t(0xDE00), L'a'}));
}
#else
TEST(WideConversions, Wstr2StrDropsSurrogatesAndOutOfRange)
{
    // Surrogate values and 0x110000, just past the last Unicode code point, both vanish.
    const std::wstring w{L'A', wchar_t(0xD800), wchar_t(0x110000), L'B'};
    EXPECT_EQ(player::wstr2str(w), "AB");
    EXPECT_EQ(player::wstr2str(std::wstring{wchar_t(0x1F600)}), "\xF0\x9F\x98\x80");
}

TEST(WideConversions, Str2WstrGivesOneWcharPerCodePoint)
{
    // One wchar_t per code point here, with the malformed byte dropped.
    EXPECT_EQ(player::str2wstr("\xF0\x9F\x98\x80" "a\xFF"), (std::wstring{wchar_t(0x1F600), L'a'}));
}
#endif

TEST(WideConversions, UnitFormRoundTripsSurrogates)
{
    // A lone low surrogate and an embedded zero are copied unit for unit without validation, so
    // the round trip is exact.
    const std::u16string units{u'a', 0xD83D, 0xDE00, 0xDC00, 0};
    const std::wstring wide = player::istr2wstr(units);
    EXPECT_EQ(wide, (std::wstring{L'a', wchar_t(0xD83D), wchar_t(0xDE00), wchar_t(0xDC00), 0}));
    EXPECT_EQ(player::wstr2istr(wide), units);
}

TEST(WideConversions, Wstr2IstrKeepsLow16Bits)
{
    // Each wchar_t is cut to its low 16 bits rather than split into a pair, so 0x1F600 keeps only
    // 0xF600.
    EXPECT_EQ(player::wstr2istr(std::wstring{wchar_t(0x1F600)}), std::u16string{0xF600});
}

TEST(SConvert, PointerFormsHonourLength)
{
    const wchar_t text[] = L"abc\0de";
    // Length 0 reads up to the first zero, giving 3 units, while an explicit length of 6 keeps the
    // embedded zero.
    EXPECT_EQ((player::sConvert<char16_t, wchar_t>(text, 0)), u"abc");
    EXPECT_EQ((player::sConvert<char16_t, wchar_t>(text, 6)), std::u16string(u"abc\0de", 6));
    // A negative length throws std::length_error.
    EXPECT_THROW((player::sConvert<char16_t, wchar_t>(text, -1)), std::length_error);
    const char16_t units[] = {0xD83D, 0xDE00, 0};
    EXPECT_EQ((player::sConvert<wchar_t, char16_t>(units, 0)), (std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}));
}

TEST(IsSpaceChar, NarrowFollowsCLibraryPlusNul)
{
    // The narrow form counts NUL as space, along with the C library's six blanks.
    for (char c : {'\0', '\t', '\n', '\v', '\f', '\r', ' '})
        EXPECT_TRUE(player::isSpaceChar(c)) << int(c);
    for (char c : {'a', '_', '\x7F'})
        EXPECT_FALSE(player::isSpaceChar(c)) << int(c);
}

TEST(IsSpaceChar, Utf16SetIsFixed)
{
    for (char16_t c : {u'\0', u'\t', u'\n', u'\r', u' '})
        EXPECT_TRUE(player::isSpaceChar(c)) << int(c);
    // The UTF-16 set is only NUL, tab, LF, CR and space. Vertical tab, form feed, no-break space
    // and the line separator do not count.
    for (char16_t c : {char16_t(0x0B), char16_t(0x0C), char16_t(0xA0), char16_t(0x2028), u'a'})
        EXPECT_FALSE(player::isSpaceChar(c)) << int(c);
}

TEST(Trimming, BothEnds)
{
    EXPECT_EQ(player::trimed(std::string()), "");
    EXPECT_EQ(player::trimed(std::string(" \t\r\n")), "");
    // The 7-byte literal keeps its trailing NUL, so trimming a NUL is covered too.
    EXPECT_EQ(player::trimed(std::string("\v a b\f\0", 7)), "a b");
    EXPECT_EQ(player::trimed(std::u16string(u"\0x\0", 3)), u"x");
    // Vertical tab is not space in the UTF-16 set, so it stays.
    EXPECT_EQ(player::trimed(std::u16string(u"\vx")), u"\vx");
    EXPECT_EQ(player::trimed(std::u16string(u" \r\n")), u"");
}

TEST(Trimming, OneEnd)
{
    EXPECT_EQ(player::trimedLeft(std::u16string(u"  a b  ")), u"a b  ");
    EXPECT_EQ(player::trimedRight(std::u16string(u"  a b  ")), u"  a b");
    EXPECT_EQ(player::trimedLeft(std::u16string(u" \t ")), u"");
    EXPECT_EQ(player::trimedRight(std::u16string(u" \t ")), u"");
}

struct SplitCase
{
    std::string text;
    std::vector<std::string> pieces;
};

class SplitAtCharTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitAtCharTest, KeepsInnerEmptyPiecesDropsLastEmpty)
{
    // Example: a,,b, gives a, an empty piece and b. The inner empty piece stays, the final empty
    // piece is dropped, and empty text gives no pieces.
    EXPECT_EQ(player::split(GetParam().text, ','), GetParam().pieces);
}

INSTANTIATE_TEST_SUITE_P(Table, SplitAtCharTest,
                         ::testing::Values(SplitCase{"a,,b,", {"a", "", "b"}}, SplitCase{",a", {"", "a"}},
                                           SplitCase{",", {""}}, SplitCase{"", {}}, SplitCase{"abc", {"abc"}},
                                           SplitCase{"a,b,c", {"a", "b", "c"}}));

TEST(SplitAtString, LastPieceOnlyWhenAsked)
{
    using S = std::u16string;
    // The third argument decides whether text after the last separator becomes a piece. With
    // false, text that holds no separator at all gives nothing.
    EXPECT_THAT(player::split(S(u"a;b;c"), S(u";"), true), ElementsAre(u"a", u"b", u"c"));
    EXPECT_THAT(player::split(S(u"a;b;c"), S(u";"), false), ElementsAre(u"a", u"b"));
    EXPECT_THAT(player::split(S(u"a;"), S(u";"), true), ElementsAre(u"a"));
    EXPECT_THAT(player::split(S(u"a;"), S(u";"), false), ElementsAre(u"a"));
    EXPECT_THAT(player::split(S(u"x"), S(u";"), false), IsEmpty());
    EXPECT_THAT(player::split(S(u"x"), S(u";"), true), ElementsAre(u"x"));
    EXPECT_THAT(player::split(S(u""), S(u";"), true), IsEmpty());
    // Separators are matched without overlap, so four colons are two separators with one empty
    // piece between them.
    EXPECT_THAT(player::split(S(u"a::::b"), S(u"::"), true), ElementsAre(u"a", u"", u"b"));
    // An empty separator is never found and the scan must still end.
    EXPECT_THAT(player::split(S(u"ab"), S(), true), ElementsAre(u"ab"));
}

struct ReplaceCase
{
    const char* name;
    std::string text, what, with;
    unsigned long start, count;
    std::string expected;
};

class ReplaceSubstringsTest : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceSubstringsTest, Replaces)
{
    const auto& c = GetParam();
    const std::string original = c.text;
    EXPECT_EQ(player::replaceSubstrings(c.text, c.what, c.with, c.start, c.count), c.expected);
    // The input is left unchanged, and the result is a new string.
    EXPECT_EQ(c.text, original);
}

// 2^32 − 1, the largest 32-bit unsigned value, passed as count so that no case reaches the limit.
const unsigned long kAll = 4294967295UL;

// Rescan trace: in abb, ab is found at 0, giving xab. The search resumes at 1, finds ab again and
// gives xxa.
INSTANTIATE_TEST_SUITE_P(
    Table, ReplaceSubstringsTest,
    ::testing::Values(ReplaceCase{"DevicePrefix", "/dev/ttyS0", "/dev/", "", 0, kAll, "ttyS0"},
                      ReplaceCase{"CountZero", "/dev/ttyS0", "/dev/", "", 0, 0, "/dev/ttyS0"},
                      ReplaceCase{"CountLimits", "aaa", "a", "b", 0, 2, "bba"},
                      ReplaceCase{"StartSkips", "aaa", "a", "b", 1, kAll, "abb"},
                      ReplaceCase{"StartBeyondEnd", "aaa", "a", "b", 10, kAll, "aaa"},
                      // The search goes on one element after each replacement's start.
                      ReplaceCase{"Rescan", "abb", "ab", "xa", 0, kAll, "xxa"},
                      ReplaceCase{"EmptyWhat", "abc", "", "x", 0, kAll, "abc"},
                      ReplaceCase{"EmptyText", "", "a", "x", 0, kAll, ""},
                      // These would rescan forever: one pass instead.
                      ReplaceCase{"ReplacementHoldsWhat", "a", "a", "ba", 0, kAll, "ba"},
                      ReplaceCase{"ReplacementHoldsWhatTwice", "xax", "a", "aba", 0, kAll, "xabax"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(T2s, DefaultStreamFormatting)
{
    // Default stream formatting keeps six significant digits and switches to exponent form when
    // needed, so 1234567.0 becomes 1.23457e+06.
    EXPECT_EQ(player::t2s<char>(-5), "-5");
    EXPECT_EQ(player::t2s<char>(0.1), "0.1");
    EXPECT_EQ(player::t2s<char>(100000000.0f), "1e+08");
    EXPECT_EQ(player::t2s<char>(1234567.0), "1.23457e+06");
    EXPECT_EQ(player::t2s<char>(4294967295UL), "4294967295");
    EXPECT_EQ(player::t2s<wchar_t>(-12), L"-12");
    enum class Kind { A = 3 };
    enum Plain { B = 4 };
    // Scoped and plain enums alike are written as their underlying number.
    EXPECT_EQ(player::t2s<char>(Kind::A), "3");
    EXPECT_EQ(player::t2s<char>(B), "4");
}

TEST(CaseChanges, ClassicLocaleChangesAsciiOnly)
{
    // Only ASCII letters change, and the two-byte sequence is left as it is.
    EXPECT_EQ(player::tolower(std::string("AbC\xC3\x80")), "abc\xC3\x80");
    EXPECT_EQ(player::toupper(std::string("abc")), "ABC");
    EXPECT_EQ(player::tolower(std::wstring(L"ABC")), L"abc");
    EXPECT_EQ(player::toupper(std::wstring(L"abc")), L"ABC");
    // Only the first character is raised, and the rest of the text stays as given.
    EXPECT_EQ(player::tocapital(std::string("hello world")), "Hello world");
    EXPECT_EQ(player::tocapital(std::string()), "");
    EXPECT_EQ(player::tocapital(std::wstring(L"hello")), L"Hello");
}

TEST(Format, TrimsAndMeasures)
{
    // Blanks around the formatted result are trimmed away.
    EXPECT_EQ(player::format("  %d  ", 5), "5");
    EXPECT_EQ(player::format("%s", ""), "");
    EXPECT_EQ(player::format("%s-%d", "a", 7), "a-7");
    // Longer than any fixed buffer: the output is measured first.
    const std::string big(10000, 'x');
    // A 10000-character argument comes through whole, with its brackets.
    EXPECT_EQ(player::format("<%s>", big.c_str()), "<" + big + ">");
}

TEST(EndsWith, OnlyAStrictlyLongerTextEndsWithANonEmptySuffix)
{
    const struct {
        const char* text;
        const char* suffix;
        bool expected;
    } cases[] = {
        {"abc", "bc", true}, {"123\r", "\r", true}, {"bc", "bc", false},   {"c", "bc", false},
        {"abc", "", false},  {"", "\r", false},      {"", "", false},       {"abd", "bc", false},
    };
    // Equal text and suffix, an empty suffix and an empty text all give false.
    for (const auto& c : cases)
        EXPECT_EQ(player::endsWith(c.text, c.suffix), c.expected) << c.text << " / " << c.suffix;
}

TEST(List2Vector, KeepsOrder)
{
    // Elements are copied in list order, not sorted.
    EXPECT_EQ(player::list2vector(std::list<int>{3, 1, 2}), (std::vector<int>{3, 1, 2}));
}

} // namespace
