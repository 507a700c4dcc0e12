#pragma once
// Blobs travel to and from the page as text: BinaryMarker followed by Base64 in lines of
// 64 characters, as the web client expects.

#include <cstddef>
#include <string>

constexpr const char* BinaryMarker = "6B765706-BAA6-4262-9A0D-985DB1774C92";
constexpr std::size_t BinaryMarkerLength = 36;

std::string encode_base64(const unsigned char* bytes, std::size_t count);
// Malformed input gives no bytes; decoding stops quietly at an invalid character that ends
// a whole group.
std::string decode_base64(const char* text, std::size_t count);
