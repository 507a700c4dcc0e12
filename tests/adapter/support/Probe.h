#pragma once

// A page-visible object whose methods succeed or fail in each way the request handling
// must tell apart, and which has the property "a" when asked to.

#include "ScriptableClass.h"

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

class Probe : public ScriptableClass<Probe>
{
public:
    Probe()
    {
        m_className = "Probe";
        CNPVariant params, result;
        methodsProc(0, "", params, result);
    }

    bool methodsProc(int mode, const std::string&, CNPVariant& params, CNPVariant& result) override
    {
        static const MethodEntry table[] = {
            {"echo", &Probe::echo}, {"fail", &Probe::fail},     {"boom", &Probe::boom},
            {"oom", &Probe::oom},   {"silent", &Probe::silent}, {"announce", &Probe::announce},
        };
        return runMethodTable(table, mode, params, result);
    }

    bool propsProc(int mode, const std::string& name, CNPVariant& value) override
    {
        if (mode == 1)
            asked.push_back(name);
        if (!hasA || name != "a")
            return false;
        if (mode == 2)
            value = a;
        if (mode == 3)
            a = value.value();
        return true;
    }

    // Sends a callback as a component thread does.
    void callback(const Json::Value& params) { sendMessage("event", params, Json::Value(), Callback); }

    bool hasA = false;
    Json::Value a = 0;
    std::vector<std::string> asked;

private:
    // Answers its parameters and leaves "out" as an added out-parameter.
    void echo(CNPVariant& params, CNPVariant& result)
    {
        result = params.value();
        params.value().append("out");
    }
    void fail(CNPVariant&, CNPVariant&) { throw lib_exception("Method not found"); }
    void boom(CNPVariant&, CNPVariant&) { throw std::runtime_error("boom"); }
    void oom(CNPVariant&, CNPVariant&) { throw std::bad_alloc(); }
    void silent(CNPVariant&, CNPVariant&) { throw lib_exception(""); }
    void announce(CNPVariant&, CNPVariant& result)
    {
        m_classNames.push_back("AddIn.First");
        m_classNames.push_back("AddIn.Second");
        result = Json::Value(true);
    }
};
