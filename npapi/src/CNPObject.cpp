#include "CNPObject.h"

#include "ScriptableClass.h"
#include "lib_exception.h"

#include <npfunctions.h>

#include <map>
#include <utility>

std::atomic<int> AsynchCall::_asynchCallsQueueLen{0};
std::atomic<int> AsynchCall::_maxAsynchCallsQueueLen{100000};

// The calls of one instance handed to the browser and not yet run; it owns them until the
// browser runs one or the instance ends. Its end is the instance's.
class AsynchQueue
{
public:
    // Counts the record and hands it to the browser; dropped when the instance has ended or the
    // limit is reached.
    void schedule(NPP instance, std::unique_ptr<AsynchCall> record)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_ended)
            return;
        // Counted before the hand-over, so that the main thread never runs a call not yet counted.
        if (AsynchCall::_asynchCallsQueueLen.fetch_add(1) >= AsynchCall::_maxAsynchCallsQueueLen) {
            --AsynchCall::_asynchCallsQueueLen;
            return;
        }
        AsynchCall* call = record.get();
        m_pending.emplace(call, std::move(record));
        NPN_PluginThreadAsyncCall(instance, &AsynchCall::callback, call);
    }

    // The record the browser runs now, no longer counted.
    std::unique_ptr<AsynchCall> take(AsynchCall* call)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_pending.find(call);
        if (found == m_pending.end())
            return nullptr;
        std::unique_ptr<AsynchCall> record = std::move(found->second);
        m_pending.erase(found);
        --AsynchCall::_asynchCallsQueueLen;
        return record;
    }

    bool ended()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_ended;
    }

    void end()
    {
        std::map<AsynchCall*, std::unique_ptr<AsynchCall>> dropped;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_ended = true;
            dropped.swap(m_pending);
            AsynchCall::_asynchCallsQueueLen -= static_cast<int>(dropped.size());
        }
    }

private:
    std::mutex m_mutex;
    bool m_ended = false;
    std::map<AsynchCall*, std::unique_ptr<AsynchCall>> m_pending;
};

namespace {

// The queues of the instances between their start and end, used on the main thread. Objects
// wrapped without an instance (the plug-in's classes tried in-process) share one that never ends.
std::map<NPP, std::shared_ptr<AsynchQueue>>& instanceQueues()
{
    static std::map<NPP, std::shared_ptr<AsynchQueue>> queues;
    return queues;
}

std::shared_ptr<AsynchQueue> queueOf(NPP instance)
{
    auto& queues = instanceQueues();
    const auto found = queues.find(instance);
    if (found != queues.end())
        return found->second;
    if (!instance)
        return queues[nullptr] = std::make_shared<AsynchQueue>();
    return nullptr; // the instance has ended: nothing more is queued for it
}

} // namespace

void AsynchCall::beginInstance(NPP instance)
{
    instanceQueues()[instance] = std::make_shared<AsynchQueue>();
}

void AsynchCall::endInstance(NPP instance)
{
    auto& queues = instanceQueues();
    const auto found = queues.find(instance);
    if (found == queues.end())
        return;
    const std::shared_ptr<AsynchQueue> queue = std::move(found->second);
    queues.erase(found);
    queue->end();
}

NPP AsynchCall::liveInstance(NPP preferred)
{
    const auto& queues = instanceQueues();
    if (preferred && queues.count(preferred))
        return preferred;
    // The objects tried in-process share a queue with no instance, which the browser cannot run.
    for (const auto& entry : queues)
        if (entry.first)
            return entry.first;
    return nullptr;
}

CNPObject::CNPObject(NPP instance, NPObject* object) : m_instance(instance)
{
    hold(object);
}

CNPObject::CNPObject(const CNPObject& other) : m_instance(other.m_instance)
{
    hold(other.m_object);
}

CNPObject& CNPObject::operator=(const CNPObject& other)
{
    if (this != &other) {
        m_instance = other.m_instance;
        attach(other.m_object);
    }
    return *this;
}

CNPObject::~CNPObject()
{
    clear();
}

void CNPObject::hold(NPObject* object)
{
    m_object = object;
    if (!object)
        return;
    NPN_RetainObject(object);
    auto link = std::make_shared<Link>(Link{m_instance, object, queueOf(m_instance)});
    std::lock_guard<std::mutex> lock(m_linkMutex);
    m_link = std::move(link);
}

void CNPObject::attach(NPObject* object)
{
    if (object)
        NPN_RetainObject(object); // before letting go: the object may be the one held
    clear();
    hold(object);
    if (object)
        NPN_ReleaseObject(object);
}

void CNPObject::clear()
{
    {
        std::lock_guard<std::mutex> lock(m_linkMutex);
        m_link.reset();
    }
    // The answer may hold the page's object, or this wrapper's owner: it goes with the object.
    m_result.free();
    if (m_object) {
        NPObject* object = m_object;
        m_object = nullptr;
        NPN_ReleaseObject(object);
    }
}

