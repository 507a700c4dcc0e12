#pragma once
// A stand-in browser for the plug-in: loads it with dlopen, hands it a function table and
// plays the browser's side: interned identifiers, objects through their class records,
// counted memory, recorded exceptions, and calls queued to the main thread that run only when
// the test pumps. An instance's end follows NPP_Destroy as browsers do: the calls queued for it
// are dropped unrun, and the plug-in's objects of the instance still alive are invalidated (and
// deallocated only when their last reference goes). Any browser function other than the
// queueing one that the plug-in calls off the main thread is recorded, and fails the test when
// the browser goes, as does browser memory left then. So does any browser function called with
// an instance after its NPP_Destroy returned, which a browser has freed then; the call is
// refused. Freeing a block the browser did not hand out (every string is freed whatever its
// length) and an exception leaving a queued call fail the test at once.

#include <npfunctions.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// A page value owned by the test, with no browser memory behind it.
struct Val
{
    NPVariantType type = NPVariantType_Void;
    bool b = false;
    int i = 0;
    double d = 0;
    std::string s;
    NPObject* o = nullptr;

    static Val null() { Val v; v.type = NPVariantType_Null; return v; }
    static Val boolean(bool x) { Val v; v.type = NPVariantType_Bool; v.b = x; return v; }
    static Val integer(int x) { Val v; v.type = NPVariantType_Int32; v.i = x; return v; }
    static Val number(double x) { Val v; v.type = NPVariantType_Double; v.d = x; return v; }
    static Val text(std::string x) { Val v; v.type = NPVariantType_String; v.s = std::move(x); return v; }
    static Val object(NPObject* x) { Val v; v.type = NPVariantType_Object; v.o = x; return v; }
    bool operator==(const Val& o) const;
};

// A page object made by the test: properties by name (array elements by their decimal index),
// and methods answered by a script. Every call is recorded with its thread.
struct PageObject : NPObject
{
    struct Call
    {
        std::string method;
        std::vector<Val> args;
        std::thread::id thread;
    };

    std::map<std::string, Val> properties;
    // Properties whose reading runs a script (getters); they hide plain ones of the same name.
    std::map<std::string, std::function<Val()>> getters;
    // Properties whose writing runs a script (setters), which keeps the value or not.
    std::map<std::string, std::function<void(const Val&)>> setters;
    // The answers of methods by name; a method missing here does not exist.
    std::map<std::string, std::function<Val(const std::vector<Val>&)>> methods;
    std::vector<Call> calls;
    std::mutex mutex;
};

class Browser
{
public:
    Browser();
    ~Browser();

    static Browser& current();

    // The plug-in library: dlopen, its table filled, NP_Initialize with ours.
    void load(const std::string& path);
    // The plug-in linked into the test itself.
    void start(NPError (*getEntryPoints)(NPPluginFuncs*), NPError (*initialize)(NPNetscapeFuncs*));
    void unload();
    NPPluginFuncs& plugin() { return m_pluginFuncs; }
    NPNetscapeFuncs& table() { return m_funcs; }
    void* symbol(const char* name);

    // One instance of the plug-in with its page window (with or without "jsCallBack").
    NPP newInstance();
    // NPP_Destroy, then the browser's side of the end.
    void destroyInstance(NPP instance);
    NPObject* window() { return m_window; }

    // Page objects: a plain object, a callback object recording its calls, an array.
    PageObject* makeObject();
    PageObject* makeCallbackObject(); // answers every listed callback method with void
    PageObject* makeArray(const std::vector<Val>& elements);

    NPIdentifier id(const std::string& name);

    // Page script calls on a plug-in object; the answer is converted and released.
    bool invoke(NPObject* object, const std::string& method, const std::vector<Val>& args, Val* result = nullptr);
    bool hasMethod(NPObject* object, const std::string& name);
    bool hasProperty(NPObject* object, const std::string& name);
    bool getProperty(NPObject* object, const std::string& name, Val* result);
    bool setProperty(NPObject* object, const std::string& name, const Val& value);
    void retain(NPObject* object);
    void release(NPObject* object);
    uint32_t referenceCount(NPObject* object) const { return object->referenceCount; }
    bool alive(NPObject* object) const;

