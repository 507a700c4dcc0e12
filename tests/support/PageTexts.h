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
