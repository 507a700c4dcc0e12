/*
 * Checks the encode-only Vietnamese code pages in two ways. Encoder tests run text through each of
 * the eight encoders and compare hex output. Table tests check the player::g_map_CP_* maps as
 * data. Every encoding goes through encodeChecked, which requires PEncoding::encode by id and the
 * free unicode2* function to give the same bytes. EncodeOnly adds the class's own encode and
 * decoding that yields empty text, and glibc's iconv gives an outside check for VISCII and TCVN3.
 */
#include "PEncoding.h"
#include "PVietnameseEncodings.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using player::PCodePageTable;

// "54 69 D5" -> the three bytes.
std::string hex(const char* text)
{
    // Reads whitespace-separated hex tokens and stops at the first token that is not hex. The char
    // cast keeps one byte per value.
    std::istringstream in(text);
    std::string bytes;
    unsigned value;
    while (in >> std::hex >> value)
        bytes.push_back(static_cast<char>(value));
    return bytes;
}

std::string toHex(const std::string& bytes)
{
    std::string out;
    char buf[4];
    for (unsigned char b : bytes) {
        // Writes upper-case two-digit hex with one space between bytes, so bytes 54 69 give "54
        // 69". buf fits " XX" and its terminator.
        std::snprintf(buf, sizeof buf, out.empty() ? "%02X" : " %02X", b);
        out += buf;
    }
    return out;
}

// Ties one encoding's display name, id, free function and code-page table together.
struct Encoder
{
    const char* name;
    int id;
    std::string (*function)(const std::wstring&);
    const PCodePageTable* table;
};

// The order here is the column order of the byte tables below and the index used by the enum after
// it.
const Encoder kEncoders[] = {
    {"TCVN3", PTCVN3::Id, player::unicode2tcvn3, &player::g_map_CP_TCVN3},
    {"TCVN3 short", PTCVN3Short::Id, player::unicode2tcvn3short, &player::g_map_CP_TCVN3_SHORT},
    {"TCVN3 low", PTCVN3Low::Id, player::unicode2tcvn3low, &player::g_map_CP_TCVN3_LOW},
    {"VNI", PVNI::Id, player::unicode2vni, &player::g_map_CP_VNI},
    {"VNI short", PVNIShort::Id, player::unicode2vnishort, &player::g_map_CP_VNI_SHORT},
    {"VPS", PVPS::Id, player::unicode2vps, &player::g_map_CP_VPS},
    {"VISCII", PVISCII::Id, player::unicode2viscii, &player::g_map_CP_VISCII},
    {"VILAT", PVILAT::Id, player::unicode2vilat, &player::g_map_CP_VILAT},
};
// Indexes into kEncoders and must stay in its order.
enum { TCVN3, TCVN3Short, TCVN3Low, VNI, VNIShort, VPS, VISCII, VILAT };

// The static form by id, the free function and the class itself must agree.
std::string encodeChecked(const Encoder& encoder, const std::wstring& text)
{
    // The id-based result is the one returned and checked against expected bytes. The free
    // function is only compared with it.
    const std::string byId = PEncoding::encode(text, encoder.id);
    EXPECT_EQ(toHex(encoder.function(text)), toHex(byId)) << encoder.name;
    return byId;
}

TEST(VietnameseEncodings, TiengVietInEveryTable)
{
    const char* expected[] = {
        "54 69 D5 6E 67 20 56 69 D6 74",       // TCVN3
        "54 69 D5 6E 67 20 56 69 D6 74",       // TCVN3 short: no capital carries a tone
        "74 69 D5 6E 67 20 76 69 D6 74",       // TCVN3 low
        "54 69 65 E1 6E 67 20 56 69 65 E4 74", // VNI
        "54 69 E1 6E 67 20 56 69 E4 74",       // VNI short
        "54 69 89 6E 67 20 56 69 8C 74",       // VPS
        "54 69 AA 6E 67 20 56 69 AE 74",       // VISCII
        "54 69 65 6E 67 20 56 69 65 74",       // VILAT
    };
    // 8 is the number of entries both in kEncoders and in expected.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(toHex(encodeChecked(kEncoders[i], L"Tiếng Việt")), expected[i])
            << kEncoders[i].name;
}

