/*
 * Implements a copy-on-write UTF-16 text on a shared record. makeString points every empty result
 * at one static record, so empty strings cost no allocation. Reads go through str() and never
 * copy, while every write goes through mutableStr(), which detaches and so clones any record
 * shared with copies or with the empty record. Conversions to and from UTF-8 and wide text go to
 * the player helpers, and case changes touch only the ASCII letters.
 */
#include "PString.h"

#include "pconversion.h"

#include <boost/locale/encoding_utf.hpp>

#include <cstring>
#include <cwchar>
#include <stdexcept>
#include <string_view>

namespace {

// Empty strings are common (defaults, cleared members): they all share one
// record until first written, so they cost no allocation.
const std::shared_ptr<PStringPrivate>& emptyString()
{
    // A function-local static is built on its first call, so constructors running in other units'
    // static initialisers still get a valid record.
    static const std::shared_ptr<PStringPrivate> empty = std::make_shared<PStringPrivate>();
    return empty;
}

std::shared_ptr<PStringPrivate> makeString(std::u16string&& s)
{
    if (s.empty())
        return emptyString();
    auto record = std::make_shared<PStringPrivate>();
    record->str = std::move(s);
    return record;
}

// Decodes straight from the caller's bytes, as player::str2istr does.
std::u16string utf16FromUtf8(const char* s, std::size_t n)
{
    return boost::locale::conv::utf_to_utf<char16_t>(s, s + n);
}

// Counts units up to the terminating zero unit; the text must have one.
template <class C>
std::size_t lengthOf(const C* s)
{
    std::size_t n = 0;
    while (s[n] != C())
        ++n;
    return n;
}

// Only A to Z change; other letters, such as accented ones, stay as they are.
std::u16string asciiLower(std::u16string s)
{
    for (char16_t& c : s)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c + (u'a' - u'A'));
    return s;
}

char16_t asciiUpper(char16_t c)
{
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - (u'a' - u'A')) : c;
}

std::u16string asciiUpper(std::u16string s)
{
    for (char16_t& c : s)
        c = asciiUpper(c);
    return s;
}

// Only the first unit is raised and the rest stays, so "hELLO" becomes "HELLO".
std::u16string asciiCapital(std::u16string s)
{
    if (!s.empty())
        s[0] = asciiUpper(s[0]);
    return s;
}

// Moves each piece into a PString; empty pieces share the empty record.
std::vector<PString> toPStrings(std::vector<std::u16string>&& pieces)
{
    std::vector<PString> result;
    result.reserve(pieces.size());
    for (auto& piece : pieces)
        result.emplace_back(std::move(piece));
    return result;
}

} // namespace

PString::PString() : d(emptyString()) {}

// A null pointer gives the empty string, and a length of 0 falls back to strlen.
PString::PString(const char* s, unsigned long length)
    : d(s ? makeString(utf16FromUtf8(s, length ? length : std::strlen(s))) : emptyString())
{
}

PString::PString(const std::string& s) : d(makeString(player::str2istr(s))) {}

// The count copies of c go through the same conversion as std::string input.
PString::PString(unsigned long count, char c) : d(makeString(player::str2istr(std::string(count, c)))) {}

PString::PString(unsigned long count, const char16_t& c) : d(makeString(std::u16string(count, c))) {}

PString::PString(const char16_t* s, unsigned long length)
    : d(s ? makeString(std::u16string(s, length ? length : lengthOf(s))) : emptyString())
{
}

PString::PString(const std::u16string& s) : d(makeString(std::u16string(s))) {}

PString::PString(std::u16string&& s) : d(makeString(std::move(s))) {}

// d starts on the empty record, so a null pointer returns with an empty string.
PString::PString(const wchar_t* s, unsigned long length) : d(emptyString())
{
    if (!s)
        return;
    const std::size_t n = length ? length : std::wcslen(s);
    std::u16string units;
    units.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        units.push_back(static_cast<char16_t>(s[i]));
    d.reset(makeString(std::move(units)));
}

PString::PString(const std::wstring& s) : d(makeString(player::wstr2istr(s))) {}

PString::PString(const PString& other) = default;

PString::PString(PString&& other) noexcept : d(std::move(other.d))
{
    // The source is pointed at the empty record rather than left null, since str() dereferences d
    // without a check.
    other.d.reset(emptyString());
}

