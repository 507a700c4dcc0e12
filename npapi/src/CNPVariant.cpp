/*
 * Conversions and ownership for page values: a string value owns a buffer from the browser's
 * allocator and an object value holds one reference, and copy and release keep that rule. The to*
 * readers accept only a few kinds and send every other kind to wrongKind, which throws
 * conversion_error. copy always releases the target before writing, so every target must already
 * be a valid record.
 */
#include "CNPVariant.h"

#include "PageNumber.h"
#include "Utils.h"
#include "lib_exception.h"

#include <npfunctions.h>

#include <cstring>
#include <new>

namespace {

// Shared end of every reader that meets a kind it cannot convert; being noreturn lets those
// readers end without a return statement.
[[noreturn]] void wrongKind()
{
    throw conversion_error("Invalid arguments");
}

} // namespace

CNPVariant::CNPVariant(bool value)
{
    type = NPVariantType_Bool;
    this->value.boolValue = value;
}

CNPVariant::CNPVariant(int value)
{
    type = NPVariantType_Int32;
    this->value.intValue = value;
}

CNPVariant::CNPVariant(double value)
{
    type = NPVariantType_Double;
    this->value.doubleValue = value;
}

CNPVariant::CNPVariant(const char* bytes, uint32_t length)
{
    // Void first so the record is valid before allocString marks it a string; a length of 0 still
    // gets a buffer holding only the terminator.
    type = NPVariantType_Void;
    char* buffer = allocString(length);
    if (length)
        std::memcpy(buffer, bytes, length);
}

CNPVariant::CNPVariant(const WCHAR_T* text)
{
    type = NPVariantType_Void;
    Utils::initVariant(text, *this);
}

CNPVariant::CNPVariant(const std::u16string& text)
{
    type = NPVariantType_Void;
    Utils::initVariant(text, *this);
}

CNPVariant::CNPVariant(NPObject* object)
{
    type = NPVariantType_Void;
    Utils::initVariant(object, *this);
}

CNPVariant::CNPVariant(const NPVariant& other)
{
    // Void before copy: copy releases the target first, and an unset type could make it free a
    // pointer it never owned.
    type = NPVariantType_Void;
    copy(*this, other);
}

CNPVariant::CNPVariant(const CNPVariant& other) : NPVariant()
{
    type = NPVariantType_Void;
    copy(*this, other);
}

CNPVariant& CNPVariant::operator=(const NPVariant& other)
{
    copy(*this, other);
    return *this;
}

CNPVariant& CNPVariant::operator=(const CNPVariant& other)
{
    copy(*this, other);
    return *this;
}

void CNPVariant::release(NPVariant& v)
{
    // Empty strings own a buffer too; only a browser's bare empty string has none.
    if (v.type == NPVariantType_String && v.value.stringValue.UTF8Characters)
        NPN_MemFree(const_cast<NPUTF8*>(v.value.stringValue.UTF8Characters));
    else if (v.type == NPVariantType_Object && v.value.objectValue)
        NPN_ReleaseObject(v.value.objectValue);
    v.type = NPVariantType_Void;
}

void CNPVariant::copy(NPVariant& target, const NPVariant& source)
{
    // Copying a value onto itself would release the source before reading it.
    if (&target == &source)
        return;
    release(target);
    switch (source.type) {
    case NPVariantType_String: {
        const NPString& s = source.value.stringValue;
        // The temporary allocates and fills a fresh buffer; the plain struct assignment below
        // moves only its pointer into target.
        CNPVariant string(s.UTF8Characters, s.UTF8Length);
        target = string;
        string.type = NPVariantType_Void; // the buffer now belongs to the target
        break;
    }
    case NPVariantType_Object:
        target = source;
        // The copy shares the object, so it takes its own reference; a null object is copied as
        // is.
        if (source.value.objectValue)
            NPN_RetainObject(source.value.objectValue);
        break;
    default:
        target = source;
        break;
    }
}

char* CNPVariant::allocString(uint32_t length)
{
    return allocString(*this, length);
}

char* CNPVariant::allocString(NPVariant& target, uint32_t length)
{
    // The browser frees every string it is handed, the empty one too, with its own allocator.
    auto* buffer = static_cast<char*>(NPN_MemAlloc(length + 1));
    if (!buffer)
        throw std::bad_alloc();
    buffer[length] = 0;
    target.type = NPVariantType_String;
    target.value.stringValue.UTF8Characters = buffer;
    target.value.stringValue.UTF8Length = length;
    return buffer;
}

bool CNPVariant::toBool() const
{
    // An Int32 counts too: 0 is false, any other number true; a double throws.
    if (type == NPVariantType_Bool)
        return value.boolValue;
    if (type == NPVariantType_Int32)
        return value.intValue != 0;
    wrongKind();
}

int CNPVariant::toInt() const
{
    if (type == NPVariantType_Int32)
        return value.intValue;
    int32_t number;
    // A double is taken only when truncatedInt32 reports success, answering the number it wrote;
    // Int32 passes unchanged.
    if (type == NPVariantType_Double && truncatedInt32(value.doubleValue, number))
        return number;
    wrongKind();
}

double CNPVariant::toDouble() const
{
    if (type == NPVariantType_Double)
        return value.doubleValue;
    if (type == NPVariantType_Int32)
        return value.intValue;
    wrongKind();
}

std::string CNPVariant::toString() const
{
    if (type != NPVariantType_String)
        wrongKind();
    const NPString& s = value.stringValue;
    // A zero length never reads the pointer, which a browser's empty string may leave null.
    return s.UTF8Length ? std::string(s.UTF8Characters, s.UTF8Length) : std::string();
}

std::u16string CNPVariant::toUnicodeString() const
{
    if (type != NPVariantType_String)
        wrongKind();
    std::u16string wide;
    Utils::UTF8ToWide(value.stringValue.UTF8Characters, static_cast<int>(value.stringValue.UTF8Length), wide);
    return wide;
}

NPObject* CNPVariant::toObject() const
{
    if (type != NPVariantType_Object)
        wrongKind();
    return value.objectValue;
}

NPObject* CNPVariant::detachObject()
{
    NPObject* object = toObject();
    // Void without releasing, so neither release nor the destructor drops the reference now handed
    // to the caller.
    type = NPVariantType_Void;
    return object;
}
