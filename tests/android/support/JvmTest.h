#pragma once
// The JVM the Android tests run in (see Launcher.java). Tests run on the launcher's Java
// thread, each inside a local frame of its own.

#include <jni.h>

#include <string>
#include <vector>

namespace jvm {

// Takes the VM and the application's class loader from the launcher's runner class.
bool attach(JNIEnv* env, jclass runner);
// The run's arguments after the program's name, as a main function gets them.
std::vector<std::string> arguments(JNIEnv* env, jobjectArray args, const char* program);

JavaVM* vm();
// The environment of the calling thread, which must be attached.
JNIEnv* env();
// The application's class loader (a global reference).
jobject classLoader();
// A class of the application by dotted name, as a local reference; fails the test when missing.
jclass findClass(const char* dottedName);

// Static calls on an application class, for test controls; a Java exception fails the test.
std::string callStaticString(const char* dottedName, const char* method);
void callStaticVoid(const char* dottedName, const char* method, const char* signature, ...);
int callStaticInt(const char* dottedName, const char* method);

// The "takeCalls" record of a test class.
inline std::string takeCalls(const char* dottedName)
{
    return callStaticString(dottedName, "takeCalls");
}

// Live Java threads of the VM.
int javaThreadCount();
void collectGarbage();

// A local Java string.
jstring string(const char* utf8);

} // namespace jvm
