/*
 * Encodes wide text into several Vietnamese single-byte code pages, using lookup tables keyed by
 * character. ASCII characters pass straight through, lowered first for TCVN3_LOW, and a character
 * missing from the table becomes '?'. Each encoding is a PVietnameseEncoding subclass that passes
 * its Id and name to the base and forwards encode to its converter inside a catch-all. The base
 * makes them encode-only: every text is reported encodable, none decodable, and decode gives an
 * empty string.
 */
#include "PVietnameseEncodings.h"

#include <cstdint>

namespace player {
namespace {

// Lowering only touches A to Z; the result does not depend on the C locale.
wchar_t asciiLowerChar(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') ? c + (L'a' - L'A') : c;
}

template <typename Fold>
std::string convert(const std::wstring& text, const PCodePageTable& table, Fold fold)
{
    std::string bytes;
    // The reserve assumes one byte per character; the string grows if the table entries append
    // more.
    bytes.reserve(text.size());
    for (const wchar_t c : text) {
        // Compared unsigned: a negative wchar_t is no ASCII character.
        if (static_cast<std::uint32_t>(c) <= 0x7F) {
            // The fold is applied only to ASCII, so non-ASCII capitals are left to the table.
            bytes.push_back(static_cast<char>(fold(c)));
            continue;
        }
        const auto it = table.find(c);
        // An unmapped character becomes '?', so the output length still counts it but its identity
        // is lost.
        if (it != table.end())
            bytes += it->second;
        else
            bytes.push_back('?');
    }
    return bytes;
}

} // namespace

std::string unicode2codepage(const std::wstring& text, const PCodePageTable& table)
{
    // The identity fold, so ASCII keeps its case.
    return convert(text, table, [](wchar_t c) { return c; });
}

std::string unicode2tcvn3(const std::wstring& text)
{
    return unicode2codepage(text, g_map_CP_TCVN3);
}

std::string unicode2tcvn3short(const std::wstring& text)
{
    return unicode2codepage(text, g_map_CP_TCVN3_SHORT);
}

std::string unicode2tcvn3low(const std::wstring& text)
{
    // Only TCVN3_LOW folds ASCII capitals, so "ABC" gives "abc"; its table handles every non-ASCII
    // character.
    return convert(text, g_map_CP_TCVN3_LOW, asciiLowerChar);
}

std::string unicode2vni(const std::wstring& text)
{
    return unicode2codepage(text, g_map_CP_VNI);
}

std::string unicode2vnishort(const std::wstring& text)
{
    return unicode2codepage(text, g_map_CP_VNI_SHORT);
}

std::string unicode2vps(const std::wstring& text)
{
    return unicode2codepage(text, g_map_CP_VPS);
}

std::string unicode2viscii(const std::wstring& text)
{
    return unicode2codepage(text, g_map_CP_VISCII);
}

std::string unicode2vilat(const std::wstring& text)
{
    return unicode2codepage(text, g_map_CP_VILAT);
}

} // namespace player

PVietnameseEncoding::PVietnameseEncoding(int id, const char* name)
    : PEncoding(id, name, 0, std::string(), std::string())
{
}

bool PVietnameseEncoding::canEncode(const std::wstring&) const
{
    // Always true, because an unmapped character is written as '?' rather than refused.
    return true;
}

bool PVietnameseEncoding::canDecode(const std::string&) const
{
    // Decoding is not offered: this is always false, and decode returns an empty string.
    return false;
}

std::wstring PVietnameseEncoding::decode(const std::string&) const
{
    return {};
}

namespace {

// The encoders never throw, like every conversion of the encoding service.
std::string encodeQuietly(std::string (*function)(const std::wstring&), const std::wstring& text)
{
    // Any exception, such as an allocation failure while building the string, gives an empty
    // string, which looks the same as the result of encoding empty text.
    try {
        return function(text);
    } catch (...) {
        return {};
    }
}

} // namespace

// Each class passes its own Id and name to the base, and its encode calls the matching converter
// through encodeQuietly.
PTCVN3Short::PTCVN3Short() : PVietnameseEncoding(Id, "TCVN3_SHORT") {}

std::string PTCVN3Short::encode(const std::wstring& text) const
{
    return encodeQuietly(player::unicode2tcvn3short, text);
}

PTCVN3::PTCVN3() : PVietnameseEncoding(Id, "TCVN3") {}

std::string PTCVN3::encode(const std::wstring& text) const
{
    return encodeQuietly(player::unicode2tcvn3, text);
}

PTCVN3Low::PTCVN3Low() : PVietnameseEncoding(Id, "TCVN3_LOW") {}

std::string PTCVN3Low::encode(const std::wstring& text) const
{
    return encodeQuietly(player::unicode2tcvn3low, text);
}

PVNIShort::PVNIShort() : PVietnameseEncoding(Id, "VNI_SHORT") {}

std::string PVNIShort::encode(const std::wstring& text) const
{
    return encodeQuietly(player::unicode2vnishort, text);
}

PVNI::PVNI() : PVietnameseEncoding(Id, "VNI") {}

std::string PVNI::encode(const std::wstring& text) const
{
    return encodeQuietly(player::unicode2vni, text);
}

PVPS::PVPS() : PVietnameseEncoding(Id, "VPS") {}

std::string PVPS::encode(const std::wstring& text) const
{
    return encodeQuietly(player::unicode2vps, text);
}

PVISCII::PVISCII() : PVietnameseEncoding(Id, "VISCII") {}

std::string PVISCII::encode(const std::wstring& text) const
{
    return encodeQuietly(player::unicode2viscii, text);
}

PVILAT::PVILAT() : PVietnameseEncoding(Id, "VILAT") {}

std::string PVILAT::encode(const std::wstring& text) const
{
    return encodeQuietly(player::unicode2vilat, text);
}
