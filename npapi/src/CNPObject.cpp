#include "CNPObject.h"

#include "ScriptableClass.h"
#include "lib_exception.h"

#include <npfunctions.h>

std::atomic<int> AsynchCall::_asynchCallsQueueLen{0};
std::atomic<int> AsynchCall::_maxAsynchCallsQueueLen{100000};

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
    auto link = std::make_shared<Link>(Link{m_instance, object});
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

CNPVariant& CNPObject::getProperty(const std::string& name)
{
    m_result.free();
    if (m_object)
        NPN_GetProperty(m_instance, m_object, getId(name), &m_result);
    return m_result;
}

void CNPObject::setProperty(const std::string& name, const NPVariant& value)
{
    if (m_object)
        NPN_SetProperty(m_instance, m_object, getId(name), &value);
}

CNPVariant& CNPObject::invoke(const std::string& name, const NPVariant* args, uint32_t count)
{
    m_result.free();
    // A call the page fails leaves the answer void.
    if (m_object)
        NPN_Invoke(m_instance, m_object, getId(name), args, count, &m_result);
    return m_result;
}

void CNPObject::asynchInvoke(const std::string& name, std::vector<AsynchValue> args)
{
    std::weak_ptr<Link> link;
    NPP instance;
    {
        std::lock_guard<std::mutex> lock(m_linkMutex);
        if (!m_link)
            return;
        link = m_link;
        instance = m_link->instance;
    }
    // Counted before the hand-over, so that the main thread never runs a call not yet counted.
    if (AsynchCall::_asynchCallsQueueLen.fetch_add(1) >= AsynchCall::_maxAsynchCallsQueueLen) {
        --AsynchCall::_asynchCallsQueueLen;
        return;
    }
    auto* record = new AsynchCall{std::move(link), name, std::move(args)};
    NPN_PluginThreadAsyncCall(instance, &AsynchCall::callback, record);
}

void AsynchCall::callback(void* data)
{
    std::unique_ptr<AsynchCall> record(static_cast<AsynchCall*>(data));
    --_asynchCallsQueueLen;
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

int CJSArray::length() const
{
    CNPVariant value;
    NPN_GetProperty(m_instance, m_array, NPN_GetStringIdentifier("length"), &value);
    return value.toInt();
}

void CJSArray::get(int index, CNPVariant& out) const
{
    out.free();
    NPN_GetProperty(m_instance, m_array, NPN_GetIntIdentifier(index), &out);
}

void CJSArray::set(int index, const NPVariant& value)
{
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
