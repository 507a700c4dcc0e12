#pragma once
// Values between the page (COM VARIANTs) and a Native API component (the platform's variant
// record). Blobs travel as BinaryMarker and Base64 in a text, broken-down times as dates.
// Buffers of a record belong to the component host's memory manager. No conversion throws.

#include "IMemoryManager.h"
#include "types.h"

#include <windows.h>
#include <oaidl.h>

// Clears value, then fills it from record. A text or blob record gives its buffer back to the
// memory manager and becomes empty (type 0). E_OUTOFMEMORY when a BSTR cannot be made.
HRESULT tVariantToVariant(tVariant& record, VARIANT& value, IMemoryManager* memory) noexcept;

// Releases what record holds, then fills it from value. Kinds that do not convert (VT_NULL,
// currency, arrays, references...) write nothing after the release: a record whose text or
// blob was released then reads as empty. E_OUTOFMEMORY when the memory manager gives no block.
HRESULT variantToTVariant(const VARIANT& value, tVariant& record, IMemoryManager* memory) noexcept;

// Gives the buffer of a text or blob record back to the memory manager (and empties the
// record); a record of type 12 releases the record it points to.
bool releaseTVariant(tVariant& record, IMemoryManager* memory) noexcept;