PString& PString::operator=(const PString& other) = default;

PString& PString::operator=(PString&& other) noexcept
{
    if (this != &other) {
        d = std::move(other.d);
        other.d.reset(emptyString());
    }
    return *this;
}

PString::~PString() = default;

std::string PString::toStdString() const
{
    return player::istr2str(str());
}

std::wstring PString::toStdWString() const
{
    return player::istr2wstr(str());
}

std::u16string PString::toInternalString() const
{
    return str();
}

unsigned long PString::size() const
{
    return str().size();
}

PString::iterator PString::begin()
{
    // Non-const iteration detaches, cloning a shared record even when the caller only reads.
    return mutableStr().begin();
}

PString::iterator PString::end()
{
    return mutableStr().end();
}

PString::const_iterator PString::begin() const
{
    return str().begin();
}

PString::const_iterator PString::end() const
{
    return str().end();
}

PString::reverse_iterator PString::rbegin()
{
    return mutableStr().rbegin();
}

PString::reverse_iterator PString::rend()
{
    return mutableStr().rend();
}

PString::const_reverse_iterator PString::rbegin() const
{
    return str().rbegin();
}

PString::const_reverse_iterator PString::rend() const
{
    return str().rend();
}

char16_t& PString::at(int index)
{
    if (index < 0 || static_cast<unsigned long>(index) >= size())
        throw std::out_of_range("PString::at");
    return mutableStr()[static_cast<std::size_t>(index)];
}

const char16_t& PString::at(int index) const
{
    if (index < 0 || static_cast<unsigned long>(index) >= size())
        throw std::out_of_range("PString::at");
    return str()[static_cast<std::size_t>(index)];
}

char16_t& PString::operator[](int index)
{
    // Unchecked, and it detaches like any non-const access.
    return mutableStr()[static_cast<std::size_t>(index)];
}

const char16_t& PString::operator[](int index) const
{
    return str()[static_cast<std::size_t>(index)];
}

int PString::find(const PString& needle, int start) const
{
    // A start equal to size() is allowed, so "abc".find("", 3) returns 3.
    if (start < 0 || static_cast<unsigned long>(start) > size())
        return -1;
    const std::size_t pos = str().find(needle.str(), static_cast<std::size_t>(start));
    return pos == std::u16string::npos ? -1 : static_cast<int>(pos);
}

int PString::rfind(const PString& needle, int position) const
{
    // Example: in "abab", rfind("ab") returns 2 and rfind("ab", 1) returns 0.
    const std::size_t from = position < 0 ? std::u16string::npos : static_cast<std::size_t>(position);
    const std::size_t pos = str().rfind(needle.str(), from);
    return pos == std::u16string::npos ? -1 : static_cast<int>(pos);
}

bool PString::contains(const PString& needle) const
{
    return find(needle, 0) != -1;
}

bool PString::endsWith(const PString& suffix) const
{
    const std::u16string& s = str();
    const std::u16string& x = suffix.str();
    // Equal lengths fail too: "abc".endsWith("abc") is false.
    if (s.empty() || x.empty() || s.size() <= x.size())
        return false;
    return s.compare(s.size() - x.size(), x.size(), x) == 0;
}

PString& PString::replace(const PString& what, const PString& with)
{
    const std::u16string w = what.str();
    const std::u16string r = with.str();
    if (w.empty()) {
        // Finding the empty text at every position would never end: insert
        // the replacement once at each position instead.
        if (r.empty())
            return *this;
        // Example: "ab" with "-" gives "-a-b-": one insertion before each unit and one at the end,
        // which the reserve counts as size + 1 replacements.
        const std::u16string& s = str();
        std::u16string result;
        result.reserve(s.size() + (s.size() + 1) * r.size());
        for (const char16_t c : s) {
            result += r;
            result.push_back(c);
        }
        result += r;
        d.reset(makeString(std::move(result)));
        return *this;
    }
    // The search goes on one unit after the start of each replacement; when
    // the replacement holds the searched text past its first unit that never
    // ends, so one pass continues after each inserted replacement.
    const bool rescan = r.find(w, 1) == std::u16string::npos;
    std::size_t pos = str().find(w, 0);
    // Returning before mutableStr() keeps a call with no match from cloning a shared record.
    if (pos == std::u16string::npos)
        return *this;
    std::u16string& s = mutableStr();
    while (pos != std::u16string::npos) {
        s.replace(pos, w.size(), r);
        // Example: replacing "a" with "ba" finds "a" in the replacement after its first unit, so
        // rescan is false and the search skips the inserted text: "aa" becomes "baba".
        pos = s.find(w, rescan ? pos + 1 : pos + r.size());
    }
    return *this;
}