NPIdentifier CNPObject::getId(const std::string& name)
{
    auto it = m_ids.find(name);
    if (it != m_ids.end())
        return it->second;
    NPIdentifier id = NPN_GetStringIdentifier(name.c_str());
    m_ids.emplace(name, id);
    return id;
}

CNPVariant& CNPObject::keep(CNPVariant& answer)
{
    // The page's code may have made this wrapper let go meanwhile: then the answer goes now.
    if (m_object)
        std::swap(static_cast<NPVariant&>(m_result), static_cast<NPVariant&>(answer));
    else
        m_result.free();
    return m_result;
}

CNPVariant& CNPObject::getProperty(const std::string& name)
{
    // Read into its own holder: the page's getter may call this wrapper again.
    CNPVariant answer;
    if (m_object)
        NPN_GetProperty(m_instance, m_object, getId(name), &answer);
    return keep(answer);
}

void CNPObject::setProperty(const std::string& name, const NPVariant& value)
{
    if (m_object)
        NPN_SetProperty(m_instance, m_object, getId(name), &value);
}

CNPVariant& CNPObject::invoke(const std::string& name, const NPVariant* args, uint32_t count)
{
    // Answered into its own holder: the page's method may call this wrapper again. A call the
    // page fails leaves the answer void.
    CNPVariant answer;
    if (m_object)
        NPN_Invoke(m_instance, m_object, getId(name), args, count, &answer);
    return keep(answer);
}

void CNPObject::asynchInvoke(const std::string& name, std::vector<AsynchValue> args)
{
    std::weak_ptr<Link> link;
    std::shared_ptr<AsynchQueue> queue;
    NPP instance;
    {
        std::lock_guard<std::mutex> lock(m_linkMutex);
        if (!m_link || !m_link->queue)
            return;
        link = m_link;
        queue = m_link->queue;
        instance = m_link->instance;
    }
    std::unique_ptr<AsynchCall> record(new AsynchCall{queue, std::move(link), name, std::move(args)});
    queue->schedule(instance, std::move(record));
}

void AsynchCall::callback(void* data)
{
    auto* call = static_cast<AsynchCall*>(data);
    // Out of its instance's queue and off the count: the record is this call's to free.
    std::unique_ptr<AsynchCall> record = call->queue->take(call);
    if (!record)
        return;
    // The browser calls from its C code: no exception may cross it. The call is lost.
    try {
        record->run();
    } catch (const std::bad_alloc&) {
        ScriptableClass::printLine("Out of memory");
    } catch (const std::exception& e) {
        ScriptableClass::printLine(e.what());
    } catch (...) {
        ScriptableClass::printLine("Unknown error");
    }
}

void AsynchCall::run() const
{
    // The object's holder let go of it meanwhile: the page no longer listens.
    std::shared_ptr<CNPObject::Link> target = link.lock();
    if (!target)
        return;
    std::vector<CNPVariant> values(args.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::visit(
            [&](const auto& value) {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, std::string>)
                    values[i] = CNPVariant(value.data(), static_cast<uint32_t>(value.size()));
                else
                    values[i] = CNPVariant(value);
            },
            args[i]);
    }
    CNPVariant answer;
    NPN_Invoke(target->instance, target->object, NPN_GetStringIdentifier(method.c_str()), values.data(),
               static_cast<uint32_t>(values.size()), &answer);
}

CWindowObject::CWindowObject(NPP instance)
{
    setInstance(instance);
    NPObject* window = nullptr;
    if (NPN_GetValue(instance, NPNVWindowNPObject, &window) == NPERR_NO_ERROR && window) {
        attach(window);
        NPN_ReleaseObject(window); // attach took its own
    }
}

CJSArray::CJSArray(NPP instance, NPObject* array) : m_instance(instance), m_array(array), m_queue(queueOf(instance))
{}

bool CJSArray::instanceLives() const
{
    return m_queue && !m_queue->ended();
}

int CJSArray::length() const
{
    CNPVariant value;
    if (instanceLives())
        NPN_GetProperty(m_instance, m_array, NPN_GetStringIdentifier("length"), &value);
    return value.toInt();
}

void CJSArray::get(int index, CNPVariant& out) const
{
    out.free();
    if (instanceLives())
        NPN_GetProperty(m_instance, m_array, NPN_GetIntIdentifier(index), &out);
}

void CJSArray::set(int index, const NPVariant& value)
{
    // The page's setter may end the instance at any element: each is checked.
    if (instanceLives())
        NPN_SetProperty(m_instance, m_array, NPN_GetIntIdentifier(index), &value);
}

NPObject* CJSArray::detach()
{
    NPObject* array = m_array;
    m_array = nullptr;
    return array;
}

void CJSArray::detach(NPVariant& out)
{
    out.type = NPVariantType_Object;
    out.value.objectValue = detach();
}
