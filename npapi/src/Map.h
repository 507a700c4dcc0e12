/*
 * Map keeps its two values as owning CNPVariants, read and written by the page through propsProc
 * or by the plug-in's code through init and the get_/put_ pairs.
 */
#pragma once
// A page object with the two properties "text" and "value".

#include "CNPVariant.h"
#include "ScriptableObjectBase.h"

class Map : public ScriptableObjectBase
{
public:
    explicit Map(NPP instance);

    static NPObject* AllocateScriptablePluginObject(NPP instance, NPClass* aClass);

    void init(const NPVariant& text, const NPVariant& value);
    void SetWindow(NPWindow* window) { m_window = window; }
    bool propsProc(int kind, NPIdentifier name, NPVariant* value) override;

    // The getters release what out held first, so out must be a valid record.
    void get_text(NPVariant& out) const { CNPVariant::copy(out, m_text); }
    void put_text(const NPVariant& text) { m_text = text; }
    void get_value(NPVariant& out) const { CNPVariant::copy(out, m_value); }
    void put_value(const NPVariant& value) { m_value = value; }

private:
    CNPVariant m_text;
    CNPVariant m_value;
};
