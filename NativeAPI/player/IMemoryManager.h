#pragma once
// The platform's allocator. Every text and blob handed to the platform in a variant
// record, or as a name, lives in a block from here; the platform frees it.

#include "types.h"

class IMemoryManager {
public:
    virtual ~IMemoryManager() {}
    // Stores a new block of the given size in *pMemory and answers true on success.
    virtual bool ADDIN_API AllocMemory(void** pMemory, unsigned long ulCountByte) = 0;
    // Releases the block that *pMemory holds.
    virtual void ADDIN_API FreeMemory(void** pMemory) = 0;
};
