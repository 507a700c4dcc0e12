/*
 * Stands in for a browser in the plug-in tests: it offers a table of NPN functions, a page object
 * class, tracked memory blocks and a queue of calls from the plug-in. The static entry points
 * reach the live Browser through s_current. Under m_mutex it records every block from memAlloc,
 * every object from createObject and every ended instance. Some calls are recorded for later:
 * calls off the main thread, except the queue call, and calls that use an ended instance. The
 * destructor reports those, together with any blocks never freed, as failures. Queued calls run
 * only when the test calls pump on the main thread.
 */
#include "Browser.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

// The Browser that every static NPN entry point serves. The constructor sets it and the destructor
// clears it, so the last Browser constructed answers all calls.
Browser* Browser::s_current = nullptr;

namespace {
// Identifiers live for the process, as in a browser: a plug-in may keep them across loads.
std::mutex idMutex;
// unique_ptr keeps each Identifier at a fixed address, because the NPIdentifier handed out is that
// address. Neither map ever shrinks.
std::map<std::string, std::unique_ptr<Browser::Identifier>> stringIds;
std::map<int32_t, std::unique_ptr<Browser::Identifier>> intIds;
} // namespace

// Values of different types never match. Within a type only that type's field counts, so two voids
// or two nulls are equal whatever their other fields hold. Objects compare by pointer.
bool Val::operator==(const Val& other) const
{
    if (type != other.type)
        return false;
    switch (type) {
    case NPVariantType_Bool:
        return b == other.b;
    case NPVariantType_Int32:
        return i == other.i;
    case NPVariantType_Double:
        return d == other.d;
    case NPVariantType_String:
        return s == other.s;
    case NPVariantType_Object:
        return o == other.o;
    default:
        return true;
    }
}

// Records the constructing thread as the main thread; every later thread check compares against
// it.
Browser::Browser() : m_mainThread(std::this_thread::get_id())
{
    s_current = this;
    m_funcs.size = sizeof m_funcs;
    m_funcs.version = 27;
    m_funcs.memalloc = memAlloc;
    m_funcs.memfree = memFree;
    m_funcs.getvalue = getValue;
    m_funcs.getstringidentifier = getStringIdentifier;
    m_funcs.getstringidentifiers = getStringIdentifiers;
    m_funcs.getintidentifier = getIntIdentifier;
    m_funcs.identifierisstring = identifierIsString;
    m_funcs.utf8fromidentifier = utf8FromIdentifier;
    m_funcs.intfromidentifier = intFromIdentifier;
    m_funcs.createobject = createObject;
    m_funcs.retainobject = retainObject;
    m_funcs.releaseobject = releaseObject;
    m_funcs.invoke = invokeEntry;
    m_funcs.invokeDefault = invokeDefault;
    m_funcs.getproperty = getPropertyEntry;
    m_funcs.setproperty = setPropertyEntry;
    m_funcs.hasproperty = hasPropertyEntry;
    m_funcs.hasmethod = hasMethodEntry;
    m_funcs.releasevariantvalue = releaseVariantValue;
    m_funcs.setexception = setException;
    m_funcs.pluginthreadasynccall = asyncCall;

    m_pageClass.structVersion = NP_CLASS_STRUCT_VERSION;
    m_pageClass.allocate = pageAllocate;
    m_pageClass.deallocate = pageDeallocate;
    m_pageClass.hasMethod = pageHasMethod;
    m_pageClass.invoke = pageInvoke;
    m_pageClass.hasProperty = pageHasProperty;
    m_pageClass.getProperty = pageGetProperty;
    m_pageClass.setProperty = pageSetProperty;

    // The window is made with a null instance and released by the destructor.
    m_window = makeObject();
}

