/*
 * Standard-alphabet Base64 with "=" padding, plus a hexadecimal dump. b64encode sizes its output
 * with padding up front and overwrites it three input bytes at a time. b64decode first keeps only
 * the characters found in a compile-time index table, decodes whole four-character groups, and
 * then decodes a final partial group. The base64_* and player::raw2Base64/base642Raw overloads
 * forward to these two; the wide ones pass through UTF-8.
 */
#include "pbase64.h"

#include "pconversion.h"

#include <array>

namespace {

constexpr char g_b64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of each accepted character ("=" counts as 0); -1 for bytes the
// decoder skips. Constant-initialised, so usable during static start-up.
constexpr std::array<signed char, 256> makeB64Index()
{
    // Every byte starts as -1, so any byte not set below is dropped by the decoder.
    std::array<signed char, 256> value{};
    for (auto& x : value)
        x = -1;
    for (int i = 0; i < 64; ++i)
        value[static_cast<unsigned char>(g_b64Alphabet[i])] = static_cast<signed char>(i);
    // "=" maps to 0, so it survives filtering and contributes zero bits.
    value[static_cast<unsigned char>('=')] = 0;
    return value;
}
constexpr std::array<signed char, 256> B64index = makeB64Index();

} // namespace

std::string b64encode(const void* data, const unsigned long& size)
{
    const unsigned char* p = static_cast<const unsigned char*>(data);
    const unsigned long n = size;
    // Pre-filled with padding: 4 bytes give (6/3)*4 = 8 characters, and the loops overwrite all
    // but the trailing "=" characters.
    std::string out((n + 2) / 3 * 4, '=');
    if (n == 0)
        return out;
    std::size_t o = 0;
    unsigned long i = 0;
    for (; i + 3 <= n; i += 3) {
        // 24 bits split into four 6-bit indices: "Man" is 0x4D616E, giving indices 19, 22, 5 and
        // 46, which produce "TWFu".
        const unsigned v = (unsigned(p[i]) << 16) | (unsigned(p[i + 1]) << 8) | p[i + 2];
        out[o++] = g_b64Alphabet[(v >> 18) & 63];
        out[o++] = g_b64Alphabet[(v >> 12) & 63];
        out[o++] = g_b64Alphabet[(v >> 6) & 63];
        out[o++] = g_b64Alphabet[v & 63];
    }
    // One leftover byte writes two characters and keeps "==". Two leftover bytes write three
    // characters and keep "=".
    if (i < n) {
        const unsigned v = (unsigned(p[i]) << 16) | (i + 1 < n ? unsigned(p[i + 1]) << 8 : 0u);
        out[o++] = g_b64Alphabet[(v >> 18) & 63];
        out[o++] = g_b64Alphabet[(v >> 12) & 63];
        if (i + 1 < n)
            out[o++] = g_b64Alphabet[(v >> 6) & 63];
    }
    return out;
}

std::string b64decode(const void* data, const unsigned long& size)
{
    std::string kept;
    if (size == 0)
        return kept;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    kept.reserve(size);
    for (unsigned long i = 0; i < size; ++i)
        if (B64index[p[i]] >= 0)
            kept.push_back(static_cast<char>(p[i]));
    const std::size_t L = kept.size();
    if (L == 0)
        return std::string();

    // The last group is partial when its length is not a multiple of 4 or it ends in "="; it
    // yields a second byte when three characters remain or the text ends in a single "=". Example
    // "TWE=": F is 0, c0=19 and c1=22 give 19*4+22/16 = 77 ("M"), then (22%16)*16 + 4/4 = 97
    // ("a").
    const std::size_t r = L % 4;
    const bool lastPad = kept[L - 1] == '=';
    const bool partial = r != 0 || lastPad;
    const bool second = r == 3 || (r == 0 && lastPad && kept[L - 2] != '=');
    const std::size_t F = partial ? (L - 1) / 4 * 4 : L;
    auto v = [&](std::size_t k) -> unsigned {
        return static_cast<unsigned>(B64index[static_cast<unsigned char>(kept[k])]);
    };

    std::string out;
    out.reserve(3 * F / 4 + 2);
    for (std::size_t k = 0; k < F; k += 4) {
        const unsigned x = (v(k) << 18) | (v(k + 1) << 12) | (v(k + 2) << 6) | v(k + 3);
        out.push_back(static_cast<char>((x >> 16) & 0xFF));
        out.push_back(static_cast<char>((x >> 8) & 0xFF));
        out.push_back(static_cast<char>(x & 0xFF));
    }
    if (partial) {
        const unsigned c0 = v(F);
        // A single leftover character has no partner, so c1 is 0 and one byte comes from its six
        // bits.
        const unsigned c1 = L - F > 1 ? v(F + 1) : 0;
        out.push_back(static_cast<char>((c0 * 4 + c1 / 16) & 0xFF));
        if (second)
            out.push_back(static_cast<char>(((c1 % 16) * 16 + v(F + 2) / 4) & 0xFF));
    }
    return out;
}

std::string base64_encode(const void* data, const unsigned long& size)
{
    return b64encode(data, size);
}

std::string base64_encode(const std::string& bytes)
{
    return b64encode(bytes.data(), bytes.size());
}

std::string base64_decode(const void* data, const unsigned long& size)
{
    return b64decode(data, size);
}

std::string base64_decode(const std::string& text)
{
    return b64decode(text.data(), text.size());
}

namespace player {

std::string raw2Base64(const std::string& bytes)
{
    return b64encode(bytes.data(), bytes.size());
}

std::string base642Raw(const std::string& text)
{
    return b64decode(text.data(), text.size());
}

std::wstring raw2Base64(const std::wstring& text)
{
    // The UTF-8 bytes are encoded, and each ASCII result character is widened to one wchar_t.
    const std::string encoded = raw2Base64(wstr2str(text));
    return std::wstring(encoded.begin(), encoded.end());
}

std::wstring base642Raw(const std::wstring& text)
{
    return str2wstr(base642Raw(wstr2str(text)));
}

std::string string2hex(const void* data, unsigned long size, const std::string& after,
                       const std::string& before)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // Null data or zero size gives an empty string, whatever the separators.
    if (!data || size == 0)
        return out;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    out.reserve(size * (2 + after.size() + before.size()));
    for (unsigned long i = 0; i < size; ++i) {
        out += before;
        out.push_back(digits[p[i] >> 4]);
        out.push_back(digits[p[i] & 0x0F]);
        out += after;
    }
    return out;
}

std::string string2hex(const std::string& bytes, const std::string& after, const std::string& before)
{
    return string2hex(bytes.data(), bytes.size(), after, before);
}

} // namespace player
