#pragma once
// The plug-in's objects as the page's script sees them. The browser calls the entries of a
// class record with the NPObject part; the trampolines map it back to the object (the
// NPObject part is a base, not the start of the object) and dispatch to two virtual
// operations per class: methodsProc for methods, propsProc for properties.

#include <npapi.h>
#include <npruntime.h>

#include <cstddef>

class ScriptableObjectBase : public NPObject
{
public:
    // Kinds of methodsProc and propsProc.
    enum { kPrepare = 0, kHas = 1, kInvoke = 2, kGet = 2, kSet = 3 };

    explicit ScriptableObjectBase(NPP instance);
    virtual ~ScriptableObjectBase() = default;

    virtual bool methodsProc(int kind, NPIdentifier name, const NPVariant* args, uint32_t argCount,
                             NPVariant* result);
    virtual bool propsProc(int kind, NPIdentifier name, NPVariant* value);
    virtual void Invalidate() {}
    virtual bool HasMethod(NPIdentifier name);
    virtual bool Invoke(NPIdentifier name, const NPVariant* args, uint32_t argCount, NPVariant* result);
    virtual bool InvokeDefault(const NPVariant* args, uint32_t argCount, NPVariant* result);
    virtual bool HasProperty(NPIdentifier name);
    virtual bool GetProperty(NPIdentifier name, NPVariant* value);
    virtual bool SetProperty(NPIdentifier name, const NPVariant* value);
    virtual bool RemoveProperty(NPIdentifier name);
    virtual bool Enumerate(NPIdentifier** names, uint32_t* count);
    virtual bool Construct(const NPVariant* args, uint32_t argCount, NPVariant* result);

    static ScriptableObjectBase* fromNPObject(NPObject* object)
    {
        return static_cast<ScriptableObjectBase*>(object);
    }

    static void _Deallocate(NPObject* object);
    static void _Invalidate(NPObject* object);
    static bool _HasMethod(NPObject* object, NPIdentifier name);
    static bool _Invoke(NPObject* object, NPIdentifier name, const NPVariant* args, uint32_t argCount,
                        NPVariant* result);
    static bool _InvokeDefault(NPObject* object, const NPVariant* args, uint32_t argCount, NPVariant* result);
    static bool _HasProperty(NPObject* object, NPIdentifier name);
    static bool _GetProperty(NPObject* object, NPIdentifier name, NPVariant* value);
    static bool _SetProperty(NPObject* object, NPIdentifier name, const NPVariant* value);
    static bool _RemoveProperty(NPObject* object, NPIdentifier name);
    static bool _Enumerate(NPObject* object, NPIdentifier** names, uint32_t* count);
    static bool _Construct(NPObject* object, const NPVariant* args, uint32_t argCount, NPVariant* result);

protected:
    NPP m_instance;
    NPWindow* m_window = nullptr; // kept, not used
};

// A class record whose allocate entry makes a T for the instance.
template <class T>
NPObject* allocateScriptable(NPP instance, NPClass*)
{
    return new T(instance);
}

template <class T>
NPClass makeScriptableClass()
{
    return NPClass{NP_CLASS_STRUCT_VERSION,
                   &T::AllocateScriptablePluginObject,
                   &ScriptableObjectBase::_Deallocate,
                   &ScriptableObjectBase::_Invalidate,
                   &ScriptableObjectBase::_HasMethod,
                   &ScriptableObjectBase::_Invoke,
                   &ScriptableObjectBase::_InvokeDefault,
                   &ScriptableObjectBase::_HasProperty,
                   &ScriptableObjectBase::_GetProperty,
                   &ScriptableObjectBase::_SetProperty,
                   &ScriptableObjectBase::_RemoveProperty,
                   &ScriptableObjectBase::_Enumerate,
                   &ScriptableObjectBase::_Construct};
}

// The names a class answers to, each with the browser's identifier fetched once for the
// process on the main thread; names are recognised by identifier, not by text.
template <std::size_t N>
class IdentifierTable
{
public:
    explicit IdentifierTable(const char* const (&names)[N]) : m_names(names) {}

    void prepare()
    {
        for (std::size_t i = 0; i < N; ++i)
            if (!m_ids[i])
                m_ids[i] = NPN_GetStringIdentifier(m_names[i]);
    }
    // The name's index, or -1.
    int find(NPIdentifier name) const
    {
        for (std::size_t i = 0; i < N; ++i)
            if (m_ids[i] && m_ids[i] == name)
                return static_cast<int>(i);
        return -1;
    }

private:
    const char* const (&m_names)[N];
    NPIdentifier m_ids[N] = {};
};
