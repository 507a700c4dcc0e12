#pragma once
// Text conversions between the component (UTF-16), the page (UTF-8) and the platform's
// narrow text, and the conversions between page values and the component's variants.
// Conversions are strict: invalid input throws conversion_error with the conversion
// library's message and leaves the destination unchanged.

#include "CNPVariant.h"

#include <string>
#include <vector>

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

void initVariant(bool value, CNPVariant& target);
void initVariant(int value, CNPVariant& target);
void initVariant(double value, CNPVariant& target);
void initVariant(const std::u16string& text, CNPVariant& target);
void initVariant(const WCHAR_T* text, CNPVariant& target);
void initVariant(const WCHAR_T* text, int count, CNPVariant& target);
void initVariant(const CNPVariant& value, CNPVariant& target);

bool NPVariantToVariant(const CNPVariant& value, tVariant* target);
bool VariantToNPVariant(const tVariant* value, CNPVariant& target);
// The types every flavour of page value converts alike.
bool VariantToNPVariantShared(const tVariant* value, CNPVariant& target);
void jsArrayTotVariantArray(const CJSArray& array, std::vector<CtVariant>& variants);
void tVariantArrayTojsArray(const std::vector<CtVariant>& variants, CJSArray& array);

} // namespace Utils
