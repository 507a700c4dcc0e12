/*
 * Invoke runs methodsProc and turns each exception into a false answer plus a page exception,
 * printing a line for each case.
 */
#include "ScriptableClass.h"

#include "lib_exception.h"

#include <npfunctions.h>

#include <cstdio>
#include <new>

void ScriptableClass::printLine(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

bool ScriptableClass::Invoke(NPIdentifier name, const NPVariant* args, uint32_t argCount, NPVariant* result)
{
    // Void first so a throw partway through the call leaves no half-set result.
    result->type = NPVariantType_Void;
    try {
        methodsProc(kInvoke, name, args, argCount, result);
        return true;
    } catch (const std::bad_alloc&) {
        printLine("Out of memory");
        NPN_SetException(this, "Out of memory");
    } catch (const lib_exception& e) {
        printLine("lib_exception");
        // A lib_exception with an empty message sets no page exception; the call still answers
        // false.
        if (*e.what())
            NPN_SetException(this, e.what());
    } catch (...) {
        printLine("Unknown error");
        NPN_SetException(this, "Unknown error");
    }
    return false;
}
