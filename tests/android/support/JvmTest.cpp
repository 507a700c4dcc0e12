/*
 * Gives tests their JNI access to the JVM that loaded the test library. attach keeps the JavaVM
 * and a global reference to the runner's class loader, and every later helper depends on those two
 * globals, so attach must run before any other call. env asks the VM for the calling thread's
 * environment each time. findClass loads application classes through the stored loader. The
 * static-call helpers build on findClass, and each one fails the current test, rather than the
 * run, when Java throws. Local references these helpers return belong to the caller's current
 * local frame.
 */
#include "JvmTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdarg>

namespace {

// Set by attach and read by vm and env; null until attach has run.
JavaVM* g_vm = nullptr;
// A global reference, so it stays valid across the local frames that the runner pushes and pops
// around each test.
jobject g_loader = nullptr;

// A Java exception left by a test fails the run: the next JNI call would see it.
bool failOnException(JNIEnv* env, const char* what)
{
    if (!env->ExceptionCheck())
        return false;
    env->ExceptionDescribe();
    env->ExceptionClear();
    ADD_FAILURE() << "Java exception in " << what;
    return true;
}

// Returns null when the method is missing. That lookup raises a Java exception, which is reported
// and cleared here so later JNI calls can still run.
jmethodID staticMethod(JNIEnv* env, jclass cls, const char* method, const char* signature)
{
    jmethodID id = env->GetStaticMethodID(cls, method, signature);
    if (!id)
        failOnException(env, method);
    return id;
}

} // namespace

namespace jvm {

bool attach(JNIEnv* env, jclass runner)
{
    // The VM is stored before the class loader is fetched, so vm() answers even if attach returns
    // false later.
    env->GetJavaVM(&g_vm);
    // The runner is a jclass, so its own class is java.lang.Class, which declares getClassLoader.
    jclass classClass = env->GetObjectClass(runner);
    jmethodID getClassLoader = env->GetMethodID(classClass, "getClassLoader", "()Ljava/lang/ClassLoader;");
    env->DeleteLocalRef(classClass);
    jobject loader = env->CallObjectMethod(runner, getClassLoader);
    // Returns false with the exception still pending, and the native entry then gives up with exit
    // code 1.
    if (env->ExceptionCheck())
        return false;
    g_loader = env->NewGlobalRef(loader);
    env->DeleteLocalRef(loader);
    return true;
}

std::vector<std::string> arguments(JNIEnv* env, jobjectArray args, const char* program)
{
    // The program name goes first, so the vector matches a main function's argv, with the run's
    // arguments after it.
    std::vector<std::string> result{program};
    const jsize count = env->GetArrayLength(args);
    for (jsize i = 0; i < count; ++i) {
        jstring arg = static_cast<jstring>(env->GetObjectArrayElement(args, i));
        const char* chars = env->GetStringUTFChars(arg, nullptr);
        result.emplace_back(chars);
        env->ReleaseStringUTFChars(arg, chars);
        // Each element's local reference is freed inside the loop, so a long argument list cannot
        // fill the local reference table.
        env->DeleteLocalRef(arg);
    }
    return result;
}

JavaVM* vm()
{
    return g_vm;
}

JNIEnv* env()
{
    JNIEnv* env = nullptr;
    // Leaves env null if the calling thread is not attached to the VM, because the result of
    // GetEnv is not checked.
    g_vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6);
    return env;
}

jobject classLoader()
{
    return g_loader;
}

jclass findClass(const char* dottedName)
{
    JNIEnv* e = env();
    jclass loaderClass = e->GetObjectClass(g_loader);
    // Goes through loadClass on the stored loader with the dotted name, for example
    // "kestrune.test.Peers", rather than through JNI FindClass.
    jmethodID loadClass = e->GetMethodID(loaderClass, "loadClass", "(Ljava/lang/String;)Ljava/lang/Class;");
    e->DeleteLocalRef(loaderClass);
    jstring name = e->NewStringUTF(dottedName);
    jclass cls = static_cast<jclass>(e->CallObjectMethod(g_loader, loadClass, name));
    e->DeleteLocalRef(name);
    // A missing class throws in loadClass; that exception is reported here, and callers then skip
    // the call.
    if (failOnException(e, dottedName))
        return nullptr;
    return cls;
}

std::string callStaticString(const char* dottedName, const char* method)
{
    JNIEnv* e = env();
    std::string result;
    jclass cls = findClass(dottedName);
    if (!cls)
        return result;
    // Only a no-argument static method that returns a String fits this signature; a missing method
    // leaves the result empty.
    if (jmethodID id = staticMethod(e, cls, method, "()Ljava/lang/String;")) {
        jstring text = static_cast<jstring>(e->CallStaticObjectMethod(cls, id));
        // A thrown exception or a null String both yield an empty string.
        if (!failOnException(e, method) && text) {
            const char* chars = e->GetStringUTFChars(text, nullptr);
            result = chars;
            e->ReleaseStringUTFChars(text, chars);
            e->DeleteLocalRef(text);
        }
    }
    e->DeleteLocalRef(cls);
    return result;
}

void callStaticVoid(const char* dottedName, const char* method, const char* signature, ...)
{
    JNIEnv* e = env();
    jclass cls = findClass(dottedName);
    if (!cls)
        return;
    if (jmethodID id = staticMethod(e, cls, method, signature)) {
        va_list args;
        va_start(args, signature);
        // Passes the caller's varargs on unchanged, so each one must match the JNI type in the
        // signature, for example a jstring for each Ljava/lang/String;.
        e->CallStaticVoidMethodV(cls, id, args);
        va_end(args);
        failOnException(e, method);
    }
    e->DeleteLocalRef(cls);
}

int callStaticInt(const char* dottedName, const char* method)
{
    JNIEnv* e = env();
    int result = 0;
    jclass cls = findClass(dottedName);
    if (!cls)
        return result;
    if (jmethodID id = staticMethod(e, cls, method, "()I")) {
        result = e->CallStaticIntMethod(cls, id);
        failOnException(e, method);
    }
    e->DeleteLocalRef(cls);
    return result;
}

int javaThreadCount()
{
    JNIEnv* e = env();
    jclass thread = e->FindClass("java/lang/Thread");
    jmethodID all = e->GetStaticMethodID(thread, "getAllStackTraces", "()Ljava/util/Map;");
    jobject map = e->CallStaticObjectMethod(thread, all);
    // Stays -1 when getAllStackTraces throws, which callers can tell apart from any real thread
    // count.
    int count = -1;
    if (!failOnException(e, "getAllStackTraces")) {
        jclass mapClass = e->FindClass("java/util/Map");
        jmethodID size = e->GetMethodID(mapClass, "size", "()I");
        count = e->CallIntMethod(map, size);
        failOnException(e, "size");
        e->DeleteLocalRef(mapClass);
        e->DeleteLocalRef(map);
    }
    e->DeleteLocalRef(thread);
    return count;
}

void collectGarbage()
{
    JNIEnv* e = env();
    jclass system = e->FindClass("java/lang/System");
    jmethodID gc = e->GetStaticMethodID(system, "gc", "()V");
    // System.gc is only a request to the VM. Tests that count live peers call it before counting.
    e->CallStaticVoidMethod(system, gc);
    failOnException(e, "gc");
    e->DeleteLocalRef(system);
}

jstring string(const char* utf8)
{
    // The reference is never deleted here; it lives until the current local frame is popped at the
    // end of the test.
    return env()->NewStringUTF(utf8);
}

} // namespace jvm

