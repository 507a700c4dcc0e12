#pragma once
// A scriptable object whose methods may throw: Invoke turns what they throw into the page's
// exception.

#include "ScriptableObjectBase.h"

#include <string>

class ScriptableClass : public ScriptableObjectBase
{
public:
    using ScriptableObjectBase::ScriptableObjectBase;

    bool Invoke(NPIdentifier name, const NPVariant* args, uint32_t argCount, NPVariant* result) override;

    // The plug-in host's standard output is where these lines are looked for.
    static void printLine(const char* line);
    static void printLine(const std::string& line) { printLine(line.c_str()); }
};
