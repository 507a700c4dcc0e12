#pragma once
// The bridge's shared state, for the sources of the bridge only.

#include "pjnihelper.h"

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>

class IAndroidHostN;

// Module of every error the bridge makes.
extern const char* const kJniModule;

struct PJNIHelperInternalData
{
    jclass cls = nullptr;
    jobject object = nullptr;
    PString className;
    unsigned int id = 0;
};

class PJNIHelperPrivate
{
public:
    // The lock of the bridge.
    std::mutex mutex;
    std::atomic<std::thread::id> owner{std::thread::id()};

    // Written and read under the lock of the bridge.
    IAddInDefBaseEx* host = nullptr;
    IAndroidHostN* androidHost = nullptr;
    jobject activity = nullptr;
    PError lastError;

    // The tables are read outside the lock of the bridge as well, so they have a mutex of their
    // own, held only around each access and never across a Java call.
    std::mutex tablesMutex;
    PJNIClass libsLoader;
    std::set<PString> loadedLibraries;
    std::map<PString, PJNIHelperInternalData> classes;
    std::map<unsigned int, PJNIHelperInternalData> objects;

    jclass cachedClass(const PString& name);
    // A local reference to the cached class, for use outside the lock; null when not cached.
    jclass localClass(JNIEnv* env, const PString& name);
    jobject registeredObject(unsigned int id);
    bool registeredClassName(unsigned int id, PString& name);
    // Registers the reference under an id no live object has and answers it; a null reference
    // is kept under 0.
    unsigned int registerObject(jobject global, const PString& className);
};

PJNIHelperPrivate& jniHelper();

// Takes the lock of the bridge for a scope, as exclusiveCallBegin and exclusiveCallEnd do.
class PJNIBridgeLock
{
public:
    PJNIBridgeLock() { PJNIHelper::exclusiveCallBegin(); }
    ~PJNIBridgeLock() { PJNIHelper::exclusiveCallEnd(); }
    PJNIBridgeLock(const PJNIBridgeLock&) = delete;
    PJNIBridgeLock& operator=(const PJNIBridgeLock&) = delete;
};

// What the bridge makes of a caught exception: a PError unchanged, a standard exception as
// code 2 with its text, anything else as code 2 with the given text. Call inside a catch block.
PError jniCaughtError(const char* method, int line, const char* otherText);

// A failed method lookup leaves a NoSuchMethodError pending; the next Java call must not see it.
void clearPendingException(JNIEnv* env);
