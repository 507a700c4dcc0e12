#pragma once
// Page objects as the plug-in holds them: a reference to a browser object with its
// identifier cache and last answer, the page's window, a view of a JavaScript array, and
// calls queued from any thread to the browser's main thread.

#include "CNPVariant.h"

#include <npapi.h>
#include <npruntime.h>

#include <atomic>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

// A value queued for the page from any thread; texts are UTF-8. It lives in the plug-in's
// own memory: off the main thread nothing may be asked of the browser.
using AsynchValue = std::variant<bool, int, double, std::string>;

class AsynchQueue;

class CNPObject
{
public:
    CNPObject() = default;
    // Takes one more reference to the object.
    CNPObject(NPP instance, NPObject* object);
    CNPObject(const CNPObject& other);
    CNPObject& operator=(const CNPObject& other);
    virtual ~CNPObject();

    NPObject* object() const { return m_object; }

    NPIdentifier getId(const std::string& name);

    // The holder of the last answer stays valid until the next invoke or getProperty, or until
    // the wrapper lets go of its object. A call the page answers by calling this wrapper again
    // keeps its own answer meanwhile.
    CNPVariant& getProperty(const std::string& name);
    void setProperty(const std::string& name, const NPVariant& value);
    CNPVariant& invoke(const std::string& name, const NPVariant* args, uint32_t count);
    CNPVariant& invoke(const std::string& name) { return invoke(name, nullptr, 0); }
    CNPVariant& invoke(const std::string& name, std::initializer_list<CNPVariant> args)
    {
        return invoke(name, args.begin(), static_cast<uint32_t>(args.size()));
    }

    // Callable from any thread: the call reaches the page later on the main thread, or is
    // dropped when the queue is full or this wrapper lets go of its object first.
    void asynchInvoke(const std::string& name, std::vector<AsynchValue> args = {});

    void attach(NPObject* object);
    // Lets go of the object and of the last answer.
    void clear();
    void setInstance(NPP instance) { m_instance = instance; }

    // What a queued call reaches the object through; it expires when the wrapper lets go. The
    // queue is the instance's, null once the instance has ended.
    struct Link
    {
        NPP instance;
        NPObject* object;
        std::shared_ptr<AsynchQueue> queue;
    };

private:
    void hold(NPObject* object);
    // Keeps a complete answer in place of the last one, while the wrapper still holds its object.
    CNPVariant& keep(CNPVariant& answer);

    NPP m_instance = nullptr;
    NPObject* m_object = nullptr;
    CNPVariant m_result;
    std::map<std::string, NPIdentifier> m_ids;
    std::shared_ptr<Link> m_link;
    mutable std::mutex m_linkMutex;
};

// The page's window object.
class CWindowObject : public CNPObject
{
public:
    explicit CWindowObject(NPP instance);
};

// A wrapper holding one of the plug-in's own scriptable objects.
template <class T>
class ObjectPtr : public CNPObject
{
public:
    ObjectPtr() = default;
    ObjectPtr(NPP instance, T* object) : CNPObject(instance, object) {}
    T* get() const { return static_cast<T*>(object()); }
    T* operator->() const { return get(); }
};

// A view of a JavaScript array; it holds no reference. Made on the main thread while its
// instance lives, it reaches the browser only until that instance ends: the browser frees an
// instance once its NPP_Destroy has returned. Then nothing is read or written, and the length
// is no number.
class CJSArray
{
public:
    CJSArray(NPP instance, NPObject* array);

    // The array's "length"; not a number throws conversion_error.
    int length() const;
    void get(int index, CNPVariant& out) const;
    void set(int index, const NPVariant& value);
    NPObject* detach();
    void detach(NPVariant& out);

private:
    bool instanceLives() const;

    NPP m_instance;
    NPObject* m_array;
    // The instance's queue, which ends with it; null when the instance had ended already.
    std::shared_ptr<AsynchQueue> m_queue;
};

// One call queued to the main thread.
class AsynchCall
{
public:
    // Calls scheduled and not yet run, and the limit (the component's event buffer depth).
    static std::atomic<int> _asynchCallsQueueLen;
    static std::atomic<int> _maxAsynchCallsQueueLen;

    // Called on the main thread: an instance's calls are queued from its start to its end. The
    // browser drops the calls of an ended instance unrun: its end frees them and takes them off
    // the count.
    static void beginInstance(NPP instance);
    static void endInstance(NPP instance);
    // An instance between its start and its end, the one given when it is; null when none is. On
    // the main thread.
    static NPP liveInstance(NPP preferred);

    // Run by the browser on its main thread.
    static void callback(void* record);

    std::shared_ptr<AsynchQueue> queue;
    std::weak_ptr<CNPObject::Link> link;
    std::string method;
    std::vector<AsynchValue> args;

private:
    void run() const;
};
