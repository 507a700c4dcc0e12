#pragma once
// One per plug-in instance: it hands the page the instance's service object.

#include <npapi.h>
#include <npruntime.h>

class Plugin
{
public:
    explicit Plugin(NPP instance) : m_instance(instance) {}
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // Made on the first call; each answer carries one reference for the caller. Null when
    // the browser cannot make it.
    NPObject* GetScriptableObject();
    void SetWindow(NPWindow* window);

private:
    NPP m_instance;
    NPObject* m_scriptableObject = nullptr;
};