    // Browser memory handed out and not yet freed; a switch makes the next allocations fail.
    std::size_t liveBlocks() const;
    void failAllocations(bool fail) { m_failAlloc = fail; }

    std::vector<std::string> exceptions;
    // Browser functions called off the main thread, by name; taken, they no longer fail the test.
    std::vector<std::string> takeOffThreadCalls();
    // Browser functions called with an ended instance, by name; taken, they no longer fail the test.
    std::vector<std::string> takeEndedInstanceCalls();

    // Runs the queued calls (and those they queue) on this thread; answers how many ran.
    int pump();
    std::size_t queued() const;

    // Value conversions for tests; strings are made in browser memory.
    NPVariant toNP(const Val& v);
    Val fromNP(const NPVariant& v);

    struct Identifier
    {
        bool isString;
        std::string name;
        int32_t value;
    };

private:

    static void checkThread(const char* name);
    // False, and the call recorded, for an instance whose NPP_Destroy has returned.
    static bool checkInstance(NPP instance, const char* name);
    static Browser* s_current;

    // The table's entries.
    static void* memAlloc(uint32_t size);
    static void memFree(void* ptr);
    static NPError getValue(NPP instance, NPNVariable variable, void* value);
    static NPIdentifier getStringIdentifier(const NPUTF8* name);
    static void getStringIdentifiers(const NPUTF8** names, int32_t count, NPIdentifier* ids);
    static NPIdentifier getIntIdentifier(int32_t value);
    static bool identifierIsString(NPIdentifier id);
    static NPUTF8* utf8FromIdentifier(NPIdentifier id);
    static int32_t intFromIdentifier(NPIdentifier id);
    static NPObject* createObject(NPP npp, NPClass* aClass);
    static NPObject* retainObject(NPObject* obj);
    static void releaseObject(NPObject* obj);
    static bool invokeEntry(NPP npp, NPObject* obj, NPIdentifier name, const NPVariant* args, uint32_t count,
                            NPVariant* result);
    static bool invokeDefault(NPP npp, NPObject* obj, const NPVariant* args, uint32_t count, NPVariant* result);
    static bool getPropertyEntry(NPP npp, NPObject* obj, NPIdentifier name, NPVariant* result);
    static bool setPropertyEntry(NPP npp, NPObject* obj, NPIdentifier name, const NPVariant* value);
    static bool hasPropertyEntry(NPP npp, NPObject* obj, NPIdentifier name);
    static bool hasMethodEntry(NPP npp, NPObject* obj, NPIdentifier name);
    static void releaseVariantValue(NPVariant* variant);
    static void setException(NPObject* obj, const NPUTF8* message);
    static void asyncCall(NPP instance, void (*func)(void*), void* data);

    // The page objects' class record.
    static NPObject* pageAllocate(NPP, NPClass*);
    static void pageDeallocate(NPObject* obj);
    static bool pageHasMethod(NPObject* obj, NPIdentifier name);
    static bool pageInvoke(NPObject* obj, NPIdentifier name, const NPVariant* args, uint32_t count,
                           NPVariant* result);
    static bool pageHasProperty(NPObject* obj, NPIdentifier name);
    static bool pageGetProperty(NPObject* obj, NPIdentifier name, NPVariant* result);
    static bool pageSetProperty(NPObject* obj, NPIdentifier name, const NPVariant* value);

    std::string nameOf(NPIdentifier id) const;

    NPNetscapeFuncs m_funcs{};
    NPPluginFuncs m_pluginFuncs{};
    NPClass m_pageClass{};
    void* m_handle = nullptr;
    std::thread::id m_mainThread;
    bool m_failAlloc = false;

    struct QueuedCall
    {
        NPP instance;
        void (*func)(void*);
        void* data;
    };

    mutable std::mutex m_mutex; // memory, identifiers, objects and records
    std::set<void*> m_blocks;
    std::map<NPObject*, NPP> m_objects; // live objects and the instance each was made for
    std::vector<std::string> m_offThread;
    // Kept allocated, so that no later instance takes the address of an ended one.
    std::set<NPP> m_endedInstances;
    std::vector<std::string> m_endedInstanceCalls;
    std::deque<QueuedCall> m_queue;

    std::vector<std::unique_ptr<NPP_t>> m_instances;
    NPObject* m_window = nullptr;
};
