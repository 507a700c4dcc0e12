/*
 * Keeps the VM that JNI_OnLoad receives, gives each thread an environment (attaching it on demand
 * and detaching it when the thread ends), and holds the one process-wide PJNIHelperPrivate reached
 * through jniHelper. connect records the host, its Android interface and its Activity. getClass
 * resolves names through the host and caches global class references; createClassObj makes objects
 * and registers their global references under ids, and destroyClassObj and disconnect delete them.
 * PJNIBridgeLock guards the connection state and tablesMutex guards the class, object and library
 * tables; wherever a method holds both, the bridge lock is taken first. Failures are caught and
 * stored as the last error instead of leaving these methods.
 */
#include "pjnihelper_p.h"

#include "AddInDefBase.h"

#include <cstdarg>
#include <cstdint>

const char* const kJniModule = "player/Android/pjnihelper";

namespace {

// JNI_OnLoad, JNI_OnUnload and getJniEnv may run on different threads.
std::atomic<JavaVM*> g_vm{nullptr};

// Android ends the process when a thread it attached exits without detaching, and HotSpot
// keeps such a thread as a live Java thread: a thread attached here detaches when it ends.
struct AttachedThread
{
    // Set only when getJniEnv did the attach itself; a thread that was already attached is never
    // detached here.
    JavaVM* vm = nullptr;
    ~AttachedThread()
    {
        if (vm)
            vm->DetachCurrentThread();
    }
};
thread_local AttachedThread t_attached;

PError bridgeError(const PString& message, const char* method, int line)
{
    return PError(2, message, PString(kJniModule), PString(method), line);
}

const char* const kLibLoaderClass = "com.brasq.player.PLibLoader";

} // namespace

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*)
{
    // This is the version that getJniEnv asks for.
    g_vm.store(vm);
    return JNI_VERSION_1_6;
}

extern "C" JNIEXPORT void JNICALL JNI_OnUnload(JavaVM*, void*)
{
    // From here on getJniEnv answers null, so every entry point that needs an environment fails
    // early.
    g_vm.store(nullptr);
}

JNIEnv* getJniEnv()
{
    JavaVM* vm = g_vm.load();
    if (!vm)
        return nullptr;
    JNIEnv* env = nullptr;
    const jint state = vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6);
    if (state == JNI_OK)
        return env;
    // Any state other than JNI_OK or JNI_EDETACHED, such as an unsupported version, gets no
    // environment.
    if (state != JNI_EDETACHED)
        return nullptr;
    JavaVMAttachArgs args{JNI_VERSION_1_6, nullptr, nullptr};
    env = nullptr;
    // A daemon thread is one the VM does not wait for when it shuts down.
    if (vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), &args) != JNI_OK)
        return nullptr;
    t_attached.vm = vm;
    return env;
}

PJNIHelperPrivate& jniHelper()
{
    // Never destroyed: threads still running at exit (timers, Java threads) may call in.
    static PJNIHelperPrivate* d = new PJNIHelperPrivate;
    return *d;
}

jclass PJNIHelperPrivate::cachedClass(const PString& name)
{
    std::lock_guard<std::mutex> lock(tablesMutex);
    const auto it = classes.find(name);
    // The reference answered is the cache's own global one, valid only until disconnect deletes
    // it.
    return it == classes.end() ? nullptr : it->second.cls;
}

jclass PJNIHelperPrivate::localClass(JNIEnv* env, const PString& name)
{
    std::lock_guard<std::mutex> lock(tablesMutex);
    const auto it = classes.find(name);
    if (it == classes.end() || !it->second.cls)
        return nullptr;
    // A new local reference gives this thread a handle of its own that outlives a disconnect's
    // DeleteGlobalRef.
    return static_cast<jclass>(env->NewLocalRef(it->second.cls));
}

jobject PJNIHelperPrivate::registeredObject(unsigned int id)
{
    std::lock_guard<std::mutex> lock(tablesMutex);
    const auto it = objects.find(id);
    return it == objects.end() ? nullptr : it->second.object;
}

bool PJNIHelperPrivate::registeredClassName(unsigned int id, PString& name)
{
    std::lock_guard<std::mutex> lock(tablesMutex);
    const auto it = objects.find(id);
    if (it == objects.end())
        return false;
    name = it->second.className;
    return true;
}

