// Conversions through iconv. The wide side is "WCHAR_T": one 32-bit code point
// per wchar_t in host byte order, which is what std::wstring holds here.
#include "PEncoding.h"

#include <iconv.h>

#include <vector>

namespace {

// Conversion names of the registry that glibc does not know, with the name it
// converts them by.
const char* converterName(const std::string& conversionName)
{
    if (conversionName == "CP20127")
        return "ASCII";
    return conversionName.c_str();
}

class Converter
{
public:
    Converter(const char* to, const char* from) : cd(iconv_open(to, from)) {}
    ~Converter()
    {
        if (isOpen())
            iconv_close(cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool isOpen() const { return cd != reinterpret_cast<iconv_t>(-1); }

    // Converts all of the input into out and answers the number of bytes
    // written, or -1 on any failure (unmappable or malformed input, an
    // incomplete sequence at the end, no room left).
    long run(const char* in, size_t inSize, char* out, size_t outSize)
    {
        char* inPtr = const_cast<char*>(in);
        char* outPtr = out;
        size_t outLeft = outSize;
        if (iconv(cd, &inPtr, &inSize, &outPtr, &outLeft) == static_cast<size_t>(-1))
            return -1;
        // Stateful and combining converters hold back their last character
        // until told that the input has ended (glibc's CP1258 does).
        if (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == static_cast<size_t>(-1))
            return -1;
        return static_cast<long>(outPtr - out);
    }

private:
    iconv_t cd;
};

// Room for what a converter may write when it is flushed or reset.
constexpr size_t kFlushReserve = 16;

} // namespace

std::string PEncoding::encode(const std::wstring& text) const
{
    try {
        if (!canEncode(text))
            return {};
        Converter converter(converterName(d->conversionName), "WCHAR_T");
        if (!converter.isOpen())
            return {};
        // Four bytes are the most any registered encoding needs for one code point.
        std::vector<char> buffer(text.size() * 4 + kFlushReserve);
        const long written = converter.run(reinterpret_cast<const char*>(text.data()),
                                           text.size() * sizeof(wchar_t), buffer.data(),
                                           buffer.size());
        if (written < 0)
            return {};
        return std::string(buffer.data(), static_cast<size_t>(written));
    } catch (...) {
        return {};
    }
}

std::wstring PEncoding::decode(const std::string& bytes) const
{
    try {
        if (bytes.empty())
            return {};
        // An empty name would make iconv use the locale's charset.
        if (d->conversionName.empty())
            return {};
        Converter converter("WCHAR_T", converterName(d->conversionName));
        if (!converter.isOpen())
            return {};
        // No registered encoding yields more characters than it reads bytes.
        std::vector<wchar_t> buffer(bytes.size() + 1 + kFlushReserve);
        const long written = converter.run(bytes.data(), bytes.size(),
                                           reinterpret_cast<char*>(buffer.data()),
                                           buffer.size() * sizeof(wchar_t));
        if (written < 0)
            return {};
        return std::wstring(buffer.data(), static_cast<size_t>(written) / sizeof(wchar_t));
    } catch (...) {
        return {};
    }
}
