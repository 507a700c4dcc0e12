#pragma once

#include "types.h"

#include <cstddef>

// The platform's variant record owned by an adapter: the text and blob buffers that the
// conversions attach to it belong to it and go with it.
class CtVariant : public tVariant
{
public:
    CtVariant();
    ~CtVariant();
    CtVariant(CtVariant&& other) noexcept;
    CtVariant& operator=(CtVariant&& other) noexcept;
    CtVariant(const CtVariant&) = delete;
    CtVariant& operator=(const CtVariant&) = delete;

    // Frees the buffers and leaves the type code; the pointers are cleared, so clearing twice
    // is harmless.
    void clear();

    // The one allocator for buffers that clear frees.
    static char* allocate(std::size_t bytes);
    static void release(void* buffer);
};
