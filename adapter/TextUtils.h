#pragma once
// Text conversions between the component (UTF-16), the page (UTF-8) and the platform's
// narrow text, shared by every adapter. Conversions are strict: invalid input throws
// conversion_error with the conversion library's message and leaves the destination unchanged;
// UTF-8 cut short answers "Invalid UTF-8" wherever it is cut, and an encoded surrogate
// "Invalid code point".

#include "types.h"

#include <string>

namespace Utils {

void wideToUTF8(const WCHAR_T* text, int count, std::string& out, bool append = false);
void wideToUTF8(const std::u16string& text, std::string& out, bool append = false);
void wideToUTF8(const WCHAR_T* text, std::string& out, bool append = false);

void UTF8ToWide(const char* text, int count, std::u16string& out, bool append = false);
void UTF8ToWide(const std::string& text, std::u16string& out, bool append = false);
void UTF8ToWide(const char* text, std::u16string& out, bool append = false);

// The platform's narrow text, always read up to its first zero byte.
void ANSIToUTF8(const char* text, std::string& out, bool append = false);
void ANSIToUTF8(const char* text, int count, std::string& out, bool append = false);
void ANSIToUTF8(const std::string& text, std::string& out, bool append = false);

void copyStr(const char* text, std::string& out, bool append = false);
void copyStr(const std::string& text, std::string& out, bool append = false);

} // namespace Utils
