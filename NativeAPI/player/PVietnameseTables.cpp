// The eight Vietnamese code-page tables. TCVN3, VNI and VILAT follow from the
// structure of the letters (base vowel, tone mark), so they are derived from
// one grid of the letters; VISCII and VPS assign bytes without a pattern and
// are listed as the standards give them.
#include "PVietnameseEncodings.h"

#include <cstddef>

namespace player {
namespace {

// Every table built here maps it to the single byte A0, just as the byte table lists it.
constexpr wchar_t kNoBreakSpace = 0x00A0;

// Columns of the letter grid: the tone marks in the order TCVN3 numbers them.
enum Tone { NoTone, Grave, HookAbove, Tilde, Acute, DotBelow, ToneCount };

// The tone index selects the same column in small, capital, tcvn3 and vni, so each letter can be
// found from its row and tone alone.
struct VowelRow
{
    char latin;                     // the letter without any mark, small
    wchar_t small[ToneCount];       // code points of the small letters
    wchar_t capital[ToneCount];     // and of the capitals
    unsigned char tcvn3[ToneCount]; // TCVN3 codes of the small letters
    unsigned char tcvn3Capital;     // TCVN3 code of the capital without tone
    const char* vni[ToneCount];     // VNI form of the small letters
};

// The twelve vowels of Vietnamese with their five tone marks. The capital
// without a tone mark of a, e, i, o, u, y is plain ASCII and no table key.
// VNI writes a capital as its small form with every byte lowered by 20 hex.
constexpr VowelRow kVowels[] = {
    {'a', {L'a', 0x00E0, 0x1EA3, 0x00E3, 0x00E1, 0x1EA1},
          {L'A', 0x00C0, 0x1EA2, 0x00C3, 0x00C1, 0x1EA0},
          {0x61, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9}, 0x41,
          {"a", "a\xf8", "a\xfb", "a\xf5", "a\xf9", "a\xef"}},
    {'a', {0x0103, 0x1EB1, 0x1EB3, 0x1EB5, 0x1EAF, 0x1EB7},    // a with breve
          {0x0102, 0x1EB0, 0x1EB2, 0x1EB4, 0x1EAE, 0x1EB6},
          {0xA8, 0xBB, 0xBC, 0xBD, 0xBE, 0xC6}, 0xA1,
          {"a\xea", "a\xe8", "a\xfa", "a\xfc", "a\xe9", "a\xeb"}},
    {'a', {0x00E2, 0x1EA7, 0x1EA9, 0x1EAB, 0x1EA5, 0x1EAD},    // a with circumflex
          {0x00C2, 0x1EA6, 0x1EA8, 0x1EAA, 0x1EA4, 0x1EAC},
          {0xA9, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB}, 0xA2,
          {"a\xe2", "a\xe0", "a\xe5", "a\xe3", "a\xe1", "a\xe4"}},
    {'e', {L'e', 0x00E8, 0x1EBB, 0x1EBD, 0x00E9, 0x1EB9},
          {L'E', 0x00C8, 0x1EBA, 0x1EBC, 0x00C9, 0x1EB8},
          {0x65, 0xCC, 0xCE, 0xCF, 0xD0, 0xD1}, 0x45,
          {"e", "e\xf8", "e\xfb", "e\xf5", "e\xf9", "e\xef"}},
    {'e', {0x00EA, 0x1EC1, 0x1EC3, 0x1EC5, 0x1EBF, 0x1EC7},    // e with circumflex
          {0x00CA, 0x1EC0, 0x1EC2, 0x1EC4, 0x1EBE, 0x1EC6},
          {0xAA, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6}, 0xA3,
          {"e\xe2", "e\xe0", "e\xe5", "e\xe3", "e\xe1", "e\xe4"}},
    {'i', {L'i', 0x00EC, 0x1EC9, 0x0129, 0x00ED, 0x1ECB},
          {L'I', 0x00CC, 0x1EC8, 0x0128, 0x00CD, 0x1ECA},
          {0x69, 0xD7, 0xD8, 0xDC, 0xDD, 0xDE}, 0x49,
          {"i", "\xec", "\xe6", "\xf3", "\xed", "\xf2"}},
    {'o', {L'o', 0x00F2, 0x1ECF, 0x00F5, 0x00F3, 0x1ECD},
          {L'O', 0x00D2, 0x1ECE, 0x00D5, 0x00D3, 0x1ECC},
          {0x6F, 0xDF, 0xE1, 0xE2, 0xE3, 0xE4}, 0x4F,
          {"o", "o\xf8", "o\xfb", "o\xf5", "o\xf9", "o\xef"}},
    {'o', {0x00F4, 0x1ED3, 0x1ED5, 0x1ED7, 0x1ED1, 0x1ED9},    // o with circumflex
          {0x00D4, 0x1ED2, 0x1ED4, 0x1ED6, 0x1ED0, 0x1ED8},
          {0xAB, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9}, 0xA4,
          {"o\xe2", "o\xe0", "o\xe5", "o\xe3", "o\xe1", "o\xe4"}},
    {'o', {0x01A1, 0x1EDD, 0x1EDF, 0x1EE1, 0x1EDB, 0x1EE3},    // o with horn
          {0x01A0, 0x1EDC, 0x1EDE, 0x1EE0, 0x1EDA, 0x1EE2},
          {0xAC, 0xEA, 0xEB, 0xEC, 0xED, 0xEE}, 0xA5,
          {"\xf4", "\xf4\xf8", "\xf4\xfb", "\xf4\xf5", "\xf4\xf9", "\xf4\xef"}},
    {'u', {L'u', 0x00F9, 0x1EE7, 0x0169, 0x00FA, 0x1EE5},
          {L'U', 0x00D9, 0x1EE6, 0x0168, 0x00DA, 0x1EE4},
          {0x75, 0xEF, 0xF1, 0xF2, 0xF3, 0xF4}, 0x55,
          {"u", "u\xf8", "u\xfb", "u\xf5", "u\xf9", "u\xef"}},
    {'u', {0x01B0, 0x1EEB, 0x1EED, 0x1EEF, 0x1EE9, 0x1EF1},    // u with horn
          {0x01AF, 0x1EEA, 0x1EEC, 0x1EEE, 0x1EE8, 0x1EF0},
          {0xAD, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9}, 0xA6,
          {"\xf6", "\xf6\xf8", "\xf6\xfb", "\xf6\xf5", "\xf6\xf9", "\xf6\xef"}},
    {'y', {L'y', 0x1EF3, 0x1EF7, 0x1EF9, 0x00FD, 0x1EF5},
          {L'Y', 0x1EF2, 0x1EF6, 0x1EF8, 0x00DD, 0x1EF4},
          {0x79, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE}, 0x59,
          {"y", "y\xf8", "y\xfb", "y\xf5", "y\xf9", "\xee"}},
};

// D with stroke, the one consonant among the letters.
constexpr wchar_t kSmallDStroke = 0x0111;
// Kept outside the grid because it has no tone columns; every builder adds both forms of D with
// stroke after the vowel loop.
constexpr wchar_t kCapitalDStroke = 0x0110;
constexpr unsigned char kTcvn3SmallDStroke = 0xAE;
constexpr unsigned char kTcvn3CapitalDStroke = 0xA7;
constexpr const char* kVniSmallDStroke = "\xf1";

// Builds the string from a length and a byte, so byte values above 7F go into a std::string
// whatever the signedness of char.
std::string byte(unsigned char b)
{
    return std::string(1, static_cast<char>(b));
}

// Each byte is lowered by 20 hex; for example "a\xf9" becomes "A\xd9" and "\xf1" becomes "\xd1".
std::string vniCapital(const char* small)
{
    std::string s(small);
    for (char& c : s)
        c = static_cast<char>(static_cast<unsigned char>(c) - 0x20);
    return s;
}

// Calls add(code point, is capital, row, tone) for each of the 134 letters but
// the two D with stroke.
template <typename Add>
void forEachVowel(Add add)
{
    // 12 rows by 6 tones by 2 cases give 144 code points; the 12 plain ASCII ones are skipped,
    // which leaves 132, and with the two D with stroke that makes the 134 letters of each table.
    for (const VowelRow& row : kVowels) {
        for (int tone = NoTone; tone < ToneCount; ++tone) {
            // Letters up to 7F are skipped because unicode2codepage passes them through unchanged,
            // so they need no key.
            if (row.small[tone] > 0x7F)
                add(row.small[tone], false, row, tone);
            if (row.capital[tone] > 0x7F)
                add(row.capital[tone], true, row, tone);
        }
    }
}

// Full writes a toned capital as two bytes, Short drops its tone, and Low writes every capital as
// its small letter.
enum class Tcvn3Variant { Full, Short, Low };

PCodePageTable buildTcvn3(Tcvn3Variant variant)
{
    PCodePageTable table{{kNoBreakSpace, byte(0xA0)}};
    forEachVowel([&](wchar_t letter, bool capital, const VowelRow& row, int tone) {
        std::string bytes;
        // Small letters, and every letter in Low, take the small code. For capital A with acute
        // (00C1) this gives B8 in Low; Full gives 41 followed by B8, and Short gives only 41.
        if (!capital || variant == Tcvn3Variant::Low)
            bytes = byte(row.tcvn3[tone]);
        else if (tone == NoTone)
            bytes = byte(row.tcvn3Capital);
        else if (variant == Tcvn3Variant::Short)
            bytes = byte(row.tcvn3Capital);
        else
            bytes = byte(row.tcvn3Capital) + byte(row.tcvn3[tone]);
        // Each code point occurs once in the grid, so no entry here overwrites another.
        table[letter] = bytes;
    });
    table[kSmallDStroke] = byte(kTcvn3SmallDStroke);
    // Low writes capital D with stroke with the small letter's byte too, in keeping with its
    // lowered capitals.
    table[kCapitalDStroke] =
        byte(variant == Tcvn3Variant::Low ? kTcvn3SmallDStroke : kTcvn3CapitalDStroke);
    return table;
}

// The long form writes base letter and tone mark as separate bytes; the short form keeps only the
// last byte of each.
PCodePageTable buildVni(bool shortForm)
{
    PCodePageTable table{{kNoBreakSpace, byte(0xA0)}};
    const auto add = [&](wchar_t letter, const std::string& bytes) {
        // Every form is at least one byte long, so the substring is always valid; for example
        // "a\xf9" becomes "\xf9", and the one-byte "\xf4" stays as it is.
        table[letter] = shortForm ? bytes.substr(bytes.size() - 1) : bytes;
    };
    forEachVowel([&](wchar_t letter, bool capital, const VowelRow& row, int tone) {
        // Capitals come from the small form, so the grid stores VNI bytes for small letters only.
        add(letter, capital ? vniCapital(row.vni[tone]) : std::string(row.vni[tone]));
    });
    add(kSmallDStroke, kVniSmallDStroke);
    // "\xf1" lowered by 20 hex gives "\xd1" for the capital.
    add(kCapitalDStroke, vniCapital(kVniSmallDStroke));
    return table;
}

// Each letter is reduced to its base Latin letter; marks and tones are lost, so every letter in
// any a row becomes "a" or "A".
PCodePageTable buildVilat()
{
    PCodePageTable table{{kNoBreakSpace, byte(0xA0)}};
    forEachVowel([&](wchar_t letter, bool capital, const VowelRow& row, int) {
        // latin is always small, so subtracting 20 hex gives the ASCII capital.
        table[letter] = std::string(1, capital ? static_cast<char>(row.latin - 0x20) : row.latin);
    });
    table[kSmallDStroke] = "d";
    table[kCapitalDStroke] = "D";
    return table;
}

// VISCII (RFC 1456): the letter at each byte. The no-break space shares A0
// with O with tilde.
struct ByteLetter
{
    unsigned char code;
    wchar_t letter;
};

// Each pair is a byte and the letter it stands for. A letter listed twice would keep the later
// byte, since later insertions overwrite earlier ones.
constexpr ByteLetter kViscii[] = {
    {0x02, 0x1EB2}, {0x05, 0x1EB4}, {0x06, 0x1EAA}, {0x14, 0x1EF6}, {0x19, 0x1EF8}, {0x1E, 0x1EF4},
    {0x80, 0x1EA0}, {0x81, 0x1EAE}, {0x82, 0x1EB0}, {0x83, 0x1EB6}, {0x84, 0x1EA4}, {0x85, 0x1EA6},
    {0x86, 0x1EA8}, {0x87, 0x1EAC}, {0x88, 0x1EBC}, {0x89, 0x1EB8}, {0x8A, 0x1EBE}, {0x8B, 0x1EC0},
    {0x8C, 0x1EC2}, {0x8D, 0x1EC4}, {0x8E, 0x1EC6}, {0x8F, 0x1ED0}, {0x90, 0x1ED2}, {0x91, 0x1ED4},
    {0x92, 0x1ED6}, {0x93, 0x1ED8}, {0x94, 0x1EE2}, {0x95, 0x1EDA}, {0x96, 0x1EDC}, {0x97, 0x1EDE},
    {0x98, 0x1ECA}, {0x99, 0x1ECE}, {0x9A, 0x1ECC}, {0x9B, 0x1EC8}, {0x9C, 0x1EE6}, {0x9D, 0x0168},
    {0x9E, 0x1EE4}, {0x9F, 0x1EF2}, {0xA0, 0x00D5}, {0xA1, 0x1EAF}, {0xA2, 0x1EB1}, {0xA3, 0x1EB7},
    {0xA4, 0x1EA5}, {0xA5, 0x1EA7}, {0xA6, 0x1EA9}, {0xA7, 0x1EAD}, {0xA8, 0x1EBD}, {0xA9, 0x1EB9},
    {0xAA, 0x1EBF}, {0xAB, 0x1EC1}, {0xAC, 0x1EC3}, {0xAD, 0x1EC5}, {0xAE, 0x1EC7}, {0xAF, 0x1ED1},
    {0xB0, 0x1ED3}, {0xB1, 0x1ED5}, {0xB2, 0x1ED7}, {0xB3, 0x1EE0}, {0xB4, 0x01A0}, {0xB5, 0x1ED9},
    {0xB6, 0x1EDD}, {0xB7, 0x1EDF}, {0xB8, 0x1ECB}, {0xB9, 0x1EF0}, {0xBA, 0x1EE8}, {0xBB, 0x1EEA},
    {0xBC, 0x1EEC}, {0xBD, 0x01A1}, {0xBE, 0x1EDB}, {0xBF, 0x01AF}, {0xC0, 0x00C0}, {0xC1, 0x00C1},
    {0xC2, 0x00C2}, {0xC3, 0x00C3}, {0xC4, 0x1EA2}, {0xC5, 0x0102}, {0xC6, 0x1EB3}, {0xC7, 0x1EB5},
    {0xC8, 0x00C8}, {0xC9, 0x00C9}, {0xCA, 0x00CA}, {0xCB, 0x1EBA}, {0xCC, 0x00CC}, {0xCD, 0x00CD},
    {0xCE, 0x0128}, {0xCF, 0x1EF3}, {0xD0, 0x0110}, {0xD1, 0x1EE9}, {0xD2, 0x00D2}, {0xD3, 0x00D3},
    {0xD4, 0x00D4}, {0xD5, 0x1EA1}, {0xD6, 0x1EF7}, {0xD7, 0x1EEB}, {0xD8, 0x1EED}, {0xD9, 0x00D9},
    {0xDA, 0x00DA}, {0xDB, 0x1EF9}, {0xDC, 0x1EF5}, {0xDD, 0x00DD}, {0xDE, 0x1EE1}, {0xDF, 0x01B0},
    {0xE0, 0x00E0}, {0xE1, 0x00E1}, {0xE2, 0x00E2}, {0xE3, 0x00E3}, {0xE4, 0x1EA3}, {0xE5, 0x0103},
    {0xE6, 0x1EEF}, {0xE7, 0x1EAB}, {0xE8, 0x00E8}, {0xE9, 0x00E9}, {0xEA, 0x00EA}, {0xEB, 0x1EBB},
    {0xEC, 0x00EC}, {0xED, 0x00ED}, {0xEE, 0x0129}, {0xEF, 0x1EC9}, {0xF0, 0x0111}, {0xF1, 0x1EF1},
    {0xF2, 0x00F2}, {0xF3, 0x00F3}, {0xF4, 0x00F4}, {0xF5, 0x00F5}, {0xF6, 0x1ECF}, {0xF7, 0x1ECD},
    {0xF8, 0x1EE5}, {0xF9, 0x00F9}, {0xFA, 0x00FA}, {0xFB, 0x0169}, {0xFC, 0x1EE7}, {0xFD, 0x00FD},
    {0xFE, 0x1EE3}, {0xFF, 0x1EEE},
};

PCodePageTable buildViscii()
{
    PCodePageTable table{{kNoBreakSpace, byte(0xA0)}};
    // The no-break space and O with tilde both get byte A0 under different keys, so neither entry
    // replaces the other.
    for (const ByteLetter& entry : kViscii)
        table[entry.letter] = byte(entry.code);
    return table;
}

} // namespace

// kVowels and the D constants are constexpr and so ready before these run; within this file the
// tables are built in the order they are declared here.
const PCodePageTable g_map_CP_TCVN3 = buildTcvn3(Tcvn3Variant::Full);
const PCodePageTable g_map_CP_TCVN3_SHORT = buildTcvn3(Tcvn3Variant::Short);
const PCodePageTable g_map_CP_TCVN3_LOW = buildTcvn3(Tcvn3Variant::Low);
const PCodePageTable g_map_CP_VNI = buildVni(false);
const PCodePageTable g_map_CP_VNI_SHORT = buildVni(true);
const PCodePageTable g_map_CP_VISCII = buildViscii();
const PCodePageTable g_map_CP_VILAT = buildVilat();

// VPS: the letter's byte, in code-point order.
const PCodePageTable g_map_CP_VPS = {
    {0x00A0, "\xa0"}, {0x00C0, "\x80"}, {0x00C1, "\xc1"}, {0x00C2, "\xc2"}, {0x00C3, "\x82"}, {0x00C8, "\xd7"},
    {0x00C9, "\xc9"}, {0x00CA, "\xca"}, {0x00CC, "\xb5"}, {0x00CD, "\xb4"}, {0x00D2, "\xbc"}, {0x00D3, "\xb9"},
    {0x00D4, "\xd4"}, {0x00D5, "\xbe"}, {0x00D9, "\xa8"}, {0x00DA, "\xda"}, {0x00DD, "\xdd"}, {0x00E0, "\xe0"},
    {0x00E1, "\xe1"}, {0x00E2, "\xe2"}, {0x00E3, "\xe3"}, {0x00E8, "\xe8"}, {0x00E9, "\xe9"}, {0x00EA, "\xea"},
    {0x00EC, "\xec"}, {0x00ED, "\xed"}, {0x00F2, "\xf2"}, {0x00F3, "\xf3"}, {0x00F4, "\xf4"}, {0x00F5, "\xf5"},
    {0x00F9, "\xf9"}, {0x00FA, "\xfa"}, {0x00FD, "\x9a"}, {0x0102, "\x88"}, {0x0103, "\xe6"}, {0x0110, "\xf1"},
    {0x0111, "\xc7"}, {0x0128, "\xb8"}, {0x0129, "\xef"}, {0x0168, "\xac"}, {0x0169, "\xdb"}, {0x01A0, "\xf7"},
    {0x01A1, "\xd6"}, {0x01AF, "\xd0"}, {0x01B0, "\xdc"}, {0x1EA0, "\x02"}, {0x1EA1, "\xe5"}, {0x1EA2, "\x81"},
    {0x1EA3, "\xe4"}, {0x1EA4, "\x83"}, {0x1EA5, "\xc3"}, {0x1EA6, "\x84"}, {0x1EA7, "\xc0"}, {0x1EA8, "\x85"},
    {0x1EA9, "\xc4"}, {0x1EAA, "\x1c"}, {0x1EAB, "\xc5"}, {0x1EAC, "\x03"}, {0x1EAD, "\xc6"}, {0x1EAE, "\x8d"},
    {0x1EAF, "\xa1"}, {0x1EB0, "\x8e"}, {0x1EB1, "\xa2"}, {0x1EB2, "\x8f"}, {0x1EB3, "\xa3"}, {0x1EB4, "\xf0"},
    {0x1EB5, "\xa4"}, {0x1EB6, "\x04"}, {0x1EB7, "\xa5"}, {0x1EB8, "\x05"}, {0x1EB9, "\xcb"}, {0x1EBA, "\xde"},
    {0x1EBB, "\xc8"}, {0x1EBC, "\xfe"}, {0x1EBD, "\xeb"}, {0x1EBE, "\x90"}, {0x1EBF, "\x89"}, {0x1EC0, "\x93"},
    {0x1EC1, "\x8a"}, {0x1EC2, "\x94"}, {0x1EC3, "\x8b"}, {0x1EC4, "\x95"}, {0x1EC5, "\xcd"}, {0x1EC6, "\x06"},
    {0x1EC7, "\x8c"}, {0x1EC8, "\xb7"}, {0x1EC9, "\xcc"}, {0x1ECA, "\x10"}, {0x1ECB, "\xce"}, {0x1ECC, "\x11"},
    {0x1ECD, "\x86"}, {0x1ECE, "\xbd"}, {0x1ECF, "\xd5"}, {0x1ED0, "\x96"}, {0x1ED1, "\xd3"}, {0x1ED2, "\x97"},
    {0x1ED3, "\xd2"}, {0x1ED4, "\x98"}, {0x1ED5, "\xb0"}, {0x1ED6, "\x99"}, {0x1ED7, "\x87"}, {0x1ED8, "\x12"},
    {0x1ED9, "\xb6"}, {0x1EDA, "\x9d"}, {0x1EDB, "\xa7"}, {0x1EDC, "\x9e"}, {0x1EDD, "\xa9"}, {0x1EDE, "\x9f"},
    {0x1EDF, "\xaa"}, {0x1EE0, "\xa6"}, {0x1EE1, "\xab"}, {0x1EE2, "\x13"}, {0x1EE3, "\xae"}, {0x1EE4, "\x14"},
    {0x1EE5, "\xf8"}, {0x1EE6, "\xd1"}, {0x1EE7, "\xfb"}, {0x1EE8, "\xad"}, {0x1EE9, "\xd9"}, {0x1EEA, "\xaf"},
    {0x1EEB, "\xd8"}, {0x1EEC, "\xb1"}, {0x1EED, "\xba"}, {0x1EEE, "\x1d"}, {0x1EEF, "\xbb"}, {0x1EF0, "\x15"},
    {0x1EF1, "\xbf"}, {0x1EF2, "\xb2"}, {0x1EF3, "\xff"}, {0x1EF4, "\x19"}, {0x1EF5, "\x9c"}, {0x1EF6, "\xfd"},
    {0x1EF7, "\x9b"}, {0x1EF8, "\xb3"}, {0x1EF9, "\xcf"},
};

} // namespace player