unsigned int PJNIHelperPrivate::registerObject(jobject global, const PString& className)
{
    // The id is the reference read as 32 bits; references are wider here, so an id that a live
    // object already has moves on to the next free one.
    unsigned int id = static_cast<unsigned int>(reinterpret_cast<std::uintptr_t>(global));
    std::lock_guard<std::mutex> lock(tablesMutex);
    if (global) {
        // Example: a reference whose low 32 bits are 0x12345678 gets that id, or 0x12345679 if the
        // first is taken. A non-null reference never gets 0, while a null one keeps id 0 and
        // overwrites whatever entry 0 held.
        while (id == 0 || objects.count(id))
            ++id;
    }
    PJNIHelperInternalData& entry = objects[id];
    entry.cls = nullptr;
    entry.object = global;
    entry.className = className;
    entry.id = id;
    return id;
}

PError jniCaughtError(const char* method, int line, const char* otherText)
{
    return caughtError(PString(kJniModule), PString(method), line, PString(otherText));
}

void clearPendingException(JNIEnv* env)
{
    if (env && env->ExceptionCheck())
        env->ExceptionClear();
}

void PJNIHelper::exclusiveCallBegin()
{
    PJNIHelperPrivate& d = jniHelper();
    const std::thread::id self = std::this_thread::get_id();
    // The owning thread passes at once; any other thread blocks on the mutex until the owner calls
    // exclusiveCallEnd. Begin, Begin, End leaves the lock released.
    if (d.owner.load() == self)
        return;
    d.mutex.lock();
    if (d.owner.load() == std::thread::id())
        d.owner.store(self);
}

void PJNIHelper::exclusiveCallEnd()
{
    PJNIHelperPrivate& d = jniHelper();
    // An end from a thread that does not own the lock is ignored, so it never unlocks someone
    // else's hold.
    if (d.owner.load() != std::this_thread::get_id())
        return;
    d.owner.store(std::thread::id());
    d.mutex.unlock();
}

bool PJNIHelper::connect(IAddInDefBaseEx* connection)
{
    if (!connection)
        return false;
    // The first host stays in place; a later connection is not taken.
    if (isConnected())
        return true;
    PJNIHelperPrivate& d = jniHelper();
    PJNIBridgeLock lock;
    // The host is stored even when the Android interface is missing, which leaves isConnected
    // false.
    d.host = connection;
    d.androidHost = static_cast<IAndroidHostN*>(connection->GetInterface(eIAndroidHost));
    if (!d.androidHost)
        return false;
    d.activity = d.androidHost->getHostActivity();
    return d.activity != nullptr;
}

bool PJNIHelper::isConnected()
{
    PJNIHelperPrivate& d = jniHelper();
    PJNIBridgeLock lock;
    return d.host && d.androidHost && d.activity;
}

bool PJNIHelper::disconnect()
{
    JNIEnv* env = getJniEnv();
    // Without an environment nothing is released and every table stays as it was.
    if (!env)
        return false;
    PJNIHelperPrivate& d = jniHelper();
    PJNIBridgeLock lock;
    std::map<unsigned int, PJNIHelperInternalData> objects;
    std::map<PString, PJNIHelperInternalData> classes;
    {
        std::lock_guard<std::mutex> tables(d.tablesMutex);
        // The tables are emptied under the lock, but the references are deleted after it is
        // released, so JNI calls never run while tablesMutex is held.
        objects.swap(d.objects);
        classes.swap(d.classes);
        // The loader's class reference is among those being deleted.
        d.libsLoader = PJNIClass();
    }
    for (const auto& entry : objects)
        if (entry.second.object)
            env->DeleteGlobalRef(entry.second.object);
    for (const auto& entry : classes)
        if (entry.second.cls)
            env->DeleteGlobalRef(entry.second.cls);
    // The Activity is the platform's reference, kept across calls and threads, so a global one
    // that is not ours to delete: it is only forgotten.
    d.activity = nullptr;
    d.host = nullptr;
    d.androidHost = nullptr;
    d.lastError = PError();
    return true;
}

jobject PJNIHelper::getActivity()
{
    PJNIHelperPrivate& d = jniHelper();
    PJNIBridgeLock lock;
    return d.activity;
}

PError PJNIHelper::getLastError()
{
    PJNIHelperPrivate& d = jniHelper();
    PJNIBridgeLock lock;
    return d.lastError;
}

void PJNIHelper::setLastError(const PError& error)
{
    PJNIHelperPrivate& d = jniHelper();
    PJNIBridgeLock lock;
    d.lastError = error;
}

void PJNIHelper::clearLastError()
{
    setLastError(PError());
}