PString& PString::removeFromLeft(const PString& prefix)
{
    const std::u16string& p = prefix.str();
    // Example: "/dev/sda" with prefix "/dev/" loses five units and becomes "sda". Only the first
    // unit is compared, so "xyz" with prefix "yx" also loses two units and becomes "z".
    if (size() == 0 || p.empty() || p.find(str()[0]) == std::u16string::npos)
        return *this;
    mutableStr().erase(0, p.size());
    return *this;
}

PString& PString::remove(const PString& what, unsigned long start, unsigned long count)
{
    const std::u16string w = what.str();
    // count caps the removals: "a-b-c-d" with remove("-", 0, 2) gives "abc-d". Each search resumes
    // where the last match was erased.
    if (w.empty() || count == 0 || start > size())
        return *this;
    std::size_t pos = str().find(w, start);
    if (pos == std::u16string::npos)
        return *this;
    std::u16string& s = mutableStr();
    while (pos != std::u16string::npos && count > 0) {
        s.erase(pos, w.size());
        --count;
        pos = s.find(w, pos);
    }
    return *this;
}

PString& PString::trim()
{
    *this = trimed();
    return *this;
}

PString& PString::operator+=(const PString& other)
{
    if (other.size() == 0)
        return *this;
    if (size() == 0) {
        // An empty left side takes other's record instead of copying its text.
        d = other.d;
        return *this;
    }
    // Appending a string to itself is safe: basic_string handles the alias.
    mutableStr() += other.str();
    return *this;
}

PString& PString::toLowerCase()
{
    *this = lowerCased();
    return *this;
}

PString& PString::toUpperCase()
{
    *this = upperCased();
    return *this;
}

PString& PString::capitalize()
{
    *this = capitalized();
    return *this;
}

PString PString::trimed() const
{
    return PString(player::trimed(str()));
}

PString PString::trimedLeft() const
{
    return PString(player::trimedLeft(str()));
}

PString PString::trimedRight() const
{
    return PString(player::trimedRight(str()));
}

PString PString::lowerCased() const
{
    return PString(asciiLower(str()));
}

PString PString::upperCased() const
{
    return PString(asciiUpper(str()));
}

PString PString::capitalized() const
{
    return PString(asciiCapital(str()));
}

PString PString::substr(const unsigned long& start, const unsigned long& count) const
{
    // A start equal to size() gives an empty string, and std::u16string::substr cuts a count past
    // the end: "abc".substr(1, 10) is "bc".
    if (start > size())
        throw std::out_of_range("PString::substr");
    return PString(str().substr(start, count));
}

std::vector<PString> PString::split(const char16_t& separator) const
{
    return toPStrings(player::split(str(), separator));
}

std::vector<PString> PString::split(const PString& separator, bool withLast) const
{
    return toPStrings(player::split(str(), separator.str(), withLast));
}

PString PString::operator+(const PString& other) const
{
    PString result(*this);
    result += other;
    return result;
}

unsigned long PString::hash() const
{
    // The hash of the wide form, computed without building a std::wstring
    // (hash of a string view equals the hash of the equal string).
    const std::u16string& s = str();
    // Texts of up to 64 units are widened on the stack; longer ones use a heap std::wstring.
    wchar_t small[64];
    std::wstring large;
    wchar_t* buffer = small;
    if (s.size() > sizeof(small) / sizeof(small[0])) {
        large.resize(s.size());
        buffer = &large[0];
    }
    for (std::size_t i = 0; i < s.size(); ++i)
        buffer[i] = static_cast<wchar_t>(s[i]);
    return std::hash<std::wstring_view>()(std::wstring_view(buffer, s.size()));
}

bool operator==(const PString& a, const PString& b)
{
    // Two strings on one record, such as two empty strings, are equal without comparing units.
    return a.d.constData() == b.d.constData() || a.str() == b.str();
}

bool operator<(const PString& a, const PString& b)
{
    // Orders by raw code unit values with no locale, so "B" sorts before "a".
    return a.str() < b.str();
}
