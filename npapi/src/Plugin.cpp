#include "Plugin.h"

#include "AddInServiceEx.h"
#include "CNPObject.h"
#include "ComponentCalls.h"

#include <npfunctions.h>

Plugin::Plugin(NPP instance) : m_instance(instance)
{
    AsynchCall::beginInstance(instance);
    // Ends that a component's own call left for the loop while no instance lived to ask it by.
    ComponentCalls::runLeft();
}

Plugin::~Plugin()
{
    // The browser drops the call that would have run the ends left for the loop: they run now.
    ComponentCalls::runLeft();
    if (m_scriptableObject) {
        service()->endInstance();
        NPN_ReleaseObject(m_scriptableObject);
    }
    // After the components have ended: their threads queue nothing more.
    AsynchCall::endInstance(m_instance);
}

AddInServiceEx* Plugin::service() const
{
    return static_cast<AddInServiceEx*>(ScriptableObjectBase::fromNPObject(m_scriptableObject));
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
        service()->SetWindow(window);
}
