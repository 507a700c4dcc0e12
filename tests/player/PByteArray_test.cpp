/*
 * Checks PByteArray against the contract stated in its tests. A default array has no block, while
 * one built with size 0 or from empty text holds a block with only the terminating 0. Content is
 * always followed by a 0, and copies share one block until a write, append or zero gives the
 * writer its own. clear and move leave the source empty. The base64 and hex helpers are checked
 * against fixed tables, including decoding that skips foreign bytes and accepts missing padding.
 */
#include "PByteArray.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

namespace {

std::string bytes(const PByteArray& a)
{
    // Copies exactly size() bytes, so embedded zeros count; an empty array gives the empty string
    // without reading constData, which may be null.
    return a.size() ? std::string(reinterpret_cast<const char*>(a.constData()), a.size()) : std::string();
}

const unsigned char* u(const char* s)
{
    return reinterpret_cast<const unsigned char*>(s);
}

TEST(PByteArrayConstruction, EmptyFormsAndTheirBlocks)
{
    PByteArray none;
    EXPECT_EQ(none.size(), 0u);
    EXPECT_EQ(none.data(), nullptr);
    EXPECT_EQ(std::as_const(none).data(), nullptr);
    EXPECT_FALSE(none.isValid());

    // Made with size 0 or from an empty text: a block holding only the 0.
    for (const PByteArray& a : {PByteArray(0ul), PByteArray("")}) {
        EXPECT_EQ(a.size(), 0u);
        ASSERT_NE(a.data(), nullptr);
        EXPECT_EQ(a.data()[0], 0);
        EXPECT_FALSE(a.isValid());
    }

    // Count 0: the pointer is not read.
    EXPECT_EQ(PByteArray(static_cast<const unsigned char*>(nullptr), 0).constData(), nullptr);
    EXPECT_EQ(PByteArray(static_cast<unsigned char>('x'), 0).constData(), nullptr);
    EXPECT_EQ(PByteArray(static_cast<const char*>(nullptr)).size(), 0u);
}

TEST(PByteArrayConstruction, ContentIsNulTerminated)
{
    const PByteArray zeros(3ul);
    EXPECT_EQ(bytes(zeros), std::string(3, '\0'));
    const PByteArray text("abc");
    EXPECT_EQ(bytes(text), "abc");
    EXPECT_EQ(text.constData()[3], 0);
    const PByteArray copied(u("a\0b"), 3);
    EXPECT_EQ(bytes(copied), std::string("a\0b", 3));
    EXPECT_EQ(copied.constData()[3], 0);
    const PByteArray filled(static_cast<unsigned char>(0xAB), 2);
    EXPECT_EQ(bytes(filled), "\xAB\xAB");
    EXPECT_TRUE(filled.isValid());
    EXPECT_EQ(filled.mitype(), 7);
}

TEST(PByteArrayCopyOnWrite, AppendToCopyLeavesOriginal)
{
    const PByteArray a("ab");
    PByteArray b = a;
    // The copy shares the block (same data pointer) until one side writes.
    EXPECT_EQ(b.constData(), a.constData());
    b.add(u("c"), 1);
    EXPECT_EQ(bytes(a), "ab");
    EXPECT_EQ(bytes(b), "abc");
    EXPECT_EQ(b.constData()[3], 0);
}

TEST(PByteArrayCopyOnWrite, AppendToCopyOfEmpty)
{
    const PByteArray a;
    PByteArray b = a;
    b.add(u("xyz"), 3);
    EXPECT_EQ(bytes(b), "xyz");
    EXPECT_EQ(a.size(), 0u);
}

TEST(PByteArrayCopyOnWrite, WritesDetach)
{
    const PByteArray a("abc");
    // Each copy writes by a different route (operator[], set, zero, through *e), and each must get
    // its own block while a and the other copies stay as they were.
    PByteArray b = a, c = a, d = a, e = a;
    b[0] = 'x';
    c.set(1, 'y');
    d.zero();
    (*e)[0] = 'z';
    EXPECT_EQ(bytes(a), "abc");
    EXPECT_EQ(bytes(b), "xbc");
    EXPECT_EQ(bytes(c), "ayc");
    EXPECT_EQ(bytes(d), std::string(3, '\0'));
    EXPECT_EQ(bytes(e), "zbc");
}

TEST(PByteArrayEdit, SetBeyondSizeAndZeroOfEmptyChangeNothing)
{
    PByteArray a("ab");
    // Index 2 equals the size, so set changes nothing and still returns the array for chaining.
    EXPECT_EQ(&a.set(2, 'x'), &a);
    EXPECT_EQ(bytes(a), "ab");
    PByteArray empty;
    EXPECT_EQ(&empty.zero(), &empty);
    EXPECT_EQ(empty.size(), 0u);
}

TEST(PByteArrayEdit, AppendToItself)
{
    PByteArray a("abc");
    // Appending from itself must read the source before the block grows; the second add takes two
    // bytes from inside a's own block, giving abc + abc + bc.
    a += a;
    EXPECT_EQ(bytes(a), "abcabc");
    a.add(a.constData() + 1, 2);
    EXPECT_EQ(bytes(a), "abcabcbc");
}

TEST(PByteArrayEdit, AppendGrowsAndTerminates)
{
    PByteArray a;
    // 100 appends of 2 bytes give 200 bytes, with the terminating 0 at index 200.
    for (int i = 0; i < 100; ++i)
        a += PByteArray("xy");
    EXPECT_EQ(a.size(), 200u);
    EXPECT_EQ(a.constData()[200], 0);
    a.add(nullptr, 0);
    EXPECT_EQ(a.size(), 200u);
}

TEST(PByteArrayEdit, ClearLeavesSharersAlone)
{
    PByteArray a("ab");
    const PByteArray b = a;
    // clear drops only a's reference, and b keeps the shared block.
    a.clear();
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(a.constData(), nullptr);
    EXPECT_EQ(bytes(b), "ab");
}

TEST(PByteArrayMove, SourceBecomesEmpty)
{
    PByteArray a("ab");
    PByteArray b(std::move(a));
    EXPECT_EQ(bytes(b), "ab");
    EXPECT_EQ(a.constData(), nullptr);  // NOLINT(bugprone-use-after-move)
    a = std::move(b);
    EXPECT_EQ(bytes(a), "ab");
    EXPECT_EQ(b.size(), 0u);  // NOLINT(bugprone-use-after-move)
}

TEST(PByteArrayCompare, SizeAndBytes)
{
    const PByteArray a("ab");
    EXPECT_TRUE(a == a);
    EXPECT_TRUE(a == PByteArray("ab"));
    EXPECT_FALSE(a == PByteArray("abc"));
    EXPECT_FALSE(a == PByteArray("ax"));
    // A default array equals one with an empty block, since comparison looks at size and bytes,
    // not pointers.
    EXPECT_TRUE(PByteArray() == PByteArray(0ul));
    EXPECT_TRUE(a != PByteArray("b"));
}

TEST(PByteArrayText, Base64AndHexForms)
{
    EXPECT_EQ(bytes(PByteArray("Man").toBase64(0)), "TWFu");
    EXPECT_EQ(PByteArray().toBase64().size(), 0u);
    // Two upper-case digits per byte, zero bytes included.
    EXPECT_EQ(bytes(PByteArray(u("\x00\xAB"), 2).toHex(0)), "00AB");
}

struct EncodeCase
{
    std::string raw;
    std::string text;
};

class Base64EncodeTest : public ::testing::TestWithParam<EncodeCase> {};

// Each pair is checked both ways through every encoder and decoder, so all forms must agree. The
// last row covers '+', '/' and a zero byte.
TEST_P(Base64EncodeTest, Rfc4648Vectors)
{
    const auto& c = GetParam();
    EXPECT_EQ(b64encode(c.raw.data(), c.raw.size()), c.text);
    EXPECT_EQ(base64_encode(c.raw), c.text);
    EXPECT_EQ(player::raw2Base64(c.raw), c.text);
    EXPECT_EQ(b64decode(c.text.data(), c.text.size()), c.raw);
    EXPECT_EQ(player::base642Raw(c.text), c.raw);
}

INSTANTIATE_TEST_SUITE_P(Table, Base64EncodeTest,
                         ::testing::Values(EncodeCase{"", ""}, EncodeCase{"f", "Zg=="}, EncodeCase{"fo", "Zm8="},
                                           EncodeCase{"foo", "Zm9v"}, EncodeCase{"foob", "Zm9vYg=="},
                                           EncodeCase{"fooba", "Zm9vYmE="}, EncodeCase{"foobar", "Zm9vYmFy"},
                                           EncodeCase{std::string("\xFB\xFF\x00", 3), "+/8A"}));

struct DecodeCase
{
    const char* name;
    std::string text;
    std::string raw;
};

class Base64DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

// Both decoders must agree. The rows pin padding in odd places, e.g. 'QQ=' gives 'A' and a zero
// byte while 'QQ==' gives just 'A', and whitespace, '-', '_' and bytes above 127 are skipped.
TEST_P(Base64DecodeTest, SkipsForeignBytesAndAcceptsMissingPadding)
{
    const auto& c = GetParam();
    EXPECT_EQ(b64decode(c.text.data(), c.text.size()), c.raw);
    EXPECT_EQ(base64_decode(c.text), c.raw);
}

// The last argument names each instance after its row's name, so a failure shows which row.
INSTANTIATE_TEST_SUITE_P(
    Table, Base64DecodeTest,
    ::testing::Values(DecodeCase{"LineBreaks", "QUJD\r\nQUI=", "ABCAB"}, DecodeCase{"ThreeCharsNoPad", "QUI", "AB"},
                      DecodeCase{"TwoCharsNoPad", "QQ", "A"}, DecodeCase{"TwoCharsPadded", "QQ==", "A"},
                      DecodeCase{"PadInsideGroup", "QQ==QQ==", std::string("A\0\0A", 4)},
                      DecodeCase{"OnlyWhiteSpace", " \r\n \t", ""}, DecodeCase{"OnlyUrlSafeChars", "-_-_", ""},
                      DecodeCase{"HighBytesSkipped", "Q\xC3\xA9Q", "A"},
                      DecodeCase{"SingleChar", "Q", "@"}, DecodeCase{"ThreeCharsLastPad", "QQ=", std::string("A\0", 2)},
                      DecodeCase{"Spaces", "Zm9v Ym Fy", "foobar"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Base64Wide, EncodesUtf8AndDecodesToCodePoints)
{
    // U+00E9 is C3 A9 in UTF-8; a surrogate is dropped before encoding.
    EXPECT_EQ(player::raw2Base64(std::wstring{L'\u00E9', wchar_t(0xD800)}), L"w6k=");
    EXPECT_EQ(player::base642Raw(std::wstring(L"w6k=")), L"\u00E9");
    // Decoded bytes that are no UTF-8 are dropped.
    EXPECT_EQ(player::base642Raw(std::wstring(L"/0E=")), L"A");
}

TEST(StringToHex, BeforeAndAfterEveryByte)
{
    // The separator follows every byte, the last one too, and the prefix goes before each byte; a
    // null pointer gives empty text even with a count of 5.
    EXPECT_EQ(player::string2hex(u("\x41\x0D"), 2, " ", "0x"), "0x41 0x0D ");
    EXPECT_EQ(player::string2hex(std::string("\x00\xFF", 2), ",", ""), "00,FF,");
    EXPECT_EQ(player::string2hex(nullptr, 5, " ", "0x"), "");
    EXPECT_EQ(player::string2hex(std::string(), " ", "0x"), "");
}

} // namespace
