#pragma once

// The base of every object the caller releases with CFRelease, whichever framework made it.

#include <atomic>

namespace macos_standin {

struct CFObject
{
    std::atomic<long> references{1};
    virtual ~CFObject() = default;
};

// Drops one reference; NULL is ignored (the stand-in's own holders may hold none).
inline void release(CFObject* object)
{
    if (object && --object->references == 0)
        delete object;
}

} // namespace macos_standin
