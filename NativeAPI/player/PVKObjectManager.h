#pragma once

class IComponentBase;

// Creates and destroys the component objects the platform asks for, and ties
// process-wide resources to their life: a creation while no object lives
// loads the built-in texts into the translation table (when it is empty); the
// destruction of the last object closes every device, empties the table and
// cancels pending timer shots. One mutex serialises all of it, so object
// constructors and destructors must not call create or destroy.
class PVKObjectManager
{
public:
    PVKObjectManager() = delete;

    // A default-constructed T (whose IComponentBase part is at its start).
    // Never null: a failure is an exception, after which nothing of the object
    // remains and the registry is unchanged.
    template <class T>
    static IComponentBase* create()
    {
        return create(&construct<T>);
    }

    // Deletes a registered object; an unregistered pointer is left alone.
    static void destroy(IComponentBase* object);

    // What the driver does to close and delete every open device when the
    // last object is gone (DeviceManager::close). Runs under the manager's
    // mutex, before the device registry's own lock.
    typedef void (*DevicesCloser)();
    static void setDevicesCloser(DevicesCloser closer);

private:
    typedef IComponentBase* (*Factory)();

    template <class T>
    static IComponentBase* construct()
    {
        return new T();
    }

    static IComponentBase* create(Factory factory);
};
