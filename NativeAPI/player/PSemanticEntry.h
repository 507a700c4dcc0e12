#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

#include "PError.h"
#include "PSharedDataPtr.h"
#include "PVariant.h"
#include "types.h"

// Type names of signature texts ("BOOL(WSTR,REF)") and the platform variant
// type codes they stand for. Filled by static initialisation, read-only after.
extern const std::unordered_map<std::string, int> g_typesByName;

class PSemanticEntryPrivate;
struct PSemanticEntryPrivateCopyer {
    PSemanticEntryPrivate* operator()(PSemanticEntryPrivate const* src) const;
    std::shared_ptr<PSemanticEntryPrivate> operator()(std::shared_ptr<PSemanticEntryPrivate> const& src) const;
};

// One typed slot of a signature: tests a platform variant record against a
// declared type, length bounds and an optional validator.
class PSemanticEntry {
public:
    // Reports a failure by setting a non-zero code in the given error; its
    // boolean answer is not consulted.
    typedef std::function<bool(tVariant const*, PError*)> Validator;

    PSemanticEntry();
    PSemanticEntry(int type, bool mandatory, PVariant const& defValue = PVariant());
    PSemanticEntry(int type, Validator const& validator, bool mandatory, PVariant const& defValue = PVariant());
    PSemanticEntry(int type, uint64_t minLength, uint64_t maxLength, bool mandatory,
                   PVariant const& defValue = PVariant());
    PSemanticEntry(PSemanticEntry const& other);
    PSemanticEntry(PSemanticEntry&& other) noexcept;
    PSemanticEntry& operator=(PSemanticEntry const& other);
    PSemanticEntry& operator=(PSemanticEntry&& other) noexcept;
    ~PSemanticEntry();

    int type() const;
    bool mandatory() const;
    PVariant defValue() const;
    uint64_t minLength() const;
    uint64_t maxLength() const;
    bool isValid() const;

    // Type, length and null failures are always thrown; only the validator's
    // outcome goes to the error pointer when one is given.
    bool check(tVariant const* value, PError* error) const;

private:
    PSharedDataPtr<PSemanticEntryPrivate, PSemanticEntryPrivateCopyer> d;
};
