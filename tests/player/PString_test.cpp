/*
 * Tests PString, a string of UTF-16 code units shared copy-on-write. The tests cover building it
 * from UTF-8, UTF-16 and wide text, converting back, access by index and iterator, search, replace
 * and remove, trimming, ASCII-only case changes, substrings, splitting, comparison and hashing.
 * units() exposes the stored code units so that expectations are exact. Several tests copy a const
 * original, change the copy and check that the original still reads the same, which shows that
 * each mutating call detaches first.
 */
#include "PString.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

std::u16string units(const PString& s)
{
    return s.toInternalString();
}

TEST(PStringConstruction, FromUtf8)
{
    // With a char pointer, a length of 0 means reading up to the terminator.
    EXPECT_EQ(units(PString("abc", 0)), u"abc");
    // A null pointer gives an empty string whatever length is passed.
    EXPECT_EQ(units(PString(static_cast<const char*>(nullptr), 5)), u"");
    // An explicit length keeps embedded zero bytes.
    EXPECT_EQ(units(PString("a\0b", 3)), std::u16string(u"a\0b", 3));
    EXPECT_EQ(units(PString("abcdef", 2)), u"ab");
    // A stray continuation byte is dropped rather than replaced, so its neighbours join into "ab".
    EXPECT_EQ(units(PString("a\x80" "b")), u"ab");
    EXPECT_EQ(units(PString(std::string("x\xC3\xA9"))), u"x\u00E9");
    EXPECT_EQ(units(PString(3ul, 'z')), u"zzz");
    EXPECT_EQ(units(PString(3ul, '\xE9')), u"");  // no byte from 0x80 up is text alone
}

TEST(PStringConstruction, FromUtf16AndWide)
{
    const char16_t text[] = u"ab\0c";
    // With char16_t, a length of 0 likewise stops at the first zero unit.
    EXPECT_EQ(units(PString(text, 0)), u"ab");
    EXPECT_EQ(units(PString(text, 4)), std::u16string(u"ab\0c", 4));
    EXPECT_EQ(units(PString(static_cast<const char16_t*>(nullptr), 3)), u"");
    // Unpaired surrogate units are stored exactly as given.
    EXPECT_EQ(units(PString(2ul, char16_t(0xD800))), std::u16string(2, char16_t(0xD800)));
    EXPECT_EQ(units(PString(0ul, u'x')), u"");
    EXPECT_EQ(units(PString(std::u16string{0xDC00})), std::u16string{0xDC00});
    EXPECT_EQ(units(PString(L"w\u00E9")), u"w\u00E9");
    EXPECT_EQ(units(PString(L"abc", 2)), u"ab");
    EXPECT_EQ(units(PString(static_cast<const wchar_t*>(nullptr), 2)), u"");
    // A wchar_t above 0xFFFF is cut to its low 16 bits, not split into a pair.
    EXPECT_EQ(units(PString(std::wstring{wchar_t(0x1F600)})), std::u16string{0xF600});
}

TEST(PStringConversion, AboveBmpRoundTrip)
{
    const PString s("\xF0\x9F\x98\x80");
    EXPECT_EQ(units(s), (std::u16string{0xD83D, 0xDE00}));
    EXPECT_EQ(s.toStdString(), "\xF0\x9F\x98\x80");
    // toStdWString copies units one for one, so the pair stays two wchar_t values even where
    // wchar_t has 32 bits.
    EXPECT_EQ(s.toStdWString(), (std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}));
    // size counts UTF-16 units: 2 here for one four-byte UTF-8 character.
    EXPECT_EQ(s.size(), 2u);
}

TEST(PStringConversion, LoneSurrogateGivesNoUtf8)
{
    // A lone surrogate has no UTF-8 form, and the whole result comes back empty.
    EXPECT_EQ(PString(std::u16string{0xD800}).toStdString(), "");
}

TEST(PStringAccess, AtChecksBounds)
{
    PString s("ab");
    const PString& cs = s;
    EXPECT_EQ(cs.at(1), u'b');
    EXPECT_THROW(cs.at(2), std::out_of_range);
    // The mutable at() also rejects -1.
    EXPECT_THROW(s.at(-1), std::out_of_range);
    // The mutable at() returns a reference that writes into the string.
    s.at(0) = u'x';
    EXPECT_EQ(units(s), u"xb");
    EXPECT_EQ(cs[1], u'b');
}

