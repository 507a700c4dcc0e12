// Code-page conversion of the Android build, by the application's Java class
// "com.brasq.player.MyCharsetEncoder" with the same converter names the other builds use.
#include "PEncoding.h"

#include "PString.h"
#include "pconversion.h"
#include "pjnihelper.h"

namespace {

const char* const kEncoderClass = "com.brasq.player.MyCharsetEncoder";

} // namespace

std::string PEncoding::encode(const std::wstring& text) const
{
    try {
        if (!canEncode(text))
            return {};
        PJNIClass encoder = PJNIHelper::getClass(PString(kEncoderClass));
        if (!encoder.isValid())
            return {};
        jstring javaText = PJNIHelper::str2jstr(PString(text));
        jstring charset = PJNIHelper::str2jstr(PString(d->conversionName));
        const PByteArray bytes = encoder.callStaticByteArrayMethod(
            PString("encode"), "(Ljava/lang/String;Ljava/lang/String;)[B", javaText, charset);
        deleteLocalRef(javaText);
        deleteLocalRef(charset);
        return std::string(reinterpret_cast<const char*>(bytes.constData()), bytes.size());
    } catch (...) {
        return {};
    }
}

std::wstring PEncoding::decode(const std::string& bytes) const
{
    try {
        if (bytes.empty())
            return {};
        PJNIClass encoder = PJNIHelper::getClass(PString(kEncoderClass));
        if (!encoder.isValid())
            return {};
        jbyteArray javaBytes = PJNIHelper::byteArray2jbyteArray(bytes.data(), static_cast<unsigned int>(bytes.size()));
        jstring charset = PJNIHelper::str2jstr(PString(d->conversionName));
        const PString text = encoder.callStaticStringMethod(PString("decode"), "([BLjava/lang/String;)Ljava/lang/String;",
                                                            javaBytes, charset);
        deleteLocalRef(javaBytes);
        deleteLocalRef(charset);
        // Unit by unit: surrogate pairs are not combined.
        return player::sConvert<wchar_t>(text.toInternalString());
    } catch (...) {
        return {};
    }
}
