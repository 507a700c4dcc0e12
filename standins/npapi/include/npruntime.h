/*
 * Declares the C types that pass between a browser and a plug-in for scripting. NPVariant is a
 * tagged value holding nothing, a boolean, a number, a string or an object. An object starts with
 * a header that points to its class's table of callbacks and carries a reference count. The NPN_
 * entry points create, retain and release such objects and reach their properties and methods by
 * identifier. The extern "C" block keeps the names unmangled, so C and C++ code link to the same
 * functions.
 */
#pragma once
// Script objects, values and identifiers of the browser plug-in interface (our own
// declarations: only what the plug-in uses).

#include "npapi.h"

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef char NPUTF8;
// An opaque handle: the code gets one only from NPN_GetStringIdentifier or NPN_GetIntIdentifier,
// and reads it back through NPN_IdentifierIsString, NPN_UTF8FromIdentifier or
// NPN_IntFromIdentifier.
typedef void* NPIdentifier;

// The characters are bounded by UTF8Length, a byte count, so a reader goes by the count rather
// than looking for a terminator.
typedef struct _NPString {
    const NPUTF8* UTF8Characters;
    uint32_t UTF8Length;
} NPString;

typedef enum {
    NPVariantType_Void,
    NPVariantType_Null,
    NPVariantType_Bool,
    NPVariantType_Int32,
    NPVariantType_Double,
    NPVariantType_String,
    NPVariantType_Object
} NPVariantType;

struct NPObject;
struct NPClass;

// Only the union member that type names is meaningful, so a reader checks type first; Void and
// Null use no member at all.
typedef struct _NPVariant {
    NPVariantType type;
    union {
        bool boolValue;
        int32_t intValue;
        double doubleValue;
        NPString stringValue;
        struct NPObject* objectValue;
    } value;
} NPVariant;

// The entries of an NPClass; each takes the object it acts on first, and those that answer a value
// write it into the NPVariant they are handed.
typedef struct NPObject* (*NPAllocateFunctionPtr)(NPP npp, struct NPClass* aClass);
typedef void (*NPDeallocateFunctionPtr)(struct NPObject* npobj);
typedef void (*NPInvalidateFunctionPtr)(struct NPObject* npobj);
typedef bool (*NPHasMethodFunctionPtr)(struct NPObject* npobj, NPIdentifier name);
typedef bool (*NPInvokeFunctionPtr)(struct NPObject* npobj, NPIdentifier name, const NPVariant* args,
                                    uint32_t argCount, NPVariant* result);
typedef bool (*NPInvokeDefaultFunctionPtr)(struct NPObject* npobj, const NPVariant* args, uint32_t argCount,
                                           NPVariant* result);
typedef bool (*NPHasPropertyFunctionPtr)(struct NPObject* npobj, NPIdentifier name);
typedef bool (*NPGetPropertyFunctionPtr)(struct NPObject* npobj, NPIdentifier name, NPVariant* result);
typedef bool (*NPSetPropertyFunctionPtr)(struct NPObject* npobj, NPIdentifier name, const NPVariant* value);
typedef bool (*NPRemovePropertyFunctionPtr)(struct NPObject* npobj, NPIdentifier name);
typedef bool (*NPEnumerationFunctionPtr)(struct NPObject* npobj, NPIdentifier** value, uint32_t* count);
typedef bool (*NPConstructFunctionPtr)(struct NPObject* npobj, const NPVariant* args, uint32_t argCount,
                                       NPVariant* result);

// Version 3 is the record with the enumerate and construct entries.
#define NP_CLASS_STRUCT_VERSION 3

// One table of callbacks serves every object of the class; structVersion tells the reader how far
// the record goes, and version 3 reaches enumerate and construct.
typedef struct NPClass {
    uint32_t structVersion;
    NPAllocateFunctionPtr allocate;
    NPDeallocateFunctionPtr deallocate;
    NPInvalidateFunctionPtr invalidate;
    NPHasMethodFunctionPtr hasMethod;
    NPInvokeFunctionPtr invoke;
    NPInvokeDefaultFunctionPtr invokeDefault;
    NPHasPropertyFunctionPtr hasProperty;
    NPGetPropertyFunctionPtr getProperty;
    NPSetPropertyFunctionPtr setProperty;
    NPRemovePropertyFunctionPtr removeProperty;
    NPEnumerationFunctionPtr enumerate;
    NPConstructFunctionPtr construct;
} NPClass;

// The header every script object begins with: _class points at its table, and referenceCount
// counts holders, moved by NPN_RetainObject and NPN_ReleaseObject.
typedef struct NPObject {
    NPClass* _class;
    uint32_t referenceCount;
} NPObject;

// Frees what a variant holds, its string's characters or its reference to an object, once a result
// filled by the calls below is done with.
void NPN_ReleaseVariantValue(NPVariant* variant);
NPIdentifier NPN_GetStringIdentifier(const NPUTF8* name);
void NPN_GetStringIdentifiers(const NPUTF8** names, int32_t nameCount, NPIdentifier* identifiers);
NPIdentifier NPN_GetIntIdentifier(int32_t intid);
bool NPN_IdentifierIsString(NPIdentifier identifier);
NPUTF8* NPN_UTF8FromIdentifier(NPIdentifier identifier);
int32_t NPN_IntFromIdentifier(NPIdentifier identifier);
// The new object's header points at aClass, and its table's entries serve every later call on it.
NPObject* NPN_CreateObject(NPP npp, NPClass* aClass);
NPObject* NPN_RetainObject(NPObject* npobj);
void NPN_ReleaseObject(NPObject* npobj);
bool NPN_Invoke(NPP npp, NPObject* npobj, NPIdentifier methodName, const NPVariant* args, uint32_t argCount,
                NPVariant* result);
bool NPN_InvokeDefault(NPP npp, NPObject* npobj, const NPVariant* args, uint32_t argCount, NPVariant* result);
bool NPN_Evaluate(NPP npp, NPObject* npobj, NPString* script, NPVariant* result);
bool NPN_GetProperty(NPP npp, NPObject* npobj, NPIdentifier propertyName, NPVariant* result);
bool NPN_SetProperty(NPP npp, NPObject* npobj, NPIdentifier propertyName, const NPVariant* value);
bool NPN_RemoveProperty(NPP npp, NPObject* npobj, NPIdentifier propertyName);
bool NPN_HasProperty(NPP npp, NPObject* npobj, NPIdentifier propertyName);
bool NPN_HasMethod(NPP npp, NPObject* npobj, NPIdentifier methodName);
bool NPN_Enumerate(NPP npp, NPObject* npobj, NPIdentifier** identifier, uint32_t* count);
bool NPN_Construct(NPP npp, NPObject* npobj, const NPVariant* args, uint32_t argCount, NPVariant* result);
// Reports a script error against the object while one of its class's callbacks is running.
void NPN_SetException(NPObject* npobj, const NPUTF8* message);

#ifdef __cplusplus
}
#endif
