#pragma once

#include <cstddef>
#include <string>

// The code a scanner reads in both dialogs: GS, the digits 1 to 9, GS, a web address, GS. A
// scanner set up as its connection parameters say delivers exactly these bytes between the
// configured prefix and suffix.
const std::string& verificationCode();

// The code as the window shows it in text: each GS written as 'GS'.
std::string verificationCodeReadable();

// The code as a QR picture: a 108 x 108 RGBA PNG file.
const unsigned char* verificationCodePng();
std::size_t verificationCodePngSize();
