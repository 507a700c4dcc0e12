#pragma once

#include <cstdint>
#include <functional>

#include "PMethodSemantic.h"
#include "PString.h"
#include "types.h"

class IMemoryManager;

class PMethodPrivate;
struct PMethodPrivateCopyer {
    PMethodPrivate* operator()(PMethodPrivate const* src) const;
    std::shared_ptr<PMethodPrivate> operator()(std::shared_ptr<PMethodPrivate> const& src) const;
};

// A platform method: name, signature and handler. A call tests the result
// record, the argument count and the arguments before the handler runs.
class PMethod {
public:
    // Result record (may be null), first argument record, argument count,
    // the platform's memory manager. The answer is not passed on.
    typedef std::function<bool(tVariant*, tVariant*, int64_t, IMemoryManager*)> Handler;

    PMethod();
    PMethod(PString const& name, PMethodSemantic const& semantics, Handler const& handler);
    PMethod(PMethod const& other);
    PMethod(PMethod&& other) noexcept;
    PMethod& operator=(PMethod const& other);
    PMethod& operator=(PMethod&& other) noexcept;
    ~PMethod();

    void setHandler(Handler const& handler);
    void setAllocator(IMemoryManager* allocator);

    void const* id() const;
    PString name() const;
    PMethodSemantic semantics() const;
    bool hasRetValue() const;
    bool isValid() const;

    // Succeeds whenever the handler returns without throwing.
    bool operator()(tVariant* result, tVariant* args, int64_t count, PError* error) const;

private:
    PSharedDataPtr<PMethodPrivate, PMethodPrivateCopyer> d;
};
