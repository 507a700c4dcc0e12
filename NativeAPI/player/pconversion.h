#pragma once

// Text conversions between UTF-8 (std::string), wide (std::wstring) and
// UTF-16 (std::u16string), and small text utilities shared by every layer.
// Conversions never fail: malformed input is dropped.

#include <list>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace player {

// UTF decoding conversions; each wchar_t of wstr2str/str2wstr is a code point.
std::string wstr2str(const std::wstring& s);
std::wstring str2wstr(const std::string& s);
std::string istr2str(const std::u16string& s);
std::u16string str2istr(const std::string& s);
// Unit-for-unit conversions: one wchar_t per UTF-16 unit, no decoding.
std::wstring istr2wstr(const std::u16string& s);
std::u16string wstr2istr(const std::wstring& s);

// Element-by-element copy into another element width, converting each
// element as an integer (narrowing keeps the low bits).
template <class To, class From>
std::basic_string<To> sConvert(const std::basic_string<From>& s)
{
    std::basic_string<To> result;
    result.reserve(s.size());
    for (const From c : s)
        result.push_back(static_cast<To>(c));
    return result;
}

// A length of 0 reads up to the first NUL element; a negative one is refused.
template <class To, class From>
std::basic_string<To> sConvert(const From* s, int length)
{
    if (length < 0)
        throw std::length_error("sConvert: negative length");
    std::basic_string<To> result;
    if (!s)
        return result;
    std::size_t n = static_cast<std::size_t>(length);
    if (n == 0)
        while (s[n] != From())
            ++n;
    result.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        result.push_back(static_cast<To>(s[i]));
    return result;
}

// Case changes through the global locale's classification facet.
std::string tolower(const std::string& s);
std::wstring tolower(const std::wstring& s);
std::string toupper(const std::string& s);
std::wstring toupper(const std::wstring& s);
std::string tocapital(const std::string& s);
std::wstring tocapital(const std::wstring& s);

// NUL and the C library's white space for char; exactly NUL, tab, line feed,
// carriage return and space for char16_t.
template <class T>
bool isSpaceChar(T c);
template <> bool isSpaceChar<char>(char c);
template <> bool isSpaceChar<char16_t>(char16_t c);

template <class S>
S trimed(const S& s)
{
    std::size_t first = 0;
    const std::size_t n = s.size();
    while (first < n && isSpaceChar(s[first]))
        ++first;
    if (first == n)
        return S();
    std::size_t last = n - 1;
    while (isSpaceChar(s[last]))
        --last;
    return s.substr(first, last - first + 1);
}

template <class S>
S trimedLeft(const S& s)
{
    std::size_t first = 0;
    while (first < s.size() && isSpaceChar(s[first]))
        ++first;
    return s.substr(first);
}

template <class S>
S trimedRight(const S& s)
{
    std::size_t end = s.size();
    while (end > 0 && isSpaceChar(s[end - 1]))
        --end;
    return s.substr(0, end);
}

// Pieces between separators; empty pieces are kept, except a last empty one.
template <class S>
std::vector<S> split(const S& s, const typename S::value_type& separator)
{
    std::vector<S> result;
    std::size_t a = 0;
    std::size_t pos;
    while (a < s.size() && (pos = s.find(separator, a)) != S::npos) {
        result.push_back(s.substr(a, pos - a));
        a = pos + 1;
    }
    if (a < s.size())
        result.push_back(s.substr(a));
    return result;
}

// Pieces between separator strings; withLast chooses whether the text after
// the last separator is added. An empty separator is never found.
template <class S>
std::vector<S> split(const S& s, const S& separator, bool withLast)
{
    std::vector<S> result;
    std::size_t a = 0;
    if (!separator.empty()) {
        std::size_t pos;
        while ((pos = s.find(separator, a)) != S::npos) {
            result.push_back(s.substr(a, pos - a));
            a = pos + separator.size();
        }
    }
    if (withLast && a < s.size())
        result.push_back(s.substr(a));
    return result;
}

// At most count occurrences of what, from start on, replaced by with. The
// search goes on one element after the start of each replacement; when that
// rescan could never end (with contains what after its first element) one
// pass is made that continues after each inserted replacement.
std::string replaceSubstrings(const std::string& text, const std::string& what,
                              const std::string& with, unsigned long start,
                              unsigned long count);

// Whether the text ends with the suffix and is longer than it; false when either is empty.
bool endsWith(const std::string& text, const std::string& suffix);

// The value as a default-formatted stream writes it; enumerations as numbers.
template <class CharT, class T>
std::basic_string<CharT> t2s(const T& value)
{
    std::basic_ostringstream<CharT> os;
    if constexpr (std::is_enum_v<T>)
        os << static_cast<std::underlying_type_t<T>>(value);
    else
        os << value;
    return os.str();
}

template <class T>
std::vector<T> list2vector(const std::list<T>& l)
{
    return std::vector<T>(l.begin(), l.end());
}

// printf-style formatting; the result is trimmed of white space at both ends.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

} // namespace player
