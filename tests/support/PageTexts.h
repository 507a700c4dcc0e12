#pragma once

#include <string>
#include <vector>

// Page texts as UTF-8 bytes that spell no characters, with the error of every adapter that
// reads the page's UTF-8, and one that spells a character beyond U+FFFF.
struct PageText
{
    const char* name;
    std::string utf8;
    // The conversion's error; empty when the text converts.
    std::string error;
};

inline const std::vector<PageText>& utf8PageTexts()
{
    static const std::vector<PageText> texts = {
        {"an encoded low surrogate", "\xED\xB0\x80", "Invalid code point"},
        {"an encoded high surrogate", "a\xED\xA0\x80", "Invalid code point"},
        {"an encoded pair", "\xED\xA0\x80\xED\xB0\x80", "Invalid code point"},
        {"two bytes cut by the end", "ab\xD1", "Invalid UTF-8"},
        {"three bytes cut by the end", "\xE2\x82", "Invalid UTF-8"},
        {"four bytes cut by the end", "\xF0\x9F\x98", "Invalid UTF-8"},
        {"two bytes cut inside", "\xD1z", "Invalid UTF-8"},
        {"a character beyond U+FFFF", "\xF0\x9F\x98\x80", ""},
    };
    return texts;
}

// Page texts as a JSON frame spells them between its quotes, written by hand since a JSON writer
// makes no such text. An escaped surrogate that is not a high one followed by a low one is
// refused with the error of every adapter that reads JSON, whatever follows it (an encoded
// surrogate too); pairs, and a backslash that only looks like an escape, arrive as the
// characters they spell.
struct EscapedPageText
{
    std::string json;
    // The conversion's error; empty when the text converts.
    std::string error;
    // The characters, as UTF-8, when the text converts.
    std::string utf8;
};

inline const std::vector<EscapedPageText>& escapedPageTexts()
{
    static const std::vector<EscapedPageText> texts = {
        {R"(\ud800x)", "Invalid code point", ""},
        {R"(a\ud800)", "Invalid code point", ""},
        {R"(\udc00\ud800)", "Invalid code point", ""},
        {R"(\ud800\u0041)", "Invalid code point", ""},
        {R"(\udbff\udbff)", "Invalid code point", ""},
        {R"(\udc00)", "Invalid code point", ""},
        {R"(\uDBFF\\uDC00)", "Invalid code point", ""},
        {"\\ud800\xED\xB0\x80", "Invalid code point", ""},
        {R"(\ud800\udc00)", "", "\xF0\x90\x80\x80"},
        {R"(\uD83D\uDE00\ud83d\ude00)", "", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80"},
        {R"(a\\ud800)", "", "a\\ud800"},
    };
    return texts;
}
