#pragma once

#include "PString.h"

#include <cstdint>

class PObjectPrivate;

// Base of objects held by plain pointer elsewhere: each one is registered under its own
// address while it lives, so PObjectManager::isValid can check a pointer before use.
class PObject {
public:
    PObject();
    explicit PObject(int type);
    PObject(PObject const&) = delete;
    PObject& operator=(PObject const&) = delete;
    virtual ~PObject();

    void setName(PString const& name);
    PString name() const;
    // The object's address.
    std::uintptr_t guid() const;
    virtual int type() const;

private:
    PObjectPrivate* d;
};