PJNIClass PJNIHelper::getClass(const PString& className)
{
    // Cleared first so that a success leaves no stale error; the catch passes every thrown value
    // to jniCaughtError and stores the result.
    clearLastError();
    PError error;
    PJNIClass result;
    try {
        JNIEnv* env = getJniEnv();
        if (!env)
            throw bridgeError(PString("jni is not available"), "getClass", __LINE__);
        if (!isConnected())
            throw bridgeError(PString("PJNIHelper not properly initialized"), "getClass", __LINE__);
        PJNIHelperPrivate& d = jniHelper();
        PJNIBridgeLock lock;
        if (!d.cachedClass(className)) {
            // A disconnect may have run since the test above.
            if (!d.androidHost)
                throw bridgeError(PString("PJNIHelper not properly initialized"), "getClass", __LINE__);
            // The host receives the dotted name as a UTF-16 string.
            jclass local = d.androidHost->findHostClass(className.toInternalString().c_str());
            // The host's own lookup may leave its failure pending.
            clearPendingException(env);
            if (!local)
                throw bridgeError(PString("class ") + className + PString(" not found"), "getClass", __LINE__);
            jclass global = static_cast<jclass>(env->NewGlobalRef(local));
            env->DeleteLocalRef(local);
            if (!global)
                throw bridgeError(PString("Fail to make global ref"), "getClass", __LINE__);
            std::lock_guard<std::mutex> tables(d.tablesMutex);
            PJNIHelperInternalData& entry = d.classes[className];
            // Any earlier reference stored under the name is released so that it does not leak.
            if (entry.cls)
                env->DeleteGlobalRef(entry.cls);
            entry.cls = global;
            entry.className = className;
        }
        // The handle carries only the name; its jclass stays in the cache.
        result = PJNIClass(className);
    } catch (...) {
        error = jniCaughtError("getClass", __LINE__, "Unexpected");
        result = PJNIClass();
    }
    if (error.code() != 0)
        setLastError(error);
    return result;
}

PJNIClass PJNIHelper::getClassEx(const PString&)
{
    return PJNIClass();
}

PJNIClassObject* PJNIHelper::createClassObj(const PString& className, const char* signature, ...)
{
    clearLastError();
    PError error;
    PJNIClassObject* result = nullptr;
    va_list args;
    // The arguments after the descriptor are passed unread to NewObjectV, and va_end runs after
    // the catch on every path.
    va_start(args, signature);
    try {
        JNIEnv* env = getJniEnv();
        if (!env)
            throw bridgeError(PString("jni is not available"), "createClassObj", __LINE__);
        if (!isConnected())
            throw bridgeError(PString("PJNIHelper not properly initialized"), "createClassObj", __LINE__);
        PJNIHelperPrivate& d = jniHelper();
        const PJNIClass handle = getClass(className);
        // The constructor runs outside the lock, so a disconnect may drop the cache meanwhile:
        // the class is used through a reference of this call's own.
        jclass cls = d.localClass(env, handle.className());
        if (!cls)
            throw bridgeError(PString("class ") + className + PString(" not found"), "createClassObj", __LINE__);
        jmethodID constructor = env->GetMethodID(cls, "<init>", signature);
        // The VM must never be handed a null constructor.
        if (!constructor) {
            clearPendingException(env);
            env->DeleteLocalRef(cls);
            throw bridgeError(PString("method ") + PString(signature) + PString(" not fount"), "createClassObj",
                              __LINE__);
        }
        jobject object = env->NewObjectV(cls, constructor, args);
        env->DeleteLocalRef(cls);
        const PError pending = getPendingErrors();
        if (!object && pending.code() != 0)
            throw pending;
        jobject global = nullptr;
        if (object) {
            global = env->NewGlobalRef(object);
            env->DeleteLocalRef(object);
        }
        unsigned int id;
        {
            PJNIBridgeLock lock;
            id = d.registerObject(global, className);
        }
        // The handle carries only the id; the global reference stays in the registry until
        // destroyClassObj.
        result = new PJNIClassObject(id);
    } catch (...) {
        error = jniCaughtError("createClassObj", __LINE__, "Unexpected");
        result = nullptr;
    }
    va_end(args);
    if (error.code() != 0)
        setLastError(error);
    return result;
}