TEST(PStringAccess, IteratesUnits)
{
    const PString s(u"abc");
    EXPECT_EQ(std::u16string(s.begin(), s.end()), u"abc");
    EXPECT_EQ(std::u16string(s.rbegin(), s.rend()), u"cba");
}

// Every mutable access gives the string its own copy before handing it out.
TEST(PStringCopyOnWrite, MutableAccessDetaches)
{
    const PString original("abc");
    PString a = original;
    a[0] = u'x';
    PString b = original;
    *b.begin() = u'y';
    PString c = original;
    *c.rbegin() = u'z';
    PString d = original;
    d.at(1) = u'w';
    EXPECT_EQ(units(original), u"abc");
    EXPECT_EQ(units(a), u"xbc");
    EXPECT_EQ(units(b), u"ybc");
    EXPECT_EQ(units(c), u"abz");
    EXPECT_EQ(units(d), u"awc");
}

TEST(PStringCopyOnWrite, ChangesDoNotLeakIntoCopies)
{
    const PString original("a b ");
    PString s = original;
    s += PString("!");
    // Each call returns the string itself, so the chain edits s in place. "a b !" becomes "a_b_!",
    // trim finds nothing to remove at either end, and upper case gives "A_B_!".
    s.replace(" ", "_").trim().toUpperCase();
    EXPECT_EQ(units(original), u"a b ");
    EXPECT_EQ(units(s), u"A_B_!");
}

TEST(PStringMove, SourceIsEmptyAndReusable)
{
    PString a("text");
    PString b(std::move(a));
    EXPECT_EQ(units(b), u"text");
    // The moved-from string reads as empty and accepts new text.
    EXPECT_EQ(a.size(), 0u);  // NOLINT(bugprone-use-after-move)
    a += PString("again");
    EXPECT_EQ(units(a), u"again");
    PString c;
    c = std::move(b);
    EXPECT_EQ(units(c), u"text");
    EXPECT_EQ(b.size(), 0u);  // NOLINT(bugprone-use-after-move)
}

TEST(PStringSearch, Find)
{
    const PString s("abcb");
    EXPECT_EQ(s.find("b"), 1);
    EXPECT_EQ(s.find("b", 2), 3);
    EXPECT_EQ(s.find("x"), -1);
    // A negative start finds nothing.
    EXPECT_EQ(s.find("b", -1), -1);
    // The empty needle is found at the end position 3, but not past it.
    EXPECT_EQ(PString("abc").find("", 3), 3);
    EXPECT_EQ(PString("abc").find("", 4), -1);
    EXPECT_EQ(s.find("abcbx"), -1);
}

TEST(PStringSearch, RfindAndContains)
{
    // The second argument is where the backward search starts, and at 3 it finds the last b
    // itself.
    EXPECT_EQ(PString("abcb").rfind("b", 3), 3);
    EXPECT_EQ(PString("abcb").rfind("b"), 3);
    EXPECT_EQ(PString("abc").rfind("x"), -1);
    // Every text contains the empty string, the empty text included.
    EXPECT_TRUE(PString("abc").contains(""));
    EXPECT_TRUE(PString("").contains(""));
    EXPECT_TRUE(PString("abc").contains("bc"));
    EXPECT_FALSE(PString("abc").contains("Bc"));
}

TEST(PStringSearch, EndsWithNeedsStrictlyLongerText)
{
    struct Case { const char* text; const char* suffix; bool expected; };
    // A suffix as long as the text, or an empty one, never matches, so "abc" does not end with
    // "abc".
    const Case cases[] = {{"abc", "bc", true}, {"abc", "abc", false}, {"", "", false},
                          {"abc", "", false},  {"bc", "abc", false},  {"abc", "bd", false}};
    for (const auto& c : cases)
        EXPECT_EQ(PString(c.text).endsWith(c.suffix), c.expected) << c.text << " / " << c.suffix;
}

struct EditCase
{
    const char* text;
    const char* what;
    const char* with;
    const char* expected;
};

class PStringReplaceTest : public ::testing::TestWithParam<EditCase> {};

TEST_P(PStringReplaceTest, Replaces)
{
    PString s(GetParam().text);
    EXPECT_EQ(&s.replace(GetParam().what, GetParam().with), &s);
    EXPECT_EQ(s.toStdString(), GetParam().expected);
}