// The order matters. Instances are destroyed first, so their objects are invalidated. Pump then
// runs whatever is still queued, and the window goes. NP_Shutdown runs while s_current still
// points here, so the plug-in can still call back. Failures are reported last, so they include
// calls made during this teardown.
Browser::~Browser()
{
    for (auto& instance : m_instances)
        if (instance->pdata && m_pluginFuncs.destroy)
            destroyInstance(instance.get());
    pump();
    if (m_window)
        releaseObject(m_window);
    unload();
    s_current = nullptr;
    // Off the main thread the plug-in may only queue calls: any other call fails the test.
    for (const std::string& name : m_offThread)
        ADD_FAILURE() << name << " was called off the main thread";
    for (const std::string& name : m_endedInstanceCalls)
        ADD_FAILURE() << name << " was called with an instance after its NPP_Destroy returned";
    // A string the browser handed the plug-in and the plug-in never freed, whatever its length.
    if (!m_blocks.empty())
        ADD_FAILURE() << m_blocks.size() << " blocks of browser memory were never freed";
}

Browser& Browser::current()
{
    return *s_current;
}

void Browser::load(const std::string& path)
{
    // RTLD_NOW resolves every symbol at load, so a missing one fails here, with dlerror's text as
    // the exception.
    m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle)
        throw std::runtime_error(dlerror());
    start(reinterpret_cast<NPError (*)(NPPluginFuncs*)>(symbol("NP_GetEntryPoints")),
          reinterpret_cast<NPError (*)(NPNetscapeFuncs*)>(symbol("NP_Initialize")));
}

// The plug-in's entry points are filled first and the browser table is handed over second. A
// missing function or a nonzero answer from either step throws.
void Browser::start(NPError (*getEntryPoints)(NPPluginFuncs*), NPError (*initialize)(NPNetscapeFuncs*))
{
    m_pluginFuncs.size = sizeof m_pluginFuncs;
    if (!getEntryPoints || !initialize || getEntryPoints(&m_pluginFuncs) != 0 || initialize(&m_funcs) != 0)
        throw std::runtime_error("the plug-in refused to start");
}

void Browser::unload()
{
    if (!m_handle)
        return;
    // NP_Shutdown is optional; it runs before dlclose, so the plug-in's code is still mapped while
    // it runs.
    if (auto shutdown = reinterpret_cast<NPError (*)()>(symbol("NP_Shutdown")))
        shutdown();
    dlclose(m_handle);
    m_handle = nullptr;
}

void* Browser::symbol(const char* name)
{
    return dlsym(m_handle, name);
}

// Each NPP lives in its own heap block, so its address stays valid as m_instances grows. ndata
// leads from the instance back to this Browser. The MIME type is a writable array because newp
// takes a non-const char*.
NPP Browser::newInstance()
{
    m_instances.push_back(std::make_unique<NPP_t>());
    NPP instance = m_instances.back().get();
    instance->ndata = this;
    char mime[] = "application/x-kestrune";
    m_pluginFuncs.newp(mime, instance, 1, 0, nullptr, nullptr, nullptr);
    return instance;
}

// NPP_Destroy runs before the instance is marked ended, so calls the plug-in makes inside its own
// NPP_Destroy still count as valid. Next, under the lock, the instance's queued calls are dropped
// and the objects created with it are gathered. They are then invalidated with the lock released,
// because invalidate may call releaseObject, which takes the same mutex.
void Browser::destroyInstance(NPP instance)
{
    m_pluginFuncs.destroy(instance, nullptr);
    std::vector<NPObject*> live;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_endedInstances.insert(instance);
        for (auto it = m_queue.begin(); it != m_queue.end();)
            it = it->instance == instance ? m_queue.erase(it) : it + 1;
        for (const auto& object : m_objects)
            if (object.second == instance)
                live.push_back(object.first);
    }
    // Each once; invalidating one may let another go.
    for (NPObject* object : live) {
        {
            // Each object is looked up again before it is invalidated. Invalidating an earlier one
            // may have released it, and a released object has already left m_objects.
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto found = m_objects.find(object);
            if (found == m_objects.end() || found->second != instance)
                continue;
        }
        if (object->_class->invalidate)
            object->_class->invalidate(object);
    }
}

