/*
 * Gives PPropertyBag value behaviour over a KeyValue map from PString to PVariant held in a shared
 * record. Reads go through d->, and every change goes through d.data(). Moves hand the record over
 * and give the source a fresh empty one. addValue and setValue keep inserting apart from
 * replacing, while merge and isEqual work over the key lists of the bags.
 */
#include "PPropertyBag.h"

#include <utility>

class PPropertyBagPrivate : public KeyValue<PString, PVariant>
{
public:
    PPropertyBagPrivate() = default;
    explicit PPropertyBagPrivate(const KeyValue<PString, PVariant>& values)
        : KeyValue<PString, PVariant>(values)
    {
    }
};

PPropertyBagPrivate* PPropertyBagPrivateCopyer::operator()(const PPropertyBagPrivate* p) const
{
    return new PPropertyBagPrivate(*p);
}

std::shared_ptr<PPropertyBagPrivate>
PPropertyBagPrivateCopyer::operator()(const std::shared_ptr<PPropertyBagPrivate>& p) const
{
    return std::make_shared<PPropertyBagPrivate>(*p);
}

PPropertyBag::PPropertyBag() : d(new PPropertyBagPrivate) {}

PPropertyBag::PPropertyBag(const KeyValue<PString, PVariant>& values)
    : d(new PPropertyBagPrivate(values))
{
}

PPropertyBag::PPropertyBag(const PPropertyBag& other) = default;

// The source keeps a record of its own so that it stays usable.
PPropertyBag::PPropertyBag(PPropertyBag&& other) : d(std::move(other.d))
{
    other.d.reset(new PPropertyBagPrivate);
}

PPropertyBag& PPropertyBag::operator=(const PPropertyBag& other) = default;

PPropertyBag& PPropertyBag::operator=(PPropertyBag&& other)
{
    if (this != &other) {
        d = std::move(other.d);
        other.d.reset(new PPropertyBagPrivate);
    }
    return *this;
}

PPropertyBag::~PPropertyBag() = default;

unsigned long PPropertyBag::size() const
{
    return d->size();
}

bool PPropertyBag::empty() const
{
    return d->size() == 0;
}

bool PPropertyBag::hasKey(const PString& key) const
{
    return d->contains(key);
}

bool PPropertyBag::addValue(const PString& key, const PVariant& value)
{
    PPropertyBagPrivate* p = d.data();
    // A duplicate key answers false without touching the map.
    if (p->contains(key))
        return false;
    p->setValue(key, value);
    return true;
}

void PPropertyBag::setValue(const PString& key, const PVariant& value)
{
    PPropertyBagPrivate* p = d.data();
    if (p->contains(key))
        p->setValue(key, value);
}

PVariant PPropertyBag::value(const PString& key, const PVariant& defaultValue) const
{
    return d->value(key, defaultValue);
}

std::vector<PString> PPropertyBag::keys() const
{
    return d->keys();
}

void PPropertyBag::clear()
{
    d.data()->clear();
}

PPropertyBag& PPropertyBag::merge(const PPropertyBag& other)
{
    // Hold the other record: merging a bag into itself must not see it change.
    const PPropertyBag source(other);
    PPropertyBagPrivate* p = d.data();
    // Replace when present, insert when absent: one insert-or-assign.
    for (const PString& key : source.keys())
        p->setValue(key, source.value(key));
    return *this;
}

bool PPropertyBag::isEqual(const PPropertyBag& other, const std::vector<PString>& keys) const
{
    // Absent keys read as the default PVariant on both sides, so a key missing from both bags
    // compares equal.
    if (!keys.empty()) {
        for (const PString& key : keys) {
            if (value(key) != other.value(key))
                return false;
        }
        return true;
    }
    // Equal sizes, together with every key of this bag being found in the other, mean the two key
    // sets are the same.
    if (size() != other.size())
        return false;
    for (const auto& entry : d->map()) {
        if (!other.hasKey(entry.first))
            return false;
        if (entry.second != other.value(entry.first))
            return false;
    }
    return true;
}
