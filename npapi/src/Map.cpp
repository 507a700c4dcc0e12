/*
 * Map answers its two names through one identifier table shared by every Map; the constructor
 * fills it, and propsProc then maps an identifier to the member it reads or writes.
 */
#include "Map.h"

namespace {
const char* const kMapNames[] = {"text", "value"};
IdentifierTable<2> mapIds(kMapNames);
} // namespace

Map::Map(NPP instance) : ScriptableObjectBase(instance)
{
    propsProc(kPrepare, nullptr, nullptr);
}

NPObject* Map::AllocateScriptablePluginObject(NPP instance, NPClass* aClass)
{
    return allocateScriptable<Map>(instance, aClass);
}

void Map::init(const NPVariant& text, const NPVariant& value)
{
    m_text = text;
    m_value = value;
}

bool Map::propsProc(int kind, NPIdentifier name, NPVariant* value)
{
    if (kind == kPrepare) {
        mapIds.prepare();
        return true;
    }
    CNPVariant* member = nullptr;
    switch (mapIds.find(name)) {
    case 0:
        member = &m_text;
        break;
    case 1:
        member = &m_value;
        break;
    default:
        return false;
    }
    // kHas ends here with true; kGet deep-copies into the caller's value, releasing what it held.
    if (kind == kGet)
        CNPVariant::copy(*value, *member);
    else if (kind == kSet)
        *member = *value;
    return true;
}