PageObject* Browser::makeObject()
{
    return static_cast<PageObject*>(createObject(nullptr, &m_pageClass));
}

PageObject* Browser::makeCallbackObject()
{
    PageObject* object = makeObject();
    for (const char* method : {"addError", "readValue", "writeValue", "registerProfileAs", "externalEvent",
                               "setStatusLine", "resetStatusLine", "queryBox", "messageBox", "getUserAgent",
                               "getVersion", "registerClassName"})
        object->methods[method] = [](const std::vector<Val>&) { return Val(); };
    return object;
}

// Elements become properties named by their decimal index, and length counts them. An integer
// identifier, which nameOf turns into the same decimal text, therefore finds its element.
PageObject* Browser::makeArray(const std::vector<Val>& elements)
{
    PageObject* array = makeObject();
    for (std::size_t i = 0; i < elements.size(); ++i)
        array->properties[std::to_string(i)] = elements[i];
    array->properties["length"] = Val::integer(static_cast<int>(elements.size()));
    return array;
}

NPIdentifier Browser::id(const std::string& name)
{
    return getStringIdentifier(name.c_str());
}

// Integer identifiers are named by their decimal text, so the integer identifier 0 and the string
// "0" reach the same property of a page object.
std::string Browser::nameOf(NPIdentifier id) const
{
    auto* ident = static_cast<Identifier*>(id);
    return ident->isString ? ident->name : std::to_string(ident->value);
}

// A string is copied into a memAlloc block together with its terminator, so it counts as live
// until releaseVariantValue frees it. An object is retained, so the variant owns a reference.
// Either way the caller must release the result.
NPVariant Browser::toNP(const Val& v)
{
    NPVariant out;
    out.type = v.type;
    switch (v.type) {
    case NPVariantType_Bool:
        out.value.boolValue = v.b;
        break;
    case NPVariantType_Int32:
        out.value.intValue = v.i;
        break;
    case NPVariantType_Double:
        out.value.doubleValue = v.d;
        break;
    case NPVariantType_String: {
        auto* buffer = static_cast<char*>(memAlloc(static_cast<uint32_t>(v.s.size() + 1)));
        std::memcpy(buffer, v.s.c_str(), v.s.size() + 1);
        out.value.stringValue.UTF8Characters = buffer;
        out.value.stringValue.UTF8Length = static_cast<uint32_t>(v.s.size());
        break;
    }
    case NPVariantType_Object:
        out.value.objectValue = v.o;
        if (v.o)
            retainObject(v.o);
        break;
    default:
        break;
    }
    return out;
}

// Takes no reference and copies the text, so the source variant still needs its own release. A
// null buffer reads as an empty text.
Val Browser::fromNP(const NPVariant& v)
{
    Val out;
    out.type = v.type;
    switch (v.type) {
    case NPVariantType_Bool:
        out.b = v.value.boolValue;
        break;
    case NPVariantType_Int32:
        out.i = v.value.intValue;
        break;
    case NPVariantType_Double:
        out.d = v.value.doubleValue;
        break;
    case NPVariantType_String:
        out.s.assign(v.value.stringValue.UTF8Characters ? v.value.stringValue.UTF8Characters : "",
                     v.value.stringValue.UTF8Length);
        break;
    case NPVariantType_Object:
        out.o = v.value.objectValue;
        break;
    default:
        break;
    }
    return out;
}

