/*
 * T supplies methodsProc and propsProc, usually through runMethodTable, and this class routes each
 * message by its type field to a call, a describe, or a property read or write. A call applies the
 * property values the page sent, then runs the method with exceptions turned into error messages.
 * It replies with the return value and a fresh snapshot of the properties. Callbacks and data sent
 * from component threads take query ids that follow the request's own, counted for each object.
 */
#pragma once
// Request handling shared by every page-visible class: turns a page message into calls of
// the object's methods and properties and builds the replies.

#include "AdapterNames.h"
#include "ArgReaders.h"
#include "MsgWriter.h"
#include "ScriptableClassBase.h"
#include "lib_exception.h"

#include <map>
#include <new>

template <class T>
class ScriptableClass : public ScriptableClassBase
{
public:
    // Mode 1 of propsProc only asks whether the name exists; the value is a scratch slot.
    bool hasProperty(const std::string& name) override
    {
        CNPVariant unused;
        return propsProc(1, name, unused);
    }

    bool getProperty(const std::string& name, CNPVariant& value) override { return propsProc(2, name, value); }

    // propsProc takes a non-const value, so the page's value is copied before mode 3 writes it.
    bool setProperty(const std::string& name, const CNPVariant& value) override
    {
        CNPVariant copy(value);
        return propsProc(3, name, copy);
    }

    // Each name in m_properties is read through getProperty, and a property that fails to read
    // comes out as JSON null rather than being left out. Here writable is only made an array; this
    // method appends no entries to it.
    Json::Value propertyValues(Json::Value& writable) override
    {
        Json::Value values(Json::objectValue);
        if (!writable.isArray())
            writable = Json::Value(Json::arrayValue);
        for (const auto& entry : m_properties) {
            CNPVariant value;
            values[entry.first] = getProperty(entry.first, value) ? value.value() : Json::Value();
        }
        return values;
    }

    // Each element is an object whose first member name, in the order the JSON library lists
    // names, is the property, as in [{"x":1}] setting x to 1. Non-objects, empty objects and
    // unknown names are skipped, and members after the first are ignored.
    void applyProperties(const Json::Value& properties) override
    {
        for (const Json::Value& element : properties) {
            if (!element.isObject() || element.empty())
                continue;
            const std::string name = element.getMemberNames().front();
            if (hasProperty(name))
                setProperty(name, CNPVariant(element[name]));
        }
    }

    Json::Value toJson() override
    {
        Json::Value description(Json::objectValue);
        description[kNameClsId] = m_id;
        description[kNameClsName] = m_className;
        Json::Value methods(Json::arrayValue);
        for (const std::string& name : m_methods)
            methods.append(name);
        description[kNameMethods] = methods;
        Json::Value writable(Json::arrayValue);
        description[kNameProperties] = propertyValues(writable);
        description[kNameWritableProperties] = writable;
        return description;
    }

    // m_method is set before dispatch because mode 2 of the method table matches on it.
    // m_classNames is cleared so that handleCall sees only the names this call's handler adds.
    bool invoke(const std::string& method, CNPVariant& params, CNPVariant& result) override
    {
        m_method = method;
        m_classNames.clear();
        std::string failure;
        bool handled = false;
        try {
            handled = methodsProc(2, method, params, result);
        } catch (const std::bad_alloc&) {
            failure = "Out of memory";
        } catch (const lib_exception& e) {
            failure = e.what();
        } catch (...) {
            failure = "Unknown error";
        }
        // An empty text stands for a failure already reported to the page another way.
        if (!failure.empty())
            sendError(static_cast<int>(m_id), failure);
        // A method that is not found returns false with no error message; a method that throws
        // returns false after its error has been sent.
        return handled && failure.empty();
    }

    // A missing or out-of-range query id keeps the previous one. A missing type stays -1 and falls
    // through to the invalid-operation error.
    bool handleMessage(Json::Value& message) override
    {
        const Json::Value& request = message;
        uint32_t queryId;
        if (readUInt32(request[kNameQueryId], queryId))
            setQueryId(queryId);
        int32_t kind = -1;
        readInt32(request[kNameType], kind);
        switch (kind) {
        case Call:
            return handleCall(message);
        case Describe: {
            Json::Value description = toJson();
            // The request's query id is echoed so the page can pair the description with its
            // request.
            if (!request[kNameQueryId].isNull())
                description[kNameQueryId] = request[kNameQueryId];
            sendMessage("", message, description, DescribeResult);
            return true;
        }
        case SetProperty: {
            StringArg property;
            property.init(message, kNamePropName);
            VariantArg value;
            value.init(message, kNamePropValue);
            // A missing or unknown property name gets no reply at all, not an error, and a
            // successful set gets no reply either.
            if (property && hasProperty(property.utf8())) {
                // Code 2 marks any error sent while the property is set or read; sendError then
                // reports it in place of the number it is passed.
                m_errorCode = 2;
                setProperty(property.utf8(), value.get());
            }
            return true;
        }
        case GetProperty: {
            StringArg property;
            property.init(message, kNamePropName);
            if (property && hasProperty(property.utf8())) {
                m_errorCode = 2;
                CNPVariant value;
                if (getProperty(property.utf8(), value))
                    sendMessage(property.utf8(), message, value.value(), GetPropertyResult);
            }
            return true;
        }
        // Destroy is accepted here without a reply; this method does not remove the object from
        // the registry.
        case Destroy:
            return true;
        default:
            sendError(static_cast<int>(m_id), "Invalid operation");
            return false;
        }
    }

