/*
 * The base answers no name and no operation: methodsProc and propsProc answer false until a
 * subclass overrides them. HasMethod, HasProperty, GetProperty and SetProperty forward to them
 * with the matching kind, and the remaining operations answer false outright. The static
 * underscore entries receive the browser's NPObject pointer, cast it back and call the virtual
 * operation, answering false for a null object.
 */
#include "ScriptableObjectBase.h"

ScriptableObjectBase::ScriptableObjectBase(NPP instance) : NPObject(), m_instance(instance) {}

bool ScriptableObjectBase::methodsProc(int, NPIdentifier, const NPVariant*, uint32_t, NPVariant*)
{
    return false;
}

bool ScriptableObjectBase::propsProc(int, NPIdentifier, NPVariant*)
{
    return false;
}

bool ScriptableObjectBase::HasMethod(NPIdentifier name)
{
    // Only kHas is asked here, so no arguments or result are passed.
    return methodsProc(kHas, name, nullptr, 0, nullptr);
}

bool ScriptableObjectBase::Invoke(NPIdentifier, const NPVariant*, uint32_t, NPVariant*)
{
    return false;
}

bool ScriptableObjectBase::InvokeDefault(const NPVariant*, uint32_t, NPVariant*)
{
    return false;
}

bool ScriptableObjectBase::HasProperty(NPIdentifier name)
{
    return propsProc(kHas, name, nullptr);
}

bool ScriptableObjectBase::GetProperty(NPIdentifier name, NPVariant* value)
{
    // kGet shares the value 2 with kInvoke; the two never meet because one goes to propsProc and
    // the other to methodsProc.
    return propsProc(kGet, name, value);
}

bool ScriptableObjectBase::SetProperty(NPIdentifier name, const NPVariant* value)
{
    // propsProc takes a non-const pointer for every kind; under kSet Map only reads it.
    return propsProc(kSet, name, const_cast<NPVariant*>(value));
}

bool ScriptableObjectBase::RemoveProperty(NPIdentifier)
{
    return false;
}

bool ScriptableObjectBase::Enumerate(NPIdentifier**, uint32_t*)
{
    return false;
}

bool ScriptableObjectBase::Construct(const NPVariant*, uint32_t, NPVariant*)
{
    return false;
}

void ScriptableObjectBase::_Deallocate(NPObject* object)
{
    // The browser calls this as the last reference goes; the virtual destructor lets a subclass's
    // members, such as Map's values, be released.
    delete fromNPObject(object);
}

void ScriptableObjectBase::_Invalidate(NPObject* object)
{
    // Invalidate does nothing unless a subclass overrides it.
    if (auto* o = fromNPObject(object))
        o->Invalidate();
}

bool ScriptableObjectBase::_HasMethod(NPObject* object, NPIdentifier name)
{
    auto* o = fromNPObject(object);
    return o && o->HasMethod(name);
}

bool ScriptableObjectBase::_Invoke(NPObject* object, NPIdentifier name, const NPVariant* args, uint32_t argCount,
                                   NPVariant* result)
{
    auto* o = fromNPObject(object);
    return o && o->Invoke(name, args, argCount, result);
}

bool ScriptableObjectBase::_InvokeDefault(NPObject* object, const NPVariant* args, uint32_t argCount,
                                          NPVariant* result)
{
    auto* o = fromNPObject(object);
    return o && o->InvokeDefault(args, argCount, result);
}

bool ScriptableObjectBase::_HasProperty(NPObject* object, NPIdentifier name)
{
    auto* o = fromNPObject(object);
    return o && o->HasProperty(name);
}

bool ScriptableObjectBase::_GetProperty(NPObject* object, NPIdentifier name, NPVariant* value)
{
    auto* o = fromNPObject(object);
    return o && o->GetProperty(name, value);
}

bool ScriptableObjectBase::_SetProperty(NPObject* object, NPIdentifier name, const NPVariant* value)
{
    auto* o = fromNPObject(object);
    return o && o->SetProperty(name, value);
}

bool ScriptableObjectBase::_RemoveProperty(NPObject* object, NPIdentifier name)
{
    auto* o = fromNPObject(object);
    return o && o->RemoveProperty(name);
}

bool ScriptableObjectBase::_Enumerate(NPObject* object, NPIdentifier** names, uint32_t* count)
{
    auto* o = fromNPObject(object);
    return o && o->Enumerate(names, count);
}

bool ScriptableObjectBase::_Construct(NPObject* object, const NPVariant* args, uint32_t argCount,
                                      NPVariant* result)
{
    auto* o = fromNPObject(object);
    return o && o->Construct(args, argCount, result);
}