// The arguments live in browser memory only for the call, so the plug-in has to copy anything it
// keeps. The answer starts void, so a refused call reads as void.
bool Browser::invoke(NPObject* object, const std::string& method, const std::vector<Val>& args, Val* result)
{
    std::vector<NPVariant> list;
    for (const Val& v : args)
        list.push_back(toNP(v));
    NPVariant answer;
    answer.type = NPVariantType_Void;
    // As a browser does, a method the object does not name is not invoked.
    bool ok = object->_class->hasMethod(object, id(method)) &&
              object->_class->invoke(object, id(method), list.data(), static_cast<uint32_t>(list.size()), &answer);
    if (result)
        *result = fromNP(answer);
    // An object answered to the test is the test's to release.
    if (!(result && answer.type == NPVariantType_Object))
        releaseVariantValue(&answer);
    for (NPVariant& v : list)
        releaseVariantValue(&v);
    return ok;
}

bool Browser::hasMethod(NPObject* object, const std::string& name)
{
    return object->_class->hasMethod(object, id(name));
}

bool Browser::hasProperty(NPObject* object, const std::string& name)
{
    return object->_class->hasProperty(object, id(name));
}

// The answer is released after it is read, so an object result points at the object without
// holding a reference.
bool Browser::getProperty(NPObject* object, const std::string& name, Val* result)
{
    NPVariant answer;
    answer.type = NPVariantType_Void;
    const bool ok = object->_class->hasProperty(object, id(name)) &&
                    object->_class->getProperty(object, id(name), &answer);
    *result = fromNP(answer);
    releaseVariantValue(&answer);
    return ok;
}

// hasProperty gates the set, so a page object refuses a name it has no getter, setter or value
// for. setPropertyEntry, the one the plug-in calls, has no such gate.
bool Browser::setProperty(NPObject* object, const std::string& name, const Val& value)
{
    NPVariant v = toNP(value);
    const bool ok = object->_class->hasProperty(object, id(name)) && object->_class->setProperty(object, id(name), &v);
    releaseVariantValue(&v);
    return ok;
}

void Browser::retain(NPObject* object)
{
    retainObject(object);
}

void Browser::release(NPObject* object)
{
    releaseObject(object);
}

bool Browser::alive(NPObject* object) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_objects.count(object) != 0;
}

std::size_t Browser::liveBlocks() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_blocks.size();
}

// Swaps the list out under the lock, so the recorded calls are handed over once and the destructor
// does not report them again.
std::vector<std::string> Browser::takeOffThreadCalls()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> calls;
    calls.swap(m_offThread);
    return calls;
}

std::vector<std::string> Browser::takeEndedInstanceCalls()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> calls;
    calls.swap(m_endedInstanceCalls);
    return calls;
}

// Runs queued calls one at a time and takes the lock only to pop, so a call may queue more and
// those run in this same pump. The returned count lets a caller sleep when it is 0.
int Browser::pump()
{
    checkThread("pump");
    int ran = 0;
    for (;;) {
        QueuedCall call;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_queue.empty())
                return ran;
            call = m_queue.front();
            m_queue.pop_front();
        }
        // The browser's own C frame: nothing may leave the plug-in's function through it.
        try {
            call.func(call.data);
        } catch (...) {
            ADD_FAILURE() << "an exception left a queued call into the browser";
        }
        ++ran;
    }
}

std::size_t Browser::queued() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queue.size();
}

// Only records the name; the test fails later, in the destructor, unless the record is taken
// first.
void Browser::checkThread(const char* name)
{
    Browser& b = current();
    if (std::this_thread::get_id() != b.m_mainThread) {
        std::lock_guard<std::mutex> lock(b.m_mutex);
        b.m_offThread.push_back(name);
    }
}

// Only an NPP that destroyInstance has marked ended is refused; its name is recorded and the entry
// point gives up.
bool Browser::checkInstance(NPP instance, const char* name)
{
    Browser& b = current();
    std::lock_guard<std::mutex> lock(b.m_mutex);
    if (!b.m_endedInstances.count(instance))
        return true;
    b.m_endedInstanceCalls.push_back(name);
    return false;
}