// For abb, the ab at 0 becomes xa, giving xab; the rescan from 1 then finds ab there, giving xxa.
// When the replacement contains the searched text, as with a to xaa, each original match is
// replaced once, so aa gives xaaxaa. An empty search text puts the replacement before, between and
// after the units.
INSTANTIATE_TEST_SUITE_P(
    Table, PStringReplaceTest,
    ::testing::Values(EditCase{"aaa", "a", "b", "bbb"}, EditCase{"abab", "ab", "x", "xx"},
                      // Rescanning from one unit after each replacement's start.
                      EditCase{"abb", "ab", "xa", "xxa"}, EditCase{"abc", "x", "y", "abc"},
                      EditCase{"a.b.c", ".", "", "abc"}, EditCase{"", "a", "b", ""},
                      // Arguments with which the rescan never ends: one pass instead.
                      EditCase{"a", "a", "ba", "ba"}, EditCase{"aa", "a", "xaa", "xaaxaa"},
                      EditCase{"ab", "", "-", "-a-b-"}, EditCase{"", "", "-", "-"},
                      EditCase{"ab", "", "", "ab"}));

TEST(PStringReplace, TextReplacedByItselfTerminates)
{
    PString s("xy");
    // s serves as the text being edited and as both arguments, yet the call must end and leave xy.
    s.replace(s, s);
    EXPECT_EQ(units(s), u"xy");
}

TEST(PStringRemove, CountsAndRescansFromRemovalPoint)
{
    struct Case { const char* text; const char* what; unsigned long start, count; const char* expected; };
    // count caps how many matches are removed, and 0 removes none. After each removal the search
    // resumes at the removal point, so a match joined together from earlier text is missed: aabb
    // loses the ab at 1 and keeps the new ab at 0. An empty pattern, or a start past the end,
    // changes nothing.
    const Case cases[] = {
        {"xababy", "ab", 0, 1, "xaby"}, {"xababy", "ab", 0, 2, "xy"}, {"xababy", "ab", 0, 0, "xababy"},
        {"aabb", "ab", 0, 5, "ab"},  // the joined 'ab' starts before the search position
        {"abab", "ab", 1, 5, "ab"},     {"abc", "", 0, 5, "abc"},      {"abc", "c", 9, 5, "abc"},
    };
    for (const auto& c : cases) {
        PString s(c.text);
        s.remove(c.what, c.start, c.count);
        EXPECT_EQ(s.toStdString(), c.expected) << c.text << " - " << c.what;
    }
}

TEST(PStringRemoveFromLeft, LooksAtFirstUnitOnly)
{
    struct Case { const char* text; const char* prefix; const char* expected; };
    // Only the text's first unit is checked: if it occurs anywhere in the prefix, as many units as
    // the prefix has are removed, up to the whole text. So vwxyz1 loses five units and keeps 1.
    const Case cases[] = {{"/dev/ttyS0", "/dev/", "ttyS0"},
                          {"dev", "/dev/", ""},  // 'd' occurs in the prefix, text is shorter
                          {"xyz", "/dev/", "xyz"},
                          {"vwxyz1", "/dev/", "1"},  // 'v' occurs in the prefix
                          {"", "/dev/", ""},
                          {"abc", "", "abc"}};
    for (const auto& c : cases) {
        PString s(c.text);
        EXPECT_EQ(&s.removeFromLeft(c.prefix), &s);
        EXPECT_EQ(s.toStdString(), c.expected) << c.text;
    }
}

TEST(PStringTrim, WhiteSpaceIsTheFixedUtf16Set)
{
    // Trimming removes space, tab, CR, LF and the zero unit, but not the vertical tab.
    EXPECT_EQ(units(PString(u"\t a b\r\n").trimed()), u"a b");
    EXPECT_EQ(units(PString(std::u16string(u"\0x\0", 3)).trimed()), u"x");
    EXPECT_EQ(units(PString(u"\vx").trimed()), u"\vx");
    EXPECT_EQ(units(PString(u" \t ").trimed()), u"");
    EXPECT_EQ(units(PString(u"").trimed()), u"");
    EXPECT_EQ(units(PString(u" a ").trimedLeft()), u"a ");
    EXPECT_EQ(units(PString(u" a ").trimedRight()), u" a");
    PString s(u"  x ");
    EXPECT_EQ(units(s.trim()), u"x");
}

