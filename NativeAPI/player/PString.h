#pragma once

#include "PSharedDataPtr.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class PVariant;

struct PStringPrivate
{
    std::u16string str;
};

struct PStringPrivateCopyer
{
    PStringPrivate* operator()(const PStringPrivate* p) const { return new PStringPrivate(*p); }
    std::shared_ptr<PStringPrivate> operator()(const std::shared_ptr<PStringPrivate>& p) const
    {
        return std::make_shared<PStringPrivate>(*p);
    }
};

// Copy-on-write text of UTF-16 code units. Positions and lengths count units.
// A wchar_t meets a PString one unit per wchar_t (a wchar_t above 0xFFFF is
// cut to its low 16 bits); UTF-8 is decoded and encoded, malformed input is
// dropped.
class PString
{
public:
    using iterator = std::u16string::iterator;
    using const_iterator = std::u16string::const_iterator;
    using reverse_iterator = std::u16string::reverse_iterator;
    using const_reverse_iterator = std::u16string::const_reverse_iterator;

    PString();
    // UTF-8 bytes; a length of 0 reads up to the first NUL.
    PString(const char* s, unsigned long length = 0);
    PString(const std::string& s);
    PString(unsigned long count, char c);
    PString(unsigned long count, const char16_t& c);
    // UTF-16 units; a length of 0 reads up to the first NUL unit.
    PString(const char16_t* s, unsigned long length = 0);
    PString(const std::u16string& s);
    PString(std::u16string&& s);
    // One unit per wchar_t; a length of 0 reads up to the first NUL.
    PString(const wchar_t* s, unsigned long length = 0);
    PString(const std::wstring& s);
    PString(const PString& other);
    PString(PString&& other) noexcept;
    PString& operator=(const PString& other);
    PString& operator=(PString&& other) noexcept;
    virtual ~PString();

    std::string toStdString() const;
    std::wstring toStdWString() const;
    std::u16string toInternalString() const;
    unsigned long size() const;

    iterator begin();
    iterator end();
    const_iterator begin() const;
    const_iterator end() const;
    reverse_iterator rbegin();
    reverse_iterator rend();
    const_reverse_iterator rbegin() const;
    const_reverse_iterator rend() const;

    // Bounds-checked: throws std::out_of_range.
    char16_t& at(int index);
    const char16_t& at(int index) const;
    // Unchecked.
    char16_t& operator[](int index);
    const char16_t& operator[](int index) const;

    // -1 when not found, or when start is negative or beyond size().
    int find(const PString& needle, int start = 0) const;
    // Last occurrence starting at or before position (the whole text when
    // position is negative); -1 when not found.
    int rfind(const PString& needle, int position = -1) const;
    bool contains(const PString& needle) const;
    // True only when both are non-empty, this text is strictly longer and
    // ends with the suffix.
    bool endsWith(const PString& suffix) const;

    PString& replace(const PString& what, const PString& with);
    // Removes prefix.size() units when the first unit occurs anywhere in the
    // prefix (callers strip prefixes such as "/dev/" this way).
    PString& removeFromLeft(const PString& prefix);
    PString& remove(const PString& what, unsigned long start, unsigned long count);
    PString& trim();
    PString& operator+=(const PString& other);
    PString& toLowerCase();
    PString& toUpperCase();
    PString& capitalize();

    PString trimed() const;
    PString trimedLeft() const;
    PString trimedRight() const;
    PString lowerCased() const;
    PString upperCased() const;
    PString capitalized() const;
    // Throws std::out_of_range when start is beyond size().
    PString substr(const unsigned long& start, const unsigned long& count) const;
    std::vector<PString> split(const char16_t& separator) const;
    std::vector<PString> split(const PString& separator, bool withLast) const;
    PString operator+(const PString& other) const;

    // Positional formatting: "%1" to "%9" become the texts of the arguments and
    // "%%" becomes "%" (PStringFormat.cpp). The options change nothing.
    struct FormaterOptions
    {
    };
    PString arg(const PVariant& value, const FormaterOptions& options = FormaterOptions());
    PString format(const std::vector<PVariant>& values, const FormaterOptions& options = FormaterOptions());

    unsigned long hash() const;

    friend bool operator==(const PString& a, const PString& b);
    friend bool operator!=(const PString& a, const PString& b) { return !(a == b); }
    friend bool operator<(const PString& a, const PString& b);
    friend bool operator>(const PString& a, const PString& b) { return b < a; }

private:
    const std::u16string& str() const { return d->str; }
    std::u16string& mutableStr() { return d.data()->str; }

    PSharedDataPtr<PStringPrivate, PStringPrivateCopyer> d;
};

namespace std {
template <>
struct hash<PString>
{
    size_t operator()(const PString& s) const { return s.hash(); }
};
} // namespace std
