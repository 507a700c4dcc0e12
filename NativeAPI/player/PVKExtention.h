#pragma once

#include "PMethod.h"
#include "PProperty.h"
#include "PString.h"

class PVKExtentionPrivate;

// The methods and properties an add-in object offers to the platform, each
// known by its name and an alias and indexed by registration order.
class PVKExtention {
public:
    PVKExtention();
    virtual ~PVKExtention();

    PVKExtention(PVKExtention const&) = delete;
    PVKExtention& operator=(PVKExtention const&) = delete;

    void addMethod(PMethod const& method, PString const& alias);
    // `aliases` separated by ";"; empty pieces are skipped.
    void addProperty(PProperty const& property, PString const& aliases);

    // By name, else by alias; an invalid default value when neither matches.
    PMethod getMethod(PString const& name) const;
    PProperty getProperty(PString const& name) const;
    // By position; an invalid default value when out of range.
    PMethod getMethod(unsigned long const& index) const;
    PProperty getProperty(unsigned long const& index) const;

    // Position of the last registration under the entry's name; -1 when
    // absent or the entry is not valid.
    long findMethod(PString const& name) const;
    long findProperty(PString const& name) const;

    unsigned long methodsCount() const;
    unsigned long propertiesCount() const;

    PString methodAlias(PString const& name) const;
    PString propAlias(PString const& name) const;

    bool changeMethodAlias(PString const& name, PString const& alias);
    bool changePropAlias(PString const& name, PString const& alias);

private:
    PVKExtentionPrivate* d;
};
