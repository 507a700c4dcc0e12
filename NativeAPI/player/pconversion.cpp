/*
 * Conversions between UTF-8, wide and UTF-16 strings, plus small text helpers. The decoding
 * conversions go through Boost.Locale's utf_to_utf, while istr2wstr and wstr2istr copy unit for
 * unit through sConvert. The case functions read the global locale at each call. format measures,
 * prints and then trims its result.
 */
#include "pconversion.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/locale/encoding_utf.hpp>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <locale>

namespace player {

using boost::locale::conv::utf_to_utf;

// utf_to_utf's default mode skips invalid input, which is the contract here.
std::string wstr2str(const std::wstring& s)
{
    return utf_to_utf<char>(s.data(), s.data() + s.size());
}

std::wstring str2wstr(const std::string& s)
{
    return utf_to_utf<wchar_t>(s.data(), s.data() + s.size());
}

std::string istr2str(const std::u16string& s)
{
    return utf_to_utf<char>(s.data(), s.data() + s.size());
}

std::u16string str2istr(const std::string& s)
{
    return utf_to_utf<char16_t>(s.data(), s.data() + s.size());
}

std::wstring istr2wstr(const std::u16string& s)
{
    // Unit for unit: a surrogate pair stays as two wchar_t elements.
    return sConvert<wchar_t>(s);
}

std::u16string wstr2istr(const std::wstring& s)
{
    return sConvert<char16_t>(s);
}

std::string tolower(const std::string& s)
{
    // std::locale() is the global locale at call time, so the result follows whatever global
    // locale is installed then.
    return boost::algorithm::to_lower_copy(s, std::locale());
}

std::wstring tolower(const std::wstring& s)
{
    return boost::algorithm::to_lower_copy(s, std::locale());
}

std::string toupper(const std::string& s)
{
    return boost::algorithm::to_upper_copy(s, std::locale());
}

std::wstring toupper(const std::wstring& s)
{
    return boost::algorithm::to_upper_copy(s, std::locale());
}

namespace {
template <class S>
S capitalFirst(const S& s)
{
    if (s.empty())
        return s;
    S result = s;
    result[0] = std::use_facet<std::ctype<typename S::value_type>>(std::locale()).toupper(s[0]);
    return result;
}
} // namespace

std::string tocapital(const std::string& s)
{
    return capitalFirst(s);
}

std::wstring tocapital(const std::wstring& s)
{
    return capitalFirst(s);
}

template <>
bool isSpaceChar<char>(char c)
{
    // NUL counts as space, so trimmed drops trailing NULs. The unsigned char cast keeps isspace
    // defined for bytes above 127.
    return c == '\0' || std::isspace(static_cast<unsigned char>(c)) != 0;
}

template <>
bool isSpaceChar<char16_t>(char16_t c)
{
    return c == 0x0000 || c == 0x0009 || c == 0x000A || c == 0x000D || c == 0x0020;
}

std::string replaceSubstrings(const std::string& text, const std::string& what,
                              const std::string& with, unsigned long start,
                              unsigned long count)
{
    std::string result = text;
    if (result.empty() || what.empty())
        return result;
    // Rescanning one element after each replacement never ends when the
    // replacement holds the searched text past its first element.
    const bool rescan = with.find(what, 1) == std::string::npos;
    std::size_t p = start;
    while (count > 0) {
        const std::size_t pos = result.find(what, p);
        if (pos == std::string::npos)
            break;
        result.replace(pos, what.size(), with);
        --count;
        p = rescan ? pos + 1 : pos + with.size();
    }
    return result;
}

bool endsWith(const std::string& text, const std::string& suffix)
{
    // The text must be strictly longer: "ab" does not count as ending with "ab".
    return !suffix.empty() && text.size() > suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string format(const char* fmt, ...)
{
    if (!fmt)
        return std::string();
    va_list args;
    va_start(args, fmt);
    va_list again;
    // The first vsnprintf consumes args to measure the length, so a copy is needed for the second,
    // writing pass.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    std::string result;
    if (length > 0) {
        // One extra element is reserved for the terminator vsnprintf writes, then cut off.
        result.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(&result[0], result.size(), fmt, again);
        result.resize(static_cast<std::size_t>(length));
    }
    va_end(again);
    return trimed(result);
}

} // namespace player