TEST(VietnameseEncodings, CapitalsWithToneMarks)
{
    const struct
    {
        int encoder;
        const char* bytes;
    } cases[] = {
        {TCVN3, "A7 41 B9 49"}, {TCVN3Short, "A7 41 49"}, {TCVN3Low, "AE B9 69"},
        {VNI, "D1 41 CF 49"},   {VISCII, "D0 80 49"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(toHex(encodeChecked(kEncoders[c.encoder], L"ĐẠI")), c.bytes)
            << kEncoders[c.encoder].name;
}

// One row per letter, one column per table in the order of kEncoders.
TEST(VietnameseEncodings, TellingLettersInAllTables)
{
    // Each row holds one code point and its expected bytes per table. The two-byte forms relate to
    // the short tables: VNI short keeps the last byte and TCVN3 short the first, as
    // ShortFormsAreCutFromTheFullForms checks.
    const struct
    {
        wchar_t letter;
        const char* bytes[8];
    } rows[] = {
        {0x00C0, {"41 B5", "41", "B5", "41 D8", "D8", "80", "C0", "41"}},
        {0x00E0, {"B5", "B5", "B5", "61 F8", "F8", "E0", "E0", "61"}},
        {0x1EA4, {"A2 CA", "A2", "CA", "41 C1", "C1", "83", "84", "41"}},
        {0x1EA5, {"CA", "CA", "CA", "61 E1", "E1", "C3", "A4", "61"}},
        {0x0110, {"A7", "A7", "AE", "D1", "D1", "F1", "D0", "44"}},
        {0x0111, {"AE", "AE", "AE", "F1", "F1", "C7", "F0", "64"}},
        {0x01AF, {"A6", "A6", "AD", "D6", "D6", "D0", "BF", "55"}},
        {0x1EE9, {"F8", "F8", "F8", "F6 F9", "F9", "D9", "D1", "75"}},
        {0x1EF8, {"59 FC", "59", "FC", "59 D5", "D5", "B3", "19", "59"}},
        {0x1EF9, {"FC", "FC", "FC", "79 F5", "F5", "CF", "DB", "79"}},
        // Further letters the rules single out.
        {0x0102, {"A1", "A1", "A8", "41 CA", "CA", "88", "C5", "41"}},
        {0x00E2, {"A9", "A9", "A9", "61 E2", "E2", "E2", "E2", "61"}},
        {0x1EDE, {"A5 EB", "A5", "EB", "D4 DB", "DB", "9F", "97", "4F"}},
        {0x1EC8, {"49 D8", "49", "D8", "C6", "C6", "B7", "9B", "49"}},
        {0x1EF5, {"FE", "FE", "FE", "EE", "EE", "9C", "DC", "79"}},
        {0x1EB6, {"A1 C6", "A1", "C6", "41 CB", "CB", "04", "83", "41"}},
    };
    for (const auto& row : rows) {
        for (int i = 0; i < 8; ++i) {
            // Encoding each letter on its own makes a failure name a single letter and table.
            EXPECT_EQ(toHex(encodeChecked(kEncoders[i], std::wstring(1, row.letter))),
                      row.bytes[i])
                << kEncoders[i].name << " U+" << std::hex << int(row.letter);
        }
    }
}

TEST(VietnameseEncodings, CharactersOutsideTheTablesBecomeQuestionMarks)
{
    std::wstring text = L"Straße €";
    // ß and € are in no table and become 3F each. TCVN3 low also lowers the ASCII S to s.
    const std::string plain = hex("53 74 72 61 3F 65 20 3F");
    const std::string lowered = hex("73 74 72 61 3F 65 20 3F");
    for (const Encoder& encoder : kEncoders) {
        const bool low = encoder.id == PTCVN3Low::Id;
        EXPECT_EQ(toHex(encodeChecked(encoder, text)), toHex(low ? lowered : plain))
            << encoder.name;
        // Beyond the basic plane, a decomposed letter's combining mark, and a
        // negative wchar_t, which must not pass as ASCII.
        EXPECT_EQ(encodeChecked(encoder, std::wstring{0x1F600, L'e', 0x0301,
                                                       static_cast<wchar_t>(-1)}),
                  "?e??")
            << encoder.name;
    }
}

TEST(VietnameseEncodings, AsciiPassesUnchangedExceptCapitalsInTcvn3Low)
{
    // The explicit length of 11 keeps the embedded NUL and the control characters after it inside
    // the text instead of ending it.
    const std::wstring text(L"ABC xyz\0\x01\x7F", 11);
    const std::string same("ABC xyz\0\x01\x7F", 11);
    for (const Encoder& encoder : kEncoders) {
        const bool low = encoder.id == PTCVN3Low::Id;
        EXPECT_EQ(encodeChecked(encoder, text),
                  low ? std::string("abc xyz\0\x01\x7F", 11) : same)
            << encoder.name;
    }
}

TEST(VietnameseEncodings, NoBreakSpaceAndEmptyText)
{
    for (const Encoder& encoder : kEncoders) {
        // Every table maps the no-break space to the single byte A0, and empty text gives empty
        // bytes.
        EXPECT_EQ(encodeChecked(encoder, L"\u00A0"), "\xA0") << encoder.name;
        EXPECT_EQ(encodeChecked(encoder, L""), "") << encoder.name;
    }
}

TEST(VietnameseEncodings, EncodeOnly)
{
    // The order matches kEncoders, so index i picks the matching name and free function.
    const std::vector<PEncoding*> encodings = {new PTCVN3,    new PTCVN3Short, new PTCVN3Low,
                                               new PVNI,      new PVNIShort,   new PVPS,
                                               new PVISCII,   new PVILAT};
    for (size_t i = 0; i < encodings.size(); ++i) {
        const PEncoding& encoding = *encodings[i];
        SCOPED_TRACE(kEncoders[i].name);
        EXPECT_TRUE(encoding.canEncode(L""));
        // The encodings only encode. canDecode is false, and decoding gives empty text both on the
        // object and through PEncoding::decode by id.
        EXPECT_FALSE(encoding.canDecode("\xA0"));
        EXPECT_EQ(encoding.decode("Tieng"), L"");
        EXPECT_EQ(encoding.encode(L"Tiếng Việt"), kEncoders[i].function(L"Tiếng Việt"));
        EXPECT_EQ(PEncoding::decode("Tieng", kEncoders[i].id), L"");
        delete encodings[i];
    }
}

// ---- the tables as a whole ----

// The no-break space and the 134 precomposed letters of Vietnamese.
std::set<wchar_t> vietnameseKeys()
{
    // The 13 listed code points, plus 16 Latin-1 capitals with their lower cases 0x20 above (32),
    // plus the 90 code points 1EA0 to 1EF9, give 13 + 32 + 90 = 135 keys with no overlap.
    std::set<wchar_t> keys = {0x00A0, 0x0102, 0x0103, 0x0110, 0x0111, 0x0128, 0x0129,
                              0x0168, 0x0169, 0x01A0, 0x01A1, 0x01AF, 0x01B0};
    for (wchar_t c : {0xC0, 0xC1, 0xC2, 0xC3, 0xC8, 0xC9, 0xCA, 0xCC, 0xCD, 0xD2, 0xD3, 0xD4,
                      0xD5, 0xD9, 0xDA, 0xDD}) {
        keys.insert(c);
        keys.insert(c + 0x20);
    }
    for (wchar_t c = 0x1EA0; c <= 0x1EF9; ++c)
        keys.insert(c);
    return keys;
}

TEST(VietnameseTables, AllHoldTheSameLetters)
{
    const std::set<wchar_t> expected = vietnameseKeys();
    ASSERT_EQ(expected.size(), 135u);
    for (const Encoder& encoder : kEncoders) {
        std::set<wchar_t> keys;
        for (const auto& entry : *encoder.table) {
            keys.insert(entry.first);
            // Every entry is one or two bytes long.
            EXPECT_TRUE(entry.second.size() == 1 || entry.second.size() == 2)
                << encoder.name << " U+" << std::hex << int(entry.first);
        }
        EXPECT_EQ(keys, expected) << encoder.name;
    }
}

// Single-byte tables must not give two letters one byte (VISCII's Õ shares
// A0 with the no-break space by design).
TEST(VietnameseTables, SingleByteTablesAreOneToOne)
{
    // Skipping the no-break space leaves 134 letters per table. They must give 134 distinct byte
    // strings, so no byte is shared.
    for (const PCodePageTable* table : {&player::g_map_CP_VPS, &player::g_map_CP_VISCII}) {
        std::set<std::string> seen;
        for (const auto& entry : *table) {
            if (entry.first == 0x00A0)
                continue;
            EXPECT_TRUE(seen.insert(entry.second).second)
                << "U+" << std::hex << int(entry.first) << " -> " << toHex(entry.second);
        }
        EXPECT_EQ(seen.size(), 134u);
    }
}

TEST(VietnameseTables, ShortFormsAreCutFromTheFullForms)
{
    for (const auto& entry : player::g_map_CP_VNI) {
        // at throws if a key is missing from a short table, which fails the test as well.
        EXPECT_EQ(player::g_map_CP_VNI_SHORT.at(entry.first), entry.second.substr(entry.second.size() - 1));
        const std::string& tcvn3 = player::g_map_CP_TCVN3.at(entry.first);
        EXPECT_EQ(player::g_map_CP_TCVN3_SHORT.at(entry.first), tcvn3.substr(0, 1));
    }
}

// glibc's converters serve as an independent check of the tables. They are
// used by the tests only: the product keeps its own tables.
std::string iconvEncode(const char* charset, wchar_t c)
{
    // WCHAR_T as the source charset lets the wchar_t be passed in as its raw bytes.
    iconv_t cd = iconv_open(charset, "WCHAR_T");
    // A missing converter gives marker text, so the comparison fails with a readable message.
    if (cd == reinterpret_cast<iconv_t>(-1))
        return "<no converter>";
    char in[sizeof(wchar_t)];
    std::memcpy(in, &c, sizeof c);
    char out[16];
    char* inPtr = in;
    char* outPtr = out;
    size_t inLeft = sizeof in, outLeft = sizeof out;
    std::string result;
    // The second call with null input writes any pending output. Both calls must succeed for the
    // bytes to be taken.
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1) &&
        iconv(cd, nullptr, nullptr, &outPtr, &outLeft) != static_cast<size_t>(-1))
        result.assign(out, outPtr);
    else
        result = "<refused>";
    iconv_close(cd);
    return result;
}

TEST(VietnameseTables, VisciiAgreesWithGlibc)
{
    int letters = 0;
    for (const auto& entry : player::g_map_CP_VISCII) {
        // Mapping the no-break space is the table's own rule; VISCII has none.
        if (entry.first == 0x00A0)
            continue;
        ++letters;
        EXPECT_EQ(toHex(entry.second), toHex(iconvEncode("VISCII", entry.first)))
            << "U+" << std::hex << int(entry.first);
    }
    // 134 shows every letter apart from the no-break space was compared.
    EXPECT_EQ(letters, 134);
}

TEST(VietnameseTables, Tcvn3SingleByteLettersAgreeWithGlibc)
{
    int letters = 0;
    for (const auto& entry : player::g_map_CP_TCVN3) {
        // Only single-byte entries are compared with glibc's output, and multi-byte entries are
        // skipped.
        if (entry.first == 0x00A0 || entry.second.size() != 1)
            continue;
        ++letters;
        EXPECT_EQ(toHex(entry.second), toHex(iconvEncode("TCVN5712-1", entry.first)))
            << "U+" << std::hex << int(entry.first);
    }
    // The 67 small letters and Ă Â Ê Ô Ơ Ư Đ.
    EXPECT_EQ(letters, 74);
}

} // namespace
