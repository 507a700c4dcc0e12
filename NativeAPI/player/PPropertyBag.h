#pragma once

#include "KeyValue.h"
#include "PSharedDataPtr.h"
#include "PString.h"
#include "PVariant.h"

#include <memory>
#include <vector>

class PPropertyBagPrivate;

// Clones the bag's small record only; the map inside stays shared until the
// new record's KeyValue is about to change it.
struct PPropertyBagPrivateCopyer
{
    PPropertyBagPrivate* operator()(const PPropertyBagPrivate* p) const;
    std::shared_ptr<PPropertyBagPrivate> operator()(const std::shared_ptr<PPropertyBagPrivate>& p) const;
};

// String-keyed bag of variants: settings, connection parameters, event
// members. A value: copies share their data until one of them changes.
class PPropertyBag
{
public:
    PPropertyBag();
    explicit PPropertyBag(const KeyValue<PString, PVariant>& values);
    PPropertyBag(const PPropertyBag& other);
    PPropertyBag(PPropertyBag&& other);
    PPropertyBag& operator=(const PPropertyBag& other);
    PPropertyBag& operator=(PPropertyBag&& other);
    ~PPropertyBag();

    unsigned long size() const;
    bool empty() const;
    bool hasKey(const PString& key) const;

    // Inserts only when the key is absent; the first value stays.
    bool addValue(const PString& key, const PVariant& value);
    // Replaces only when the key is present; never inserts.
    void setValue(const PString& key, const PVariant& value);
    PVariant value(const PString& key, const PVariant& defaultValue = PVariant()) const;
    std::vector<PString> keys() const;
    void clear();

    // Takes every pair of the other bag, its values winning on shared keys.
    PPropertyBag& merge(const PPropertyBag& other);
    // With keys: compares only those keys' values. Without: same key set and
    // equal values, whatever order each bag keeps its keys in.
    bool isEqual(const PPropertyBag& other, const std::vector<PString>& keys = {}) const;

private:
    PSharedDataPtr<PPropertyBagPrivate, PPropertyBagPrivateCopyer> d;
};