// While failures are switched on, no block is made or recorded. A size of 0 still takes one byte,
// so every answer is a distinct non-null block that the plug-in must free.
void* Browser::memAlloc(uint32_t size)
{
    checkThread("NPN_MemAlloc");
    Browser& b = current();
    if (b.m_failAlloc)
        return nullptr;
    void* block = std::malloc(size ? size : 1);
    std::lock_guard<std::mutex> lock(b.m_mutex);
    b.m_blocks.insert(block);
    return block;
}

// An unknown pointer is reported and left alone instead of being passed to free.
void Browser::memFree(void* ptr)
{
    checkThread("NPN_MemFree");
    Browser& b = current();
    {
        std::lock_guard<std::mutex> lock(b.m_mutex);
        // A null pointer included: the plug-in never asks to free what it was not given.
        if (!b.m_blocks.erase(ptr)) {
            ADD_FAILURE() << "NPN_MemFree of " << ptr << ", a block the browser did not hand out";
            return;
        }
    }
    std::free(ptr);
}

// Only the window object is offered; it is retained for the caller, who must release it.
NPError Browser::getValue(NPP instance, NPNVariable variable, void* value)
{
    checkThread("NPN_GetValue");
    if (!checkInstance(instance, "NPN_GetValue") || variable != NPNVWindowNPObject)
        return NPERR_GENERIC_ERROR;
    Browser& b = current();
    *static_cast<NPObject**>(value) = retainObject(b.m_window);
    return NPERR_NO_ERROR;
}

// The same name always yields the same pointer, which lets plug-in code compare identifiers with
// ==.
NPIdentifier Browser::getStringIdentifier(const NPUTF8* name)
{
    checkThread("NPN_GetStringIdentifier");
    std::lock_guard<std::mutex> lock(idMutex);
    auto& slot = stringIds[name];
    if (!slot)
        slot.reset(new Identifier{true, name, 0});
    return slot.get();
}

void Browser::getStringIdentifiers(const NPUTF8** names, int32_t count, NPIdentifier* ids)
{
    for (int32_t i = 0; i < count; ++i)
        ids[i] = getStringIdentifier(names[i]);
}

NPIdentifier Browser::getIntIdentifier(int32_t value)
{
    checkThread("NPN_GetIntIdentifier");
    std::lock_guard<std::mutex> lock(idMutex);
    auto& slot = intIds[value];
    if (!slot)
        slot.reset(new Identifier{false, std::string(), value});
    return slot.get();
}

bool Browser::identifierIsString(NPIdentifier id)
{
    checkThread("NPN_IdentifierIsString");
    return static_cast<Identifier*>(id)->isString;
}

// The copy is browser memory that the caller frees with memFree. An integer identifier has no text
// and answers null.
NPUTF8* Browser::utf8FromIdentifier(NPIdentifier id)
{
    checkThread("NPN_UTF8FromIdentifier");
    auto* ident = static_cast<Identifier*>(id);
    if (!ident->isString)
        return nullptr;
    auto* text = static_cast<char*>(memAlloc(static_cast<uint32_t>(ident->name.size() + 1)));
    std::memcpy(text, ident->name.c_str(), ident->name.size() + 1);
    return text;
}

int32_t Browser::intFromIdentifier(NPIdentifier id)
{
    checkThread("NPN_IntFromIdentifier");
    return static_cast<Identifier*>(id)->value;
}

// Records which instance made the object, so destroyInstance can invalidate it. An object from the
// class's own allocate gets its class pointer and a count of 1 here.
NPObject* Browser::createObject(NPP npp, NPClass* aClass)
{
    checkThread("NPN_CreateObject");
    if (!checkInstance(npp, "NPN_CreateObject"))
        return nullptr;
    NPObject* obj = aClass->allocate ? aClass->allocate(npp, aClass) : new NPObject();
    obj->_class = aClass;
    obj->referenceCount = 1;
    Browser& b = current();
    std::lock_guard<std::mutex> lock(b.m_mutex);
    b.m_objects[obj] = npp;
    return obj;
}

