/*
 * Wraps a platform method as a name, a signature and a handler, kept in a record that copies share
 * and that writes reach through d.data(). operator() checks in a fixed order: the result record,
 * the argument count, each argument against the PMethodSemantic, and that a handler is present. It
 * then clears the result and runs the handler with the stored allocator. Every failure ends as a
 * PError, stored in the caller's error when one is given and thrown otherwise.
 */
#include "PMethod.h"

#include <cstring>
#include <utility>

namespace {

const char* const kPMethodModule = "player/PMethod";

PError callError(int code, int line)
{
    return PError(code, PString(), PString(kPMethodModule), PString("operator()"), line);
}

} // namespace

class PMethodPrivate {
public:
    void const* id = nullptr;
    PString name;
    PMethodSemantic semantics;
    PMethod::Handler handler;
    IMemoryManager* allocator = nullptr;
};

PMethodPrivate* PMethodPrivateCopyer::operator()(PMethodPrivate const* src) const
{
    return new PMethodPrivate(*src);
}

std::shared_ptr<PMethodPrivate> PMethodPrivateCopyer::operator()(std::shared_ptr<PMethodPrivate> const& src) const
{
    return std::make_shared<PMethodPrivate>(*src);
}

PMethod::PMethod() : d(new PMethodPrivate) {}

PMethod::PMethod(PString const& name, PMethodSemantic const& semantics, Handler const& handler)
    : d(new PMethodPrivate)
{
    // The id is the address of the object that built the record, so later copies, which share the
    // record, report the same id.
    d.data()->id = this;
    d.data()->name = name;
    d.data()->semantics = semantics;
    d.data()->handler = handler;
}

PMethod::PMethod(PMethod const& other) = default;

PMethod::PMethod(PMethod&& other) noexcept : d(std::move(other.d))
{
    // The source gets a fresh record with an empty name and no handler, so it stays usable but
    // isValid answers false for it.
    other.d = decltype(d)(new PMethodPrivate);
}

PMethod& PMethod::operator=(PMethod const& other) = default;

PMethod& PMethod::operator=(PMethod&& other) noexcept
{
    if (this != &other) {
        d = std::move(other.d);
        other.d = decltype(d)(new PMethodPrivate);
    }
    return *this;
}

PMethod::~PMethod() = default;

void PMethod::setHandler(Handler const& handler)
{
    d.data()->handler = handler;
}

void PMethod::setAllocator(IMemoryManager* allocator)
{
    d.data()->allocator = allocator;
}

void const* PMethod::id() const { return d->id; }
PString PMethod::name() const { return d->name; }
PMethodSemantic PMethod::semantics() const { return d->semantics; }
bool PMethod::hasRetValue() const { return d->semantics.hasRetValue(); }
bool PMethod::isValid() const { return d->name.size() != 0 && static_cast<bool>(d->handler); }

bool PMethod::operator()(tVariant* result, tVariant* args, int64_t count, PError* error) const
{
    PError failure;
    try {
        PMethodSemantic const& semantics = d->semantics;
        if (!result && semantics.hasRetValue())
            throw callError(112, __LINE__);
        // With arguments, count must match the signature exactly, e.g. 2 for a two-parameter
        // signature. With null arguments only a zero count against a zero-parameter signature
        // passes, so check below loops zero times and never reads through the null pointer.
        bool countOk = args ? count >= 0 && static_cast<uint64_t>(count) == semantics.parametersCount()
                            : count == 0 && semantics.parametersCount() == 0;
        if (!countOk)
            throw callError(113, __LINE__);
        // With no error pointer, check throws its PError, which the outer catch takes.
        semantics.check(args, nullptr);
        if (!d->handler)
            throw callError(114, __LINE__);
        if (result) {
            // The record is zeroed first, and a BOOL return is preset to false, so a handler that
            // writes nothing still leaves a typed answer.
            std::memset(static_cast<void*>(result), 0, sizeof(tVariant));
            if (semantics.retValueType() == VTYPE_BOOL) {
                result->vt = VTYPE_BOOL;
                result->bVal = false;
            }
        }
        try {
            d->handler(result, args, count, d->allocator);
        } catch (PError const&) {
            throw;
        } catch (...) {
            // Only PError passes through unchanged; any other exception from the handler becomes
            // code 2.
            throw callError(2, __LINE__);
        }
    } catch (PError const& e) {
        failure = e;
    } catch (...) {
        failure = callError(2, __LINE__);
    }
    if (error) {
        *error = failure;
        return failure.code() == 0;
    }
    if (failure.code() != 0)
        throw failure;
    return true;
}
