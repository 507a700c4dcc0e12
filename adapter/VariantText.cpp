/*
 * Converts between page strings and the component's string variants. A string that starts with
 * BinaryMarker and has at least one more byte is Base64-decoded into a blob, and any other string
 * becomes zero-terminated UTF-16 text; both buffers come from CtVariant::allocate. A blob goes
 * back to the page as the marker followed by its Base64.
 */
#include "VariantText.h"

#include "Base64.h"
#include "TextUtils.h"

#include <cstring>

namespace Utils {

void pageStringToVariant(const char* bytes, std::size_t length, tVariant* target)
{
    // The marker alone, with nothing after it, is treated as ordinary text, not as an empty blob.
    if (length > BinaryMarkerLength && std::memcmp(bytes, BinaryMarker, BinaryMarkerLength) == 0) {
        const std::string blob = decode_base64(bytes + BinaryMarkerLength, length - BinaryMarkerLength);
        char* buffer = CtVariant::allocate(blob.size());
        std::memcpy(buffer, blob.data(), blob.size());
        target->pstrVal = buffer;
        target->strLen = static_cast<uint32_t>(blob.size());
        target->vt = VTYPE_BLOB;
        return;
    }
    std::u16string wide;
    UTF8ToWide(bytes, static_cast<int>(length), wide);
    // UTF8ToWide runs before this allocation, so invalid UTF-8 throws before anything is
    // allocated. One extra unit holds the terminator while wstrLen counts only the text, so "ab"
    // allocates 3 units and stores 2.
    auto* buffer = reinterpret_cast<WCHAR_T*>(CtVariant::allocate((wide.size() + 1) * sizeof(WCHAR_T)));
    std::memcpy(buffer, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR_T));
    target->pwstrVal = buffer;
    target->wstrLen = static_cast<uint32_t>(wide.size());
    target->vt = VTYPE_PWSTR;
}

std::string blobToPageString(const tVariant* blob)
{
    std::string text = BinaryMarker;
    // A blob with no buffer yields just the marker.
    if (blob->pstrVal)
        text += encode_base64(reinterpret_cast<const unsigned char*>(blob->pstrVal), blob->strLen);
    return text;
}

} // namespace Utils