    void sendMessage(const std::string& name, const Json::Value& data, const Json::Value& value, int kind) override
    {
        // Held only where the query id of a callback is taken, since component threads send
        // callbacks; property values may reach the component, which must not run under it.
        std::unique_lock<std::recursive_mutex> lock(MsgWriter::frameMutex(), std::defer_lock);
        Json::Value message(Json::objectValue);
        switch (kind) {
        // CallResult starts from a copy of the request, so its fields, such as the query id,
        // travel back, and then the type, id, method name and return value are overwritten.
        case CallResult: {
            message = data;
            message[kNameType] = CallResult;
            message[kNameClsId] = m_id;
            message[kNameMethName] = name;
            message[kNameRetVal] = value;
            Json::Value writable(Json::arrayValue);
            message[kNameProperties] = propertyValues(writable);
            message[kNameWritableProperties] = writable;
            break;
        }
        // DescribeResult sends toJson's description unchanged, only stamping its type.
        case DescribeResult:
            message = value;
            message[kNameType] = DescribeResult;
            break;
        case GetPropertyResult:
            message = data;
            message[kNameClsId] = m_id;
            message[kNamePropValue] = value;
            message[kNameType] = GetPropertyResult;
            break;
        case Data:
        case Callback:
            lock.lock();
            message[kNameClsId] = m_id;
            // Example: with query id 10 and no earlier callbacks, the first callback gets 11 and
            // the next 12. The count is never reset, and it is advanced as uint32 so the signed
            // field does not overflow.
            message[kNameQueryId] = m_queryId + static_cast<uint32_t>(m_callbackCount) + 1u;
            m_callbackCount = static_cast<int32_t>(static_cast<uint32_t>(m_callbackCount) + 1u);
            if (kind == Data) {
                message[kNameData] = data;
            } else {
                message[kNameMethName] = name;
                message[kNameParams] = data;
            }
            message[kNameType] = kind;
            break;
        default:
            break;
        }
        // Trailing line ends are removed before write_message decides whether the text must be
        // split into chunks.
        std::string text = serialize(message);
        stripMsg(text);
        write_message(text);
    }

protected:
    using Handler = void (T::*)(CNPVariant& params, CNPVariant& result);
    // One row of a class's method table: the page-visible name and the member function of T that
    // it calls.
    struct MethodEntry
    {
        const char* name;
        Handler handler;
    };

    // Walks a class's method table: 0 registers the names, 1 asks whether the table's first
    // name is registered, 2 dispatches to the handler of m_method.
    template <std::size_t N>
    bool runMethodTable(const MethodEntry (&table)[N], int mode, CNPVariant& params, CNPVariant& result)
    {
        switch (mode) {
        case 0:
            for (const MethodEntry& entry : table)
                m_methods.insert(entry.name);
            return false;
        case 1:
            return m_methods.count(table[0].name) != 0;
        case 2:
            for (const MethodEntry& entry : table) {
                // A name must be registered by mode 0 and also equal m_method, so a table that was
                // never registered dispatches nothing.
                if (m_methods.count(entry.name) && m_method == entry.name) {
                    (static_cast<T*>(this)->*entry.handler)(params, result);
                    return true;
                }
            }
            return false;
        default:
            return false;
        }
    }

    // Only the keys are read here, as the list of property names to snapshot in replies and
    // descriptions.
    std::map<std::string, CNPVariant> m_properties;

private:
    // Properties sent with the call are applied before the method runs, so the method sees them.
    // Code 1 marks the errors of this call. A missing or empty method name throws invalid_args
    // outside invoke's try block, so it leaves handleMessage.
    bool handleCall(Json::Value& message)
    {
        const Json::Value& properties = static_cast<const Json::Value&>(message)[kNameProperties];
        if (properties.isArray() && !properties.empty())
            applyProperties(properties);
        StringArg method;
        method.init(message, kNameMethName);
        ArrayArg params;
        params.init(message, kNameParams);
        m_errorCode = 1;
        if (!method || method.utf8().empty())
            throw invalid_args();
        CNPVariant result;
        if (!invoke(method.utf8(), params.get(), result))
            return false;
        // The params go back into the request because a handler may change them, and the
        // CallResult reply is built from a copy of the request.
        message[kNameParams] = params.get().value();
        Json::Value reply = result.value();
        // When the handler named classes, the bare return value is wrapped in an object holding
        // kNameRetVal and a kNameNameSet list.
        if (!m_classNames.empty()) {
            reply = Json::Value(Json::objectValue);
            reply[kNameRetVal] = result.value();
            Json::Value names(Json::arrayValue);
            for (const std::string& className : m_classNames)
                names.append(className);
            reply[kNameNameSet] = names;
        }
        sendMessage(m_method, message, reply, CallResult);
        return true;
    }
};
