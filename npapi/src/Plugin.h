#pragma once
// One per plug-in instance: it hands the page the instance's service object.

#include <npapi.h>
#include <npruntime.h>

class AddInServiceEx;

class Plugin
{
public:
    explicit Plugin(NPP instance);
    // The instance's end: the service ends its components and lets go of the page's objects
    // whatever references remain, and the calls still queued for the page are dropped.
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // Made on the first call; each answer carries one reference for the caller. Null when
    // the browser cannot make it.
    NPObject* GetScriptableObject();
    void SetWindow(NPWindow* window);

private:
    AddInServiceEx* service() const;

    NPP m_instance;
    NPObject* m_scriptableObject = nullptr;
};
