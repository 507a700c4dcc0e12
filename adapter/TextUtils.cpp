/*
 * Implements the strict UTF-16/UTF-8 conversions and the plain narrow-text copies. Every
 * conversion overload ends in a counted-pointer form, which treats a null pointer or a nonpositive
 * count as empty input. That form then calls convert, which builds the result in a scratch string,
 * so a throwing conversion leaves the destination untouched.
 */
#include "TextUtils.h"

#include "lib_exception.h"

#include <utf8.h>

#include <cstring>
#include <iterator>

namespace {

// The whole conversion is collected first. Only after run returns is out appended to or swapped
// with the scratch string, so on error the caller's text is unaffected in either append mode.
template <class Out, class Convert>
void convert(Out& out, bool append, Convert&& run)
{
    Out converted;
    try {
        run(std::back_inserter(converted));
    } catch (const utf8::not_enough_room&) {
        // A sequence cut by the end of the text is as malformed as one cut inside it.
        throw conversion_error("Invalid UTF-8");
    } catch (const utf8::exception& e) {
        throw conversion_error(e.what());
    }
    if (append)
        out += converted;
    else
        out.swap(converted);
}

// Counts UTF-16 units up to the terminating zero, the UTF-16 counterpart of strlen.
std::size_t length16(const WCHAR_T* text)
{
    std::size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

} // namespace

namespace Utils {

void wideToUTF8(const WCHAR_T* text, int count, std::string& out, bool append)
{
    // Empty input clears the destination unless appending, so append mode with no input changes
    // nothing.
    if (count <= 0 || !text) {
        if (!append)
            out.clear();
        return;
    }
    convert(out, append, [&](auto it) { utf8::utf16to8(text, text + count, it); });
}

void wideToUTF8(const std::u16string& text, std::string& out, bool append)
{
    // The conversion covers exactly size units, so zero units inside the string are converted too.
    wideToUTF8(text.data(), static_cast<int>(text.size()), out, append);
}

void wideToUTF8(const WCHAR_T* text, std::string& out, bool append)
{
    wideToUTF8(text, text ? static_cast<int>(length16(text)) : 0, out, append);
}

void UTF8ToWide(const char* text, int count, std::u16string& out, bool append)
{
    if (count < 1 || !text) {
        if (!append)
            out.clear();
        return;
    }
    convert(out, append, [&](auto it) { utf8::utf8to16(text, text + count, it); });
}

void UTF8ToWide(const std::string& text, std::u16string& out, bool append)
{
    UTF8ToWide(text.data(), static_cast<int>(text.size()), out, append);
}

void UTF8ToWide(const char* text, std::u16string& out, bool append)
{
    UTF8ToWide(text, text ? static_cast<int>(std::strlen(text)) : 0, out, append);
}

// The count is ignored, and the text is read up to its first zero byte.
void ANSIToUTF8(const char* text, int, std::string& out, bool append)
{
    ANSIToUTF8(text, out, append);
}

void ANSIToUTF8(const std::string& text, std::string& out, bool append)
{
    ANSIToUTF8(text.c_str(), out, append);
}

void copyStr(const char* text, std::string& out, bool append)
{
    // A null pointer copies as empty text.
    const std::string copied = text ? text : "";
    if (append)
        out += copied;
    else
        out = copied;
}

void copyStr(const std::string& text, std::string& out, bool append)
{
    if (append)
        out += text;
    else
        out = text;
}

} // namespace Utils
