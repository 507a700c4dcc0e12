#pragma once
// The JVM the Android tests and benchmarks run in (see Launcher.java), on the launcher's Java
// thread.

#include <jni.h>

#include <string>
#include <vector>

namespace jvm {

// Called first by a library's run entry: records the VM and the application's class loader (the
// runner's) and appends the run's arguments. False when the loader cannot be had.
bool start(JNIEnv* env, jclass runner, jobjectArray args, std::vector<std::string>& arguments);
// The arguments as a main function gets them (null-terminated); they point into the texts.
std::vector<char*> argv(std::vector<std::string>& arguments);
// Tests run inside a local frame of their own; one that leaves a Java exception pending fails
// the run (leftException).
void watchTests();
bool leftException();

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
