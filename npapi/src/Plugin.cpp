#include "Plugin.h"

#include "AddInServiceEx.h"

#include <npfunctions.h>

Plugin::~Plugin()
{
    if (m_scriptableObject)
        NPN_ReleaseObject(m_scriptableObject);
}

NPObject* Plugin::GetScriptableObject()
{
    if (!m_scriptableObject)
        m_scriptableObject = NPN_CreateObject(m_instance, &sAddInServiceEx_NPClass);
    if (m_scriptableObject)
        NPN_RetainObject(m_scriptableObject);
    return m_scriptableObject;
}

void Plugin::SetWindow(NPWindow* window)
{
    if (m_scriptableObject)
        static_cast<AddInServiceEx*>(ScriptableObjectBase::fromNPObject(m_scriptableObject))->SetWindow(window);
}
