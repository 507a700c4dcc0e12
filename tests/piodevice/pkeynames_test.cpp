/*
 * Checks the key-name table both ways. getKeyName turns a code into a name, or into empty text
 * where the code has none. With a press flag it returns a quoted form whose case or underscore
 * marks press or release. getKeyCodeByName turns a name back into a code. The last test walks the
 * codes below 256 and checks that each multi-character name leads back to its code, apart from two
 * names that look up as 0.
 */
#include <gtest/gtest.h>

#include "pkeynames.h"

namespace {

struct NameCase {
    unsigned code;
    const char* name;
};

// The table samples each band: control names, printable ASCII that names itself, lower-case
// letters and other gaps with no name (empty), named codes above 127, the F-key band from 241, and
// codes of 256 or more, which are expected to give empty text.
TEST(KeyNames, NameOfEachKindOfCode)
{
    const NameCase cases[] = {
        {0, "NONE"}, {8, "BACKSPACE"}, {13, "ENTER"}, {29, "GS"}, {32, "SPACE"}, {33, "!"},
        {48, "0"}, {65, "A"}, {90, "Z"}, {96, "`"}, {97, ""}, {122, ""}, {123, "{"}, {126, "~"},
        {127, "DEL"}, {129, "ALTR"}, {135, ""}, {172, "ArrowUp"}, {173, "LeftAlt"}, {174, "RightAlt"},
        {175, "ArrowDn"}, {176, "NUM0"}, {185, "NUM9"}, {186, "NumpadEnter"}, {191, "NUMLOCK"},
        {194, "SEP"}, {240, ""}, {241, "F1"}, {248, "F8"}, {252, "F12"}, {253, ""}, {255, ""},
        {256, ""}, {0x141, ""},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(getKeyName(c.code).toStdString(), c.name) << "code " << c.code;
}

struct QuotedCase {
    unsigned code;
    int keyDown;
    const char* quoted;
};

// A nonzero keyDown (4 counts like 1) puts the underscore after a one-character name and keeps a
// long name upper-case. Zero puts the underscore before the name or lowers the long name.
// 'LeftAlt' keeps its mixed case on press, and a code with no name gives just the two quotes.
TEST(KeyNames, QuotedFormMarksPressAndRelease)
{
    const QuotedCase cases[] = {
        {65, 1, "'A_'"}, {65, 0, "'_A'"}, {49, 4, "'1_'"}, {126, 0, "'_~'"},
        {13, 1, "'ENTER'"}, {13, 0, "'enter'"}, {248, 0, "'f8'"}, {186, 0, "'numpadenter'"},
        {173, 1, "'LeftAlt'"}, {97, 1, "''"}, {97, 0, "''"}, {300, 1, "''"},
    };
    for (const QuotedCase& c : cases)
        EXPECT_EQ(getKeyName(c.code, c.keyDown).toStdString(), c.quoted) << "code " << c.code;
}

struct CodeCase {
    PString name;
    unsigned code;
};

// Lookup folds single letters to upper case ('a' gives 65) but matches long names exactly, so
// 'f10' and 'Enter' give 0. 'ALTL' gives 128, while 'ALTR', 'NONE' and the empty name all give 0.
TEST(KeyNames, CodeByName)
{
    const CodeCase cases[] = {
        {PString("a"), 65}, {PString("A"), 65}, {PString("~"), 126}, {PString("1"), 49},
        {PString("F10"), 250}, {PString("f10"), 0}, {PString("ENTER"), 13}, {PString("Enter"), 0},
        {PString("NumpadEnter"), 186}, {PString("LeftAlt"), 173}, {PString("ALTL"), 128},
        {PString("ALTR"), 0}, {PString("NONE"), 0}, {PString(""), 0}, {PString("GS"), 29},
        {PString("NUM7"), 183}, {PString("SEP"), 194}, {PString("DEL"), 127},
        // A non-ASCII character: its first UTF-8 byte widened as a signed byte.
        {PString(u"\u00e9"), static_cast<unsigned>(static_cast<int>(static_cast<signed char>(0xC3)))},
    };
    for (const CodeCase& c : cases)
        EXPECT_EQ(getKeyCodeByName(c.name), c.code) << c.name.toStdString();
}

TEST(KeyNames, EveryNamedCodeExceptNoneAndAltRightRoundTrips)
{
    int named = 0;
    for (unsigned code = 0; code < 256; ++code) {
        const PString name = getKeyName(code);
        // Empty and one-character names are skipped, so only multi-character names take part in
        // the round trip and in the count.
        if (name.size() <= 1)
            continue;
        // Codes 0 ('NONE') and 129 ('ALTR') have names that look up as 0, so they are checked for
        // that and kept out of the count.
        if (code == 0 || code == 129) {
            EXPECT_EQ(getKeyCodeByName(name), 0u) << name.toStdString();
            continue;
        }
        ++named;
        EXPECT_EQ(getKeyCodeByName(name), code) << name.toStdString();
    }
    // There are 51 multi-character named codes in 1..255 apart from 129; adding or removing a name
    // in the table changes this number.
    EXPECT_EQ(named, 51);
}

} // namespace
