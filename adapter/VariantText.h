#pragma once
// The string forms of component values that every flavour of page value shares: a page
// string is a blob when it carries BinaryMarker and Base64, any other string is UTF-16 text.

#include "CtVariant.h"

#include <cstddef>
#include <string>

namespace Utils {

// Fills the target with a blob or a UTF-16 text whose buffer CtVariant::release frees.
void pageStringToVariant(const char* bytes, std::size_t length, tVariant* target);
// BinaryMarker followed by the Base64 of the blob's bytes.
std::string blobToPageString(const tVariant* blob);

} // namespace Utils
