#pragma once

#include <string>

#include "PByteArray.h"

// Bytes as a std::string and back, byte for byte.
inline std::string bytesText(const PByteArray& bytes)
{
    return bytes.size() ? std::string(reinterpret_cast<const char*>(bytes.constData()), bytes.size()) : std::string();
}

inline PByteArray bytesOf(const std::string& text)
{
    return PByteArray(reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned long>(text.size()));
}