bool PJNIHelper::destroyClassObj(PJNIClassObject* object)
{
    if (!object)
        return false;
    const unsigned int id = object->getId();
    // The handle is deleted even when no environment exists; in that case the registry entry and
    // its reference remain.
    delete object;
    JNIEnv* env = getJniEnv();
    if (!env)
        return true;
    PJNIHelperPrivate& d = jniHelper();
    PJNIBridgeLock lock;
    jobject global = nullptr;
    {
        std::lock_guard<std::mutex> tables(d.tablesMutex);
        const auto it = d.objects.find(id);
        if (it == d.objects.end())
            return true;
        global = it->second.object;
        d.objects.erase(it);
    }
    if (global)
        env->DeleteGlobalRef(global);
    return true;
}

PJNIClass PJNIHelper::getLibsLoader()
{
    PJNIHelperPrivate& d = jniHelper();
    // Every read goes through tablesMutex and answers a copy of the handle.
    const auto stored = [&d] {
        std::lock_guard<std::mutex> tables(d.tablesMutex);
        return d.libsLoader;
    };
    PJNIClass loader = stored();
    if (loader.isValid())
        return loader;
    PError error;
    try {
        if (!isConnected())
            throw bridgeError(PString("JNI is not connected"), "getLibsLoader", __LINE__);
        const PJNIClass found = getClass(PString(kLibLoaderClass));
        if (found.isValid()) {
            PJNIBridgeLock lock;
            std::lock_guard<std::mutex> tables(d.tablesMutex);
            d.libsLoader = found;
        }
        // The stored value is read again rather than found, so a disconnect that ran in between is
        // noticed.
        if (!stored().isValid())
            throw bridgeError(PString(kLibLoaderClass) + PString(" is not accessible"), "getLibsLoader", __LINE__);
    } catch (...) {
        error = jniCaughtError("getLibsLoader", __LINE__, "Unexpected error");
    }
    if (error.code() != 0)
        setLastError(error);
    return stored();
}

bool PJNIHelper::loadJavaLibrary(const PString& name)
{
    PJNIHelperPrivate& d = jniHelper();
    PError error;
    // exclusiveCallBegin serializes library loading across threads. Because every throw is caught,
    // exclusiveCallEnd is always reached.
    exclusiveCallBegin();
    try {
        JNIEnv* env = getJniEnv();
        if (!env)
            throw bridgeError(PString("JNIEnv is unaccessible"), "loadJavaLibrary", __LINE__);
        PJNIClass loader = getLibsLoader();
        if (!loader.isValid())
            throw bridgeError(PString("LibLoader is unaccessible"), "loadJavaLibrary", __LINE__);
        bool loaded;
        {
            std::lock_guard<std::mutex> tables(d.tablesMutex);
            // loadedLibraries is not emptied by disconnect, so once a name has loaded, later calls
            // for it make no Java call.
            loaded = d.loadedLibraries.count(name) != 0;
        }
        if (!loaded) {
            jstring javaName = str2jstr(name);
            const bool ok = loader.callStaticBooleanMethod(PString("staticLoad"), "(Ljava/lang/String;)Z", javaName);
            // The name is a local reference made by str2jstr and is deleted once the call returns.
            env->DeleteLocalRef(javaName);
            const PError pending = getPendingErrors();
            if (pending.code() != 0)
                throw pending;
            if (!ok)
                throw bridgeError(PString("fail to load library") + name, "loadJavaLibrary", __LINE__);
            std::lock_guard<std::mutex> tables(d.tablesMutex);
            d.loadedLibraries.insert(name);
        }
    } catch (...) {
        error = jniCaughtError("loadJavaLibrary", __LINE__, "Unexpected error");
    }
    exclusiveCallEnd();
    if (error.code() != 0)
        setLastError(error);
    return error.code() == 0;
}

void PJNIHelper::registerJavaLibraryForDelayedLoad(const PString& name)
{
    PError error;
    exclusiveCallBegin();
    try {
        JNIEnv* env = getJniEnv();
        if (!env)
            throw bridgeError(PString("JNIEnv is unaccessible"), "registerJavaLibraryForDelayedLoad", __LINE__);
        PJNIClass loader = getLibsLoader();
        // When the loader cannot be found, getLibsLoader has already recorded the error itself and
        // nothing is registered.
        if (loader.isValid()) {
            jstring javaName = str2jstr(name);
            loader.callStaticVoidMethod(PString("registerForDelayedLoad"), "(Ljava/lang/String;)V", javaName);
            env->DeleteLocalRef(javaName);
            const PError pending = getPendingErrors();
            if (pending.code() != 0)
                throw pending;
        }
    } catch (...) {
        error = jniCaughtError("registerJavaLibraryForDelayedLoad", __LINE__, "Unexpected error");
    }
    exclusiveCallEnd();
    if (error.code() != 0)
        setLastError(error);
}
