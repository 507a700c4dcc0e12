/*
 * Wraps a platform property: a name, the PSemanticEntry that a written value must satisfy, and
 * getter, setter and notifier functions, all held in a shared record. Each access catches every
 * exception, turns it into a PError and hands it to reportOutcome. reportOutcome stores it in the
 * caller's error, or throws it when none is given. The boolean results also fold in the accessor's
 * own answer.
 */
#include "PProperty.h"

#include <cstring>
#include <utility>

namespace {

const char* const kPPropertyModule = "player/PProperty";

PError propertyError(int code, char const* method, int line)
{
    return PError(code, PString(), PString(kPPropertyModule), PString(method), line);
}

bool reportOutcome(PError const& failure, PError* error)
{
    if (error) {
        *error = failure;
        return failure.code() == 0;
    }
    if (failure.code() != 0)
        throw failure;
    return true;
}

} // namespace

class PPropertyPrivate {
public:
    IMemoryManager* allocator = nullptr;
    void const* id = nullptr;
    PString name;
    PSemanticEntry entry;
    PProperty::Getter getter;
    PProperty::Setter setter;
    PProperty::Notifyer notifyer;
};

PPropertyPrivate* PPropertyPrivateCopyer::operator()(PPropertyPrivate const* src) const
{
    return new PPropertyPrivate(*src);
}

std::shared_ptr<PPropertyPrivate> PPropertyPrivateCopyer::operator()(std::shared_ptr<PPropertyPrivate> const& src) const
{
    return std::make_shared<PPropertyPrivate>(*src);
}

PProperty::PProperty() : d(new PPropertyPrivate) {}

PProperty::PProperty(PString const& name, PSemanticEntry const& entry, Getter const& getter, Setter const& setter,
                     Notifyer const& notifyer)
    : d(new PPropertyPrivate)
{
    // The id is the constructing object's address, and later copies of the record share it.
    d.data()->id = this;
    d.data()->name = name;
    d.data()->entry = entry;
    setGetter(getter);
    setSetter(setter);
    setNotifyer(notifyer);
}

PProperty::PProperty(PProperty const& other) = default;
PProperty::PProperty(PProperty&& other) noexcept = default;
PProperty& PProperty::operator=(PProperty const& other) = default;
PProperty& PProperty::operator=(PProperty&& other) noexcept = default;
PProperty::~PProperty() = default;

void PProperty::setGetter(Getter const& getter)
{
    d.data()->getter = getter;
}

void PProperty::setSetter(Setter const& setter)
{
    d.data()->setter = setter;
}

void PProperty::setNotifyer(Notifyer const& notifyer)
{
    d.data()->notifyer = notifyer;
}

void PProperty::setAllocator(IMemoryManager* allocator)
{
    d.data()->allocator = allocator;
}

void const* PProperty::id() const { return d->id; }
PString PProperty::name() const { return d->name; }
PSemanticEntry PProperty::entry() const { return d->entry; }
// Valid means a name, a positive entry type and a getter. A setter is optional.
bool PProperty::isValid() const { return d->name.size() != 0 && d->entry.type() > 0 && static_cast<bool>(d->getter); }
bool PProperty::isReadable() const { return static_cast<bool>(d->getter); }
bool PProperty::isWritable() const { return static_cast<bool>(d->setter); }

bool PProperty::setValue(tVariant const* value, PError* error) const
{
    PError failure;
    bool answer = false;
    try {
        // The value is tested against the entry before the setter is looked at. So a value of the
        // wrong type fails with the entry's error even on a read-only property.
        d->entry.check(value, nullptr);
        // A read-only property refuses the write with the missing-accessor
        // code, so the platform learns why.
        if (!d->setter)
            throw propertyError(105, "setValue", __LINE__);
        try {
            answer = d->setter(value);
            // The notifier hears of a write only when the setter answered true, and it receives
            // the same value.
            if (answer && d->notifyer)
                d->notifyer(*value);
        } catch (PError const&) {
            throw;
        } catch (...) {
            throw propertyError(2, "setValue", __LINE__);
        }
    } catch (PError const& e) {
        failure = e;
    } catch (...) {
        failure = propertyError(2, "setValue", __LINE__);
    }
    // Example: a setter that answers false without throwing gives false, with the error left at
    // code 0. Any failure gives false, with the error stored, or it is thrown when no error
    // pointer was given.
    return reportOutcome(failure, error) && answer;
}

bool PProperty::operator()(tVariant const* value) const
{
    // No error pointer is passed, so any failure is thrown rather than answered as false.
    return setValue(value, nullptr);
}

bool PProperty::getValue(tVariant* result, PError* error) const
{
    PError failure;
    bool answer = false;
    try {
        // A null result record is refused with code 101 before the getter is looked for.
        if (!result)
            throw propertyError(101, "getValue", __LINE__);
        if (!d->getter)
            throw propertyError(105, "getValue", __LINE__);
        try {
            // The allocator passed is the one given to setAllocator, and it is null until then.
            answer = d->getter(result, d->allocator);
        } catch (PError const&) {
            throw;
        } catch (...) {
            throw propertyError(2, "getValue", __LINE__);
        }
    } catch (PError const& e) {
        failure = e;
    } catch (...) {
        failure = propertyError(2, "getValue", __LINE__);
    }
    return reportOutcome(failure, error) && answer;
}

tVariant PProperty::getValue(PError* error) const
{
    tVariant record;
    // The record is zeroed, so a getter that writes nothing, or a failure, still returns a defined
    // record.
    std::memset(static_cast<void*>(&record), 0, sizeof(record));
    PError failure;
    try {
        if (!d->getter)
            throw propertyError(105, "getValue", __LINE__);
        try {
            d->getter(&record, d->allocator);
        } catch (PError const&) {
            throw;
        } catch (...) {
            throw propertyError(2, "getValue", __LINE__);
        }
    } catch (PError const& e) {
        failure = e;
    } catch (...) {
        failure = propertyError(2, "getValue", __LINE__);
    }
    // Given an error pointer, a failure is only stored, and the record, which the getter may have
    // partly written, is still returned. Without one, the failure is thrown.
    reportOutcome(failure, error);
    return record;
}