// No lock is taken: the reference count is a plain field, changed here and in releaseObject.
NPObject* Browser::retainObject(NPObject* obj)
{
    checkThread("NPN_RetainObject");
    ++obj->referenceCount;
    return obj;
}

// The object leaves m_objects before it is deallocated, so alive turns false and destroyInstance
// skips it.
void Browser::releaseObject(NPObject* obj)
{
    checkThread("NPN_ReleaseObject");
    if (--obj->referenceCount)
        return;
    {
        Browser& b = current();
        std::lock_guard<std::mutex> lock(b.m_mutex);
        b.m_objects.erase(obj);
    }
    if (obj->_class->deallocate)
        obj->_class->deallocate(obj);
    else
        delete obj;
}

// result is set to void first, so a refused call answers void. A method the object does not name
// is never invoked.
bool Browser::invokeEntry(NPP npp, NPObject* obj, NPIdentifier name, const NPVariant* args, uint32_t count,
                          NPVariant* result)
{
    checkThread("NPN_Invoke");
    result->type = NPVariantType_Void;
    return checkInstance(npp, "NPN_Invoke") && obj->_class->hasMethod(obj, name) &&
           obj->_class->invoke(obj, name, args, count, result);
}

// invokeDefault is optional in a class; a class without it refuses.
bool Browser::invokeDefault(NPP npp, NPObject* obj, const NPVariant* args, uint32_t count, NPVariant* result)
{
    checkThread("NPN_InvokeDefault");
    result->type = NPVariantType_Void;
    return checkInstance(npp, "NPN_InvokeDefault") && obj->_class->invokeDefault &&
           obj->_class->invokeDefault(obj, args, count, result);
}

bool Browser::getPropertyEntry(NPP npp, NPObject* obj, NPIdentifier name, NPVariant* result)
{
    checkThread("NPN_GetProperty");
    result->type = NPVariantType_Void;
    return checkInstance(npp, "NPN_GetProperty") && obj->_class->hasProperty(obj, name) &&
           obj->_class->getProperty(obj, name, result);
}

// Unlike getPropertyEntry there is no hasProperty check, so a page object gains a property it
// lacked.
bool Browser::setPropertyEntry(NPP npp, NPObject* obj, NPIdentifier name, const NPVariant* value)
{
    checkThread("NPN_SetProperty");
    return checkInstance(npp, "NPN_SetProperty") && obj->_class->setProperty(obj, name, value);
}

bool Browser::hasPropertyEntry(NPP npp, NPObject* obj, NPIdentifier name)
{
    checkThread("NPN_HasProperty");
    return checkInstance(npp, "NPN_HasProperty") && obj->_class->hasProperty(obj, name);
}

bool Browser::hasMethodEntry(NPP npp, NPObject* obj, NPIdentifier name)
{
    checkThread("NPN_HasMethod");
    return checkInstance(npp, "NPN_HasMethod") && obj->_class->hasMethod(obj, name);
}

void Browser::releaseVariantValue(NPVariant* v)
{
    checkThread("NPN_ReleaseVariantValue");
    // As browsers do: every string is freed whatever its length, so an empty string answered
    // from the plug-in's own memory fails here.
    if (v->type == NPVariantType_String)
        memFree(const_cast<NPUTF8*>(v->value.stringValue.UTF8Characters));
    else if (v->type == NPVariantType_Object && v->value.objectValue)
        releaseObject(v->value.objectValue);
    v->type = NPVariantType_Void;
}

// Exceptions pile up in order; a null message is stored as empty text.
void Browser::setException(NPObject*, const NPUTF8* message)
{
    checkThread("NPN_SetException");
    current().exceptions.push_back(message ? message : "");
}

