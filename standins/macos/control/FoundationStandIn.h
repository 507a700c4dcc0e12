#pragma once

// C++ controls of the Foundation stand-in for tests.

#include <cstddef>

namespace macos_standin {

// Releases what the calling thread autoreleased. The platform's run loop drains its pool after
// each event; tests call this where the loop would.
void drainAutoreleasePool();

// Live instances of the Objective-C class of that name (subclasses not included).
long liveObjects(const char* className);

} // namespace macos_standin
