// What iconv's conversion decides: unmappable or malformed input gives an empty result, NUL is
// an ordinary character, and CP1258 composes tone marks.
#include "PEncoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(IconvEncoding, EncodeRows)
{
    const struct {
        const char* what;
        std::wstring text;
        int id;
        std::string bytes;
    } cases[] = {
        {"euro sign missing from 866", L"price 5€", 866, ""},
        {"NUL inside the text", L"a\0b"s, 1251, "a\0b"s},
        {"20127 refuses letters above 127", L"é", 20127, ""},
        {"code point above U+FFFF in UTF-8", std::wstring(1, 0x1F600), 65001, "\xF0\x9F\x98\x80"},
        {"lone surrogate is no character", std::wstring(1, 0xD800), 65001, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PEncoding::encode(c.text, c.id), c.bytes) << c.what;
}

TEST(IconvEncoding, DecodeRows)
{
    const struct {
        const char* what;
        std::string bytes;
        int id;
        std::wstring text;
    } cases[] = {
        {"NUL byte inside", "a\0b"s, 1251, L"a\0b"s},
        // glibc's CP1258 holds back the last character to combine it with a following tone
        // mark; it must still come out.
        {"1258 combines a final tone mark", "Vi\xEA\xF2t", 1258, L"Việt"},
        {"1258 ends in a tone mark", "Vi\xEA\xF2", 1258, L"Việ"},
        {"truncated UTF-8", "A\xD0", 65001, L""},
        {"invalid UTF-8", "A\xFF", 65001, L""},
        {"20127 refuses bytes above 127", "A\xC6", 20127, L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PEncoding::decode(c.bytes, c.id), c.text) << c.what;
}

TEST(IconvEncoding, VietnameseRoundTrip)
{
    const std::wstring text = L"Tiếng Việt";
    const std::string bytes = PEncoding::encode(text, 1258);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(PEncoding::decode(bytes, 1258), text);
}

} // namespace
