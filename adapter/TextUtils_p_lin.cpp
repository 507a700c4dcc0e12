// Linux narrow text is UTF-8 already.

#include "TextUtils.h"

namespace Utils {

void ANSIToUTF8(const char* text, std::string& out, bool append)
{
    copyStr(text, out, append);
}

} // namespace Utils
