#pragma once

// The base of every object the caller releases with CFRelease, whichever framework made it.

#include <atomic>
#include <string>

typedef const struct __CFString* CFStringRef;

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

// A string's UTF-8 text; empty for NULL.
std::string stringText(CFStringRef string);

} // namespace macos_standin
