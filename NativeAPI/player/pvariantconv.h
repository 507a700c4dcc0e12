#pragma once
// Conversions between the platform's variant record and the component's values.
// Every text and blob written into a record lives in a block from the platform's
// IMemoryManager; the platform frees it, or freeTVariantMemory gives it back.
// Texts handed over are always zero-terminated UTF-16; an empty one is a null
// pointer with length 0.

#include <string>

#include "IMemoryManager.h"
#include "PByteArray.h"
#include "PError.h"
#include "PString.h"
#include "PVariant.h"
#include "types.h"

namespace player {

// Writing a record. Each answers false for a null record.
bool empty2var(_tVariant* v);              // every byte 0
bool null2var(_tVariant* v);               // only the type code
bool bool2var(_tVariant* v, bool value);
bool int2var(_tVariant* v, unsigned long long value, int type); // all 8 bytes, any type code
bool double2var(_tVariant* v, double value, int type);          // type 4 as float, else type 5

// A blob (type 23) of n bytes; false with type 0 when there is nothing to store or
// the allocation fails.
bool blob2var(_tVariant* v, unsigned char const* data, unsigned long n, IMemoryManager* mm);
bool blob2var(_tVariant* v, char const* data, unsigned long n, IMemoryManager* mm);

// A UTF-16 text (type 22), up to its first zero unit. False, with the record
// untouched, without a record or memory manager; false with length 0 when the
// allocation fails. wstr2var keeps the low 16 bits of each wchar_t.
bool wstr2var(_tVariant* v, std::wstring const& text, IMemoryManager* mm);
bool istr2var(_tVariant* v, std::u16string const& text, IMemoryManager* mm);
bool pstring2var(_tVariant* v, PString const& text, IMemoryManager* mm);

// A zero-terminated UTF-16 copy of a zero-terminated text in platform memory; null
// without a memory manager or when the allocation fails. *length (when given)
// receives the number of units before the terminator. text must not be null.
WCHAR_T* AllocAndConvert(IMemoryManager* mm, wchar_t const* text, unsigned long* length);
WCHAR_T* AllocAndConvert(IMemoryManager* mm, char16_t const* text, unsigned long* length);

// The variant in the platform type of its kind. On failure the record is empty
// (type 0, no pointer).
bool make_variant(_tVariant* v, PVariant const& value, IMemoryManager* mm);

// The variant as an integer (type 3, or 17 for 64-bit kinds), a 64-bit real or a
// UTF-16 text. Without a memory manager a text leaves the record untouched.
PError var2tvar(PVariant const& value, _tVariant* v, IMemoryManager* mm);

// Gives a text or blob back to the memory manager and clears the record. Does
// nothing without a record, or without a memory manager for types 8, 22 and 23.
void freeTVariantMemory(_tVariant* v, IMemoryManager* mm);

// Number readers: true and the value when the type is accepted, else false with
// the target untouched.
bool var2int(_tVariant const& v, int& value);
bool var2dword(_tVariant const& v, unsigned long& value);
bool var2float(_tVariant const& v, float& value);
bool var2double(_tVariant const& v, double& value);

// The number as int; 0 and an error (code 2) for a null record or a type that
// holds no such number. *error, when given, always receives the outcome.
int var2int(_tVariant* v, PError* error = nullptr);

// Texts of type 22 and blobs of type 23; empty for a null record or another type.
std::wstring var2wstr(_tVariant const* v);
PString var2pstring(_tVariant const* v);
PByteArray var2blob(_tVariant const* v);

// The record as a variant; the invalid value for a null record and for types
// without a matching kind.
PVariant var2var(_tVariant const* v);

} // namespace player
