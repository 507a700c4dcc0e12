/*
 * Registers methods and properties in the order they are added and finds them by position, by name
 * or by alias. Each add stores the entry in a vector and in name and alias maps, and records its
 * vector index by name. find*() therefore resolves a name or alias to an entry, then uses the
 * entry's own name to get its index. Methods carry one alias; properties take a ';'-separated
 * list, and propAlias() and changePropAlias() work on its first item.
 */
#include "PVKExtention.h"

#include <cstdint>
#include <map>
#include <vector>

class PVKExtentionPrivate {
public:
    std::vector<PProperty> properties;
    std::map<PString, PProperty> propertiesByName;
    std::map<PString, PProperty> propertiesByAlias;
    std::map<PString, std::vector<PString>> propertyAliases;
    std::map<PString, uint64_t> propertyIndexes;
    std::vector<PMethod> methods;
    std::map<PString, PMethod> methodsByName;
    std::map<PString, PMethod> methodsByAlias;
    std::map<PString, PString> methodAliases;
    std::map<PString, uint64_t> methodIndexes;
};

namespace {

template <class Value>
Value byNameOrAlias(std::map<PString, Value> const& byName, std::map<PString, Value> const& byAlias,
                    PString const& text)
{
    auto found = byName.find(text);
    if (found != byName.end())
        return found->second;
    found = byAlias.find(text);
    if (found != byAlias.end())
        return found->second;
    return Value();
}

template <class Value>
long indexOf(Value const& entry, std::map<PString, uint64_t> const& indexes)
{
    if (!entry.isValid())
        return -1;
    // The index is looked up by the entry's own name, so an alias resolves to the same index as
    // its name.
    auto found = indexes.find(entry.name());
    return found == indexes.end() ? -1 : static_cast<long>(found->second);
}

} // namespace

PVKExtention::PVKExtention() : d(new PVKExtentionPrivate) {}

PVKExtention::~PVKExtention()
{
    delete d;
}

void PVKExtention::addMethod(PMethod const& method, PString const& alias)
{
    PString name = method.name();
    // Adding a name twice appends a second vector entry and points the maps and index at it. The
    // first entry can still be reached by position, and its old alias key still leads to it.
    d->methods.push_back(method);
    d->methodsByName[name] = method;
    d->methodsByAlias[alias] = method;
    d->methodAliases[name] = alias;
    d->methodIndexes[name] = d->methods.size() - 1;
}

void PVKExtention::addProperty(PProperty const& property, PString const& aliases)
{
    PString name = property.name();
    d->properties.push_back(property);
    d->propertiesByName[name] = property;
    d->propertyIndexes[name] = d->properties.size() - 1;
    // operator[] returns the existing list for a repeated name, so new aliases are appended after
    // the earlier ones.
    std::vector<PString>& list = d->propertyAliases[name];
    for (PString const& alias : aliases.split(PString(";"), true)) {
        // Empty pieces are skipped: "a;;b" registers the aliases a and b.
        if (alias.size() == 0)
            continue;
        d->propertiesByAlias[alias] = property;
        list.push_back(alias);
    }
}

PMethod PVKExtention::getMethod(PString const& name) const
{
    return byNameOrAlias(d->methodsByName, d->methodsByAlias, name);
}

PProperty PVKExtention::getProperty(PString const& name) const
{
    return byNameOrAlias(d->propertiesByName, d->propertiesByAlias, name);
}

PMethod PVKExtention::getMethod(unsigned long const& index) const
{
    // An index out of range gives a default-constructed entry rather than failing.
    return index < d->methods.size() ? d->methods[index] : PMethod();
}

PProperty PVKExtention::getProperty(unsigned long const& index) const
{
    return index < d->properties.size() ? d->properties[index] : PProperty();
}

long PVKExtention::findMethod(PString const& name) const
{
    return indexOf(getMethod(name), d->methodIndexes);
}

long PVKExtention::findProperty(PString const& name) const
{
    return indexOf(getProperty(name), d->propertyIndexes);
}

unsigned long PVKExtention::methodsCount() const { return d->methods.size(); }
unsigned long PVKExtention::propertiesCount() const { return d->properties.size(); }

PString PVKExtention::methodAlias(PString const& name) const
{
    auto found = d->methodAliases.find(name);
    return found == d->methodAliases.end() ? PString() : found->second;
}

PString PVKExtention::propAlias(PString const& name) const
{
    auto found = d->propertyAliases.find(name);
    if (found == d->propertyAliases.end() || found->second.empty())
        return PString();
    // Only the first alias is reported, even when several were registered.
    return found->second.front();
}

bool PVKExtention::changeMethodAlias(PString const& name, PString const& alias)
{
    auto entry = d->methodAliases.find(name);
    if (entry == d->methodAliases.end())
        return false;
    // methodsByName holds every name that methodAliases does, because addMethod fills both, so
    // this lookup finds the registered method.
    PMethod method = d->methodsByName[name];
    d->methodsByAlias.erase(entry->second);
    d->methodsByAlias[alias] = method;
    entry->second = alias;
    return true;
}

bool PVKExtention::changePropAlias(PString const& name, PString const& alias)
{
    auto entry = d->propertyAliases.find(name);
    if (entry == d->propertyAliases.end() || entry->second.empty())
        return false;
    PProperty property = d->propertiesByName[name];
    // Only the first alias is replaced; the property's other aliases keep resolving.
    d->propertiesByAlias.erase(entry->second.front());
    d->propertiesByAlias[alias] = property;
    entry->second.front() = alias;
    return true;
}