TEST(PStringCase, AsciiLettersOnly)
{
    // Only ASCII letters change case, so U+00C0 and U+00DF are left as they are.
    EXPECT_EQ(units(PString(u"\u00C0BC").lowerCased()), u"\u00C0bc");
    EXPECT_EQ(units(PString(u"stra\u00DFe").upperCased()), u"STRA\u00DFE");
    EXPECT_EQ(units(PString(u"abc").capitalized()), u"Abc");
    EXPECT_EQ(units(PString(u"").capitalized()), u"");
    EXPECT_EQ(units(PString(u"\u00E9a").capitalized()), u"\u00E9a");
    PString s("aB");
    EXPECT_EQ(units(s.toLowerCase()), u"ab");
    EXPECT_EQ(units(s.toUpperCase()), u"AB");
    PString t("word");
    EXPECT_EQ(units(t.capitalize()), u"Word");
}

TEST(PStringSubstr, ClampsCountAndRejectsStartBeyondEnd)
{
    const PString s("abcdef");
    EXPECT_EQ(units(s.substr(2, 3)), u"cde");
    EXPECT_EQ(units(s.substr(4, 100)), u"ef");
    EXPECT_EQ(units(s.substr(6, 1)), u"");
    // A start equal to the size gives an empty string; a start past the size throws.
    EXPECT_THROW(s.substr(7, 1), std::out_of_range);
}

TEST(PStringSplit, AtUnitAndAtText)
{
    // Splitting at a unit keeps an empty piece in the middle but not a trailing one, and an empty
    // text gives no pieces.
    EXPECT_THAT(PString("a,,b,").split(u','), ElementsAre(PString("a"), PString(""), PString("b")));
    EXPECT_THAT(PString("").split(u','), IsEmpty());
    // The bool decides whether the text after the last separator is kept. With false, c is
    // dropped, and so is a text with no separator at all.
    EXPECT_THAT(PString("a;b;c").split(PString(";"), true), ElementsAre(PString("a"), PString("b"), PString("c")));
    EXPECT_THAT(PString("a;b;c").split(PString(";"), false), ElementsAre(PString("a"), PString("b")));
    EXPECT_THAT(PString("x").split(PString(";"), false), IsEmpty());
}

TEST(PStringCompare, ExactUnitsAndUnsignedOrder)
{
    EXPECT_EQ(PString("abc"), PString(u"abc"));
    EXPECT_NE(PString("abc"), PString("ABC"));
    // A trailing zero unit makes two strings differ.
    EXPECT_NE(PString("ab"), PString(std::u16string(u"ab\0", 3)));
    EXPECT_LT(PString("ab"), PString("abc"));
    // Order is decided unit by unit from the first, not by length, so b sorts after abc.
    EXPECT_GT(PString("b"), PString("abc"));
    // Units compare as unsigned 16-bit numbers.
    EXPECT_LT(PString(u"z"), PString(std::u16string{0xD800}));
    EXPECT_FALSE(PString("a") < PString("a"));
    EXPECT_TRUE(PString("abc") == "abc");
    EXPECT_TRUE("abc" == PString("abc"));
    EXPECT_EQ(units(PString("ab") + PString("cd")), u"abcd");
}

TEST(PStringHash, MatchesHashOfWideForm)
{
    for (const PString& s : {PString(""), PString("abc"), PString(std::u16string{0xD83D, 0xDE00}),
                             PString(std::string(200, 'q'))})
        // hash() answers an unsigned long, which has 32 bits on Windows.
        EXPECT_EQ(s.hash(), static_cast<unsigned long>(std::hash<std::wstring>()(s.toStdWString())));
    EXPECT_EQ(std::hash<PString>()(PString("k")), PString("k").hash());
}

TEST(PStringHash, WorksAsMapKey)
{
    std::unordered_map<PString, int> byName;
    byName[PString("Port")] = 1;
    // Strings built from UTF-8 and UTF-16 literals hash and compare alike and hit one entry; port,
    // which differs in case, makes a second.
    byName[PString(u"Port")] += 1;
    byName[PString("port")] = 5;
    EXPECT_EQ(byName.size(), 2u);
    // A wide literal finds the same entry, whose value is now 2.
    EXPECT_EQ(byName[PString(L"Port")], 2);
    std::map<PString, int> ordered{{PString("b"), 2}, {PString("a"), 1}};
    EXPECT_EQ(ordered.begin()->first, PString("a"));
}

TEST(PStringAppend, ToItself)
{
    PString s("ab");
    // Appending a string to itself doubles the text.
    s += s;
    EXPECT_EQ(units(s), u"abab");
    PString e;
    e += PString("x");
    EXPECT_EQ(units(e), u"x");
}

} // namespace
