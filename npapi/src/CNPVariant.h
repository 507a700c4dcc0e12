#pragma once
// A page value of the plug-in: an NPVariant that owns its string buffer (from the browser's
// allocator) and holds one reference to its object.

#include <npruntime.h>

#include "types.h"

#include <cstdint>
#include <string>

class CNPVariant : public NPVariant
{
public:
    CNPVariant() { type = NPVariantType_Void; }
    CNPVariant(bool value);
    CNPVariant(int value);
    CNPVariant(double value);
    CNPVariant(const char* bytes, uint32_t length);
    CNPVariant(const char*) = delete; // would be read as a boolean
    CNPVariant(const WCHAR_T* text);
    CNPVariant(const std::u16string& text);
    CNPVariant(NPObject* object);
    CNPVariant(const NPVariant& other);
    CNPVariant(const CNPVariant& other);
    ~CNPVariant() { free(); }

    CNPVariant& operator=(const NPVariant& other);
    CNPVariant& operator=(const CNPVariant& other);

    // Releases what the target owns, then copies the source deeply.
    static void copy(NPVariant& target, const NPVariant& source);
    // Releases what the value owns and leaves it void.
    static void release(NPVariant& value);

    void init(const NPVariant& other) { copy(*this, other); }
    void copy(NPVariant& out) const { copy(out, *this); }
    void free() { release(*this); }

    // Makes the value a string of the given length in a new zero-terminated buffer for the
    // caller to fill; what the value owned before is not released.
    char* allocString(uint32_t length);
    // The same for a plain record, whatever it held.
    static char* allocString(NPVariant& target, uint32_t length);

    bool isVoid() const { return type == NPVariantType_Void; }

    // Any other kind throws conversion_error "Invalid arguments".
    bool toBool() const;
    int toInt() const;
    double toDouble() const;
    std::string toString() const;
    std::u16string toUnicodeString() const;
    NPObject* toObject() const;
    // The object; the value becomes void and the caller owns its reference.
    NPObject* detachObject();
};
