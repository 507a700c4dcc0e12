#pragma once

#include <functional>

#include "PSemanticEntry.h"
#include "PString.h"
#include "types.h"

class IMemoryManager;

class PPropertyPrivate;
struct PPropertyPrivateCopyer {
    PPropertyPrivate* operator()(PPropertyPrivate const* src) const;
    std::shared_ptr<PPropertyPrivate> operator()(std::shared_ptr<PPropertyPrivate> const& src) const;
};

// A platform property: name, the slot a written value is tested against, and
// getter, setter and notifier.
class PProperty {
public:
    typedef std::function<bool(tVariant*, IMemoryManager*)> Getter;
    typedef std::function<bool(tVariant const*)> Setter;
    typedef std::function<void(tVariant const&)> Notifyer;

    PProperty();
    PProperty(PString const& name, PSemanticEntry const& entry, Getter const& getter, Setter const& setter,
              Notifyer const& notifyer);
    PProperty(PProperty const& other);
    // Leaves the source without a record: it may only be assigned to or destroyed.
    PProperty(PProperty&& other) noexcept;
    PProperty& operator=(PProperty const& other);
    PProperty& operator=(PProperty&& other) noexcept;
    ~PProperty();

    void setGetter(Getter const& getter);
    void setSetter(Setter const& setter);
    void setNotifyer(Notifyer const& notifyer);
    void setAllocator(IMemoryManager* allocator);

    void const* id() const;
    PString name() const;
    PSemanticEntry entry() const;
    bool isValid() const;
    bool isReadable() const;
    bool isWritable() const;

    // Answers the setter's answer; false after any failure.
    bool setValue(tVariant const* value, PError* error) const;
    bool operator()(tVariant const* value) const;

    // Answers the getter's answer; false after any failure.
    bool getValue(tVariant* result, PError* error) const;
    // Into a fresh cleared record; the getter's answer is not consulted.
    tVariant getValue(PError* error) const;

private:
    PSharedDataPtr<PPropertyPrivate, PPropertyPrivateCopyer> d;
};
