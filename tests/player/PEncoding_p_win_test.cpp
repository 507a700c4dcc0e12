// What the system's code-page conversion decides: conversions stop at the first zero, an
// unmappable character becomes the code page's default "?", malformed UTF-8 the replacement
// character, and wide text is UTF-16.
#include "PEncoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(CodePageEncoding, EncodeRows)
{
    const struct {
        const char* what;
        std::wstring text;
        int id;
        std::string bytes;
    } cases[] = {
        {"Cyrillic in 1251", L"абв", 1251, "\xE0\xE1\xE2"},
        {"Zhe in 1251", L"Ж", 1251, "\xC6"},
        {"Zhe in UTF-8", L"Ж", 65001, "\xD0\x96"},
        {"euro sign missing from 866", L"price 5€", 866, "price 5?"},
        {"stops at NUL", L"a\0b"s, 1251, "a"},
        {"surrogate pair in UTF-8", L"\xD83D\xDE00", 65001, "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PEncoding::encode(c.text, c.id), c.bytes) << c.what;
}

TEST(CodePageEncoding, DecodeRows)
{
    const struct {
        const char* what;
        std::string bytes;
        int id;
        std::wstring text;
    } cases[] = {
        {"Cyrillic from 1251", "\xE0\xE1\xE2", 1251, L"абв"},
        {"stops at a zero byte", "a\0b"s, 1251, L"a"},
        {"zero byte first", "\0ab"s, 1251, L""},
        {"invalid UTF-8", "A\xFF", 65001, L"A\xFFFD"},
        {"surrogate pair from UTF-8", "\xF0\x9F\x98\x80", 65001, L"\xD83D\xDE00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PEncoding::decode(c.bytes, c.id), c.text) << c.what;
}

} // namespace
