/*
 * Converts bytes to and from Base64 text. Encoding turns each 3 bytes into 4 alphabet characters,
 * padding the last group with '='. The characters gather in a 1024-character run, which appendRun
 * breaks into 64-character lines with CRLF between them. Decoding skips CR and LF anywhere and
 * rebuilds bytes group by group.
 */
#include "Base64.h"

#include <cstring>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t kRun = 1024;
constexpr std::size_t kLine = 64;

// A run of at most one line stays as it is; longer runs are broken after every 64
// characters, and what is left of the last run ends without a line break.
void appendRun(std::string& out, const char* run, std::size_t length)
{
    // Example: a 100-character run becomes 64 characters, "\r\n", then the other 36.
    if (length <= kLine) {
        out.append(run, length);
        return;
    }
    std::size_t at = 0;
    for (; length - at >= kLine; at += kLine) {
        out.append(run + at, kLine);
        out.append("\r\n");
    }
    out.append(run + at, length - at);
}

// '=' counts as zero bits. A zero byte is refused before strchr, which would otherwise match the
// alphabet's terminator and give 64.
int valueOf(unsigned char c)
{
    if (c == '=')
        return 0;
    const char* p = c ? std::strchr(kAlphabet, c) : nullptr;
    return p ? static_cast<int>(p - kAlphabet) : -1;
}

} // namespace

std::string encode_base64(const unsigned char* bytes, std::size_t count)
{
    std::string out;
    out.reserve(count * 2);
    char run[kRun];
    std::size_t filled = 0;
    auto put = [&](char c) {
        run[filled++] = c;
        if (filled == kRun) {
            appendRun(out, run, filled);
            filled = 0;
        }
    };
    std::size_t i = 0;
    // Example: "Man" (0x4D616E) splits into 6-bit values 19, 22, 5, 46, which are "TWFu".
    for (; i + 3 <= count; i += 3) {
        const unsigned v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
        put(kAlphabet[v >> 18]);
        put(kAlphabet[v >> 12 & 63]);
        put(kAlphabet[v >> 6 & 63]);
        put(kAlphabet[v & 63]);
    }
    if (count - i == 1) {
        const unsigned v = bytes[i] << 16;
        put(kAlphabet[v >> 18]);
        put(kAlphabet[v >> 12 & 63]);
        put('=');
        put('=');
    } else if (count - i == 2) {
        const unsigned v = bytes[i] << 16 | bytes[i + 1] << 8;
        put(kAlphabet[v >> 18]);
        put(kAlphabet[v >> 12 & 63]);
        put(kAlphabet[v >> 6 & 63]);
        put('=');
    }
    if (filled > 0)
        appendRun(out, run, filled);
    return out;
}

std::string decode_base64(const char* text, std::size_t count)
{
    std::string out;
    out.reserve(count);
    int group[4];
    int taken = 0;
    int padding = 0;
    // The loop runs one index past count, so the end of the text takes the same path as an invalid
    // character.
    for (std::size_t i = 0;; ++i) {
        if (i < count && (text[i] == '\r' || text[i] == '\n'))
            continue;
        const int v = i < count ? valueOf(static_cast<unsigned char>(text[i])) : -1;
        // If the bytes so far end on a whole group, they are returned; a partial group gives
        // nothing.
        if (v < 0)
            return taken == 0 ? out : std::string();
        const bool pad = text[i] == '=';
        if (pad) {
            if (taken == 0)
                return out;
            if (taken == 1)
                return std::string();
            ++padding;
        } else if (taken == 3 && padding > 0) {
            return std::string();
        }
        group[taken++] = v;
        if (taken < 4)
            continue;
        const unsigned bits = group[0] << 18 | group[1] << 12 | group[2] << 6 | group[3];
        // Example: "TWE=" holds 19, 22, 4, 0 with one '=', giving 0x4D6100 and the two bytes "Ma".
        const int bytes = padding == 0 ? 3 : padding == 1 ? 2 : 1;
        for (int k = 0; k < bytes; ++k)
            out.push_back(static_cast<char>(bits >> (16 - 8 * k) & 0xFF));
        taken = 0;
    }
}
