#pragma once

// Base64 (RFC 4648, standard alphabet, "=" padding, no line breaks) and the
// hexadecimal dump used in diagnostic lines.

#include <string>

std::string b64encode(const void* data, const unsigned long& size);
// Never fails: characters outside the alphabet and "=" are skipped, and
// missing padding is accepted.
std::string b64decode(const void* data, const unsigned long& size);

std::string base64_encode(const void* data, const unsigned long& size);
std::string base64_encode(const std::string& bytes);
std::string base64_decode(const void* data, const unsigned long& size);
std::string base64_decode(const std::string& text);

namespace player {

std::string raw2Base64(const std::string& bytes);
std::string base642Raw(const std::string& text);
// The wide text's UTF-8 bytes encoded; one wchar_t per Base64 character.
std::wstring raw2Base64(const std::wstring& text);
// Decoded bytes read as UTF-8, one wchar_t per code point.
std::wstring base642Raw(const std::wstring& text);

// For each byte: before, two upper-case hex digits, after.
std::string string2hex(const void* data, unsigned long size, const std::string& after,
                       const std::string& before);
std::string string2hex(const std::string& bytes, const std::string& after, const std::string& before);

} // namespace player