// This is the only entry point with no thread check, so the plug-in may queue from any thread. A
// call for an ended instance is refused and not queued.
void Browser::asyncCall(NPP instance, void (*func)(void*), void* data)
{
    if (!checkInstance(instance, "NPN_PluginThreadAsyncCall"))
        return;
    Browser& b = current();
    std::lock_guard<std::mutex> lock(b.m_mutex);
    b.m_queue.push_back(QueuedCall{instance, func, data});
}

NPObject* Browser::pageAllocate(NPP, NPClass*)
{
    return new PageObject();
}

void Browser::pageDeallocate(NPObject* obj)
{
    // Object properties refer to objects without holding them.
    delete static_cast<PageObject*>(obj);
}

// Lookups take the object's own mutex, since plug-in threads may reach the same page object.
bool Browser::pageHasMethod(NPObject* obj, NPIdentifier name)
{
    auto* page = static_cast<PageObject*>(obj);
    std::lock_guard<std::mutex> lock(page->mutex);
    return page->methods.count(current().nameOf(name)) != 0;
}

// Every call is recorded with its arguments and thread, even one the object has no method for. The
// method is copied under the lock and run without it, so it may call the plug-in, which may come
// back to this object.
bool Browser::pageInvoke(NPObject* obj, NPIdentifier name, const NPVariant* args, uint32_t count, NPVariant* result)
{
    Browser& b = current();
    auto* page = static_cast<PageObject*>(obj);
    const std::string method = b.nameOf(name);
    std::function<Val(const std::vector<Val>&)> answer;
    PageObject::Call call{method, {}, std::this_thread::get_id()};
    for (uint32_t i = 0; i < count; ++i)
        call.args.push_back(b.fromNP(args[i]));
    {
        std::lock_guard<std::mutex> lock(page->mutex);
        page->calls.push_back(call);
        auto it = page->methods.find(method);
        if (it == page->methods.end())
            return false;
        answer = it->second;
    }
    *result = b.toNP(answer(call.args));
    return true;
}

// A name counts as a property if it has a getter, a setter or a stored value.
bool Browser::pageHasProperty(NPObject* obj, NPIdentifier name)
{
    auto* page = static_cast<PageObject*>(obj);
    const std::string property = current().nameOf(name);
    std::lock_guard<std::mutex> lock(page->mutex);
    return page->getters.count(property) != 0 || page->setters.count(property) != 0 ||
           page->properties.count(property) != 0;
}

bool Browser::pageGetProperty(NPObject* obj, NPIdentifier name, NPVariant* result)
{
    Browser& b = current();
    auto* page = static_cast<PageObject*>(obj);
    const std::string property = b.nameOf(name);
    Val value;
    std::function<Val()> getter;
    {
        std::lock_guard<std::mutex> lock(page->mutex);
        auto found = page->getters.find(property);
        if (found != page->getters.end()) {
            getter = found->second;
        } else {
            auto it = page->properties.find(property);
            if (it == page->properties.end())
                return false;
            value = it->second;
        }
    }
    // The script runs unlocked: it may call the plug-in, which may read this object again.
    if (getter)
        value = getter();
    *result = b.toNP(value);
    return true;
}

// Without a setter the value is stored, which creates the property if needed. With a setter, the
// setter alone receives the value and the stored map is left as it is.
bool Browser::pageSetProperty(NPObject* obj, NPIdentifier name, const NPVariant* value)
{
    Browser& b = current();
    auto* page = static_cast<PageObject*>(obj);
    const std::string property = b.nameOf(name);
    std::function<void(const Val&)> setter;
    {
        std::lock_guard<std::mutex> lock(page->mutex);
        const auto found = page->setters.find(property);
        if (found == page->setters.end()) {
            page->properties[property] = b.fromNP(*value);
            return true;
        }
        setter = found->second;
    }
    // The script runs unlocked, as a getter does.
    setter(b.fromNP(*value));
    return true;
}
