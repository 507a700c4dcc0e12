#pragma once

#include <cstdint>

class PObject;

// The process-wide registry of live PObjects, keyed by address.
class PObjectManager {
public:
    PObjectManager() = delete;

    static void registerObject(PObject* object);
    static void unregisterObject(PObject* object);
    static PObject* getObject(std::uintptr_t const& guid);
    // Answers for the moment of the call only.
    static bool isValid(PObject* object);
};
