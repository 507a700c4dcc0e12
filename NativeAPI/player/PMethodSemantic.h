#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "PSemanticEntry.h"

class PMethodSemanticPrivate;
struct PMethodSemanticPrivateCopyer {
    PMethodSemanticPrivate* operator()(PMethodSemanticPrivate const* src) const;
    std::shared_ptr<PMethodSemanticPrivate> operator()(std::shared_ptr<PMethodSemanticPrivate> const& src) const;
};

// A method's signature: its return slot and its parameter slots.
class PMethodSemantic {
public:
    PMethodSemantic();
    PMethodSemantic(std::vector<PSemanticEntry> const& parameters, PSemanticEntry const& retEntry);
    PMethodSemantic(PMethodSemantic const& other);
    PMethodSemantic(PMethodSemantic&& other) noexcept;
    PMethodSemantic& operator=(PMethodSemantic const& other);
    PMethodSemantic& operator=(PMethodSemantic&& other) noexcept;
    ~PMethodSemantic();

    uint64_t parametersCount() const;
    std::vector<PSemanticEntry> parameters() const;
    PSemanticEntry retEntry() const;
    bool hasRetValue() const;
    int retValueType() const;
    PVariant defValue(uint64_t index) const;
    bool isValid() const;

    // One argument against parameter `index`.
    bool check(uint64_t index, tVariant const* value, PError* error) const;
    // As many consecutive records as there are parameters; the caller makes
    // sure that many are present.
    bool check(tVariant const* values, PError* error) const;

    // Signature text such as "BOOL(WSTR,REF)". Malformed text gives the
    // default signature (returns nothing, no parameters).
    static PMethodSemantic fromString(std::string const& text);

    // For the literals of a method table: throws PError 100 "bad semantic"
    // naming the text instead of falling back, so a typo cannot hide.
    static PMethodSemantic fromLiteral(char const* text);

private:
    PSharedDataPtr<PMethodSemanticPrivate, PMethodSemanticPrivateCopyer> d;
};
