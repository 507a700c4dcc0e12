#pragma once
// The bridge to the Java side of the hosting application. Every call into Java goes through
// here; nothing of it throws to its caller: failures are the last error of the helper or of the
// handle that made the call.

#include <jni.h>

#include <memory>
#include <string>
#include <vector>

#include "PByteArray.h"
#include "PError.h"
#include "PString.h"
#include "PVariant.h"
#include "ptrace.h"

class IAddInDefBaseEx;
class PJNIClassObject;
class PJNIClassPrivate;
class PJNIClassObjectPrivate;

// The calling thread's environment, attaching the thread to the VM when needed; null when there
// is no VM or the attach fails. The only place that attaches.
JNIEnv* getJniEnv();

// Deletes a local reference of the calling thread; nothing for null.
void deleteLocalRef(jobject reference);

// A Java class, by the name the helper's class cache keeps it under; calls its static methods.
// Copies share the last error.
class PJNIClass
{
public:
    PJNIClass();
    explicit PJNIClass(const PString& className);
    ~PJNIClass();

    PString className() const;
    // The cached global reference, owned by PJNIHelper; null when the name is not cached.
    jclass getJClass() const;
    bool isValid() const;
    // Whether a static method of that name and descriptor exists; the last error stays.
    bool hasMethod(const PString& name, const char* signature);

    // The arguments after the descriptor are its parameters in JNI C types, passed on unread.
    void callStaticVoidMethod(const PString& name, const char* signature, ...);
    bool callStaticBooleanMethod(const PString& name, const char* signature, ...);
    int callStaticIntMethod(const PString& name, const char* signature, ...);
    PString callStaticStringMethod(const PString& name, const char* signature, ...);
    PByteArray callStaticByteArrayMethod(const PString& name, const char* signature, ...);

    // Not provided: records code 2 "Not Implemented" and answers null.
    PJNIClassObject* createObject(const char* signature, ...);

    PError lastError() const;
    void setLastError(const PError& error);
    void clearLastError();

private:
    std::shared_ptr<PJNIClassPrivate> d;
};

// A Java object made by PJNIHelper::createClassObj, by its registry id; calls its methods.
class PJNIClassObject
{
public:
    PJNIClassObject();
    explicit PJNIClassObject(unsigned int id);
    ~PJNIClassObject();
    PJNIClassObject(const PJNIClassObject&) = delete;
    PJNIClassObject& operator=(const PJNIClassObject&) = delete;

    unsigned int getId() const;
    jclass getJClass() const;
    jobject getJObject() const;
    bool isValid() const;
    bool isValidForStaticCall() const;

    void callVoidMethod(const PString& name, const char* signature, ...);
    bool callBooleanMethod(const PString& name, const char* signature, ...);
    int callIntMethod(const PString& name, const char* signature, ...);
    PString callStringMethod(const PString& name, const char* signature, ...);
    PByteArray callByteArrayMethod(const PString& name, const char* signature, ...);

    // Not provided: record code 1 "Not Implemented" and answer the failure value.
    bool callBooleanMethod(const PString& name, const std::vector<PVariant>& args, const PString& signature);
    int callIntMethod(const PString& name, const std::vector<PVariant>& args, const PString& signature);
    PString callStringMethod(const PString& name, const std::vector<PVariant>& args, const PString& signature);
    PByteArray callByteArrayMethod(const PString& name, const std::vector<PVariant>& args, const PString& signature);

    PError lastError() const;
    void setLastError(const PError& error);
    void clearLastError();

private:
    PJNIClassObjectPrivate* d;
};

// The bridge's process-wide state: the platform's Android host, the class cache, the objects
// made for native code, a lock and a last error.
class PJNIHelper
{
public:
    PJNIHelper() = delete;

    static bool connect(IAddInDefBaseEx* connection);
    static bool isConnected();
    // Drops every cached class and registered object and forgets the host.
    static bool disconnect();
    static jobject getActivity();

    // The lock of the bridge: its owner passes without waiting, and there is no nesting count,
    // so the first end releases it.
    static void exclusiveCallBegin();
    static void exclusiveCallEnd();

    static PError getLastError();
    static void setLastError(const PError& error);
    static void clearLastError();

    // A class by dotted name, found through the host once and cached; invalid on failure.
    static PJNIClass getClass(const PString& className);
    static PJNIClass getClassEx(const PString& className);
    // A new object of the class through the constructor of that descriptor; the caller owns
    // the handle and ends it with destroyClassObj. Null on failure.
    static PJNIClassObject* createClassObj(const PString& className, const char* signature, ...);
    static bool destroyClassObj(PJNIClassObject* object);

    // Library loading through the application's "com.brasq.player.PLibLoader".
    static PJNIClass getLibsLoader();
    static bool loadJavaLibrary(const PString& name);
    static void registerJavaLibraryForDelayedLoad(const PString& name);

    // Clears a pending Java exception; an error only when there is no environment.
    static PError getPendingErrors();
    static PString getJavaExeptionInfo(jthrowable exception);
    static PString getJavaExeptionInfoEx(jthrowable exception);

    // Conversions on the calling thread's environment. The references they answer are local
    // ones of the caller, who deletes them.
    static jstring str2jstr(const PString& text);
    static PString jstr2str(jstring text);
    static jbyteArray byteArray2jbyteArray(const char* data, unsigned int count);
    static jbyteArray byteArray2jbyteArray(const PByteArray& bytes);
    static PByteArray jbyteArray2byteArray(jbyteArray bytes);
};

// Conversions on a given environment.
template <class Char>
std::basic_string<Char> jstr2str(JNIEnv* env, jstring text);
template <>
std::u16string jstr2str<char16_t>(JNIEnv* env, jstring text);

jbyteArray byteArray2jbyteArray(JNIEnv* env, const char* data, unsigned int count);
jbyteArray str2jbyteArray(JNIEnv* env, std::string bytes);
// Hands out a copy made with new[] (the caller deletes it with delete[]) and its length.
bool jbyteArray2ByteArray(JNIEnv* env, jbyteArray bytes, char** data, unsigned int* count);
PByteArray jbyteArray2ByteArray(JNIEnv* env, jbyteArray bytes);
std::string jbyteArray2str(JNIEnv* env, jbyteArray bytes);

// Appends the exception's line, its stack frames and those of its causes to the text.
void append_exception_trace_messages(JNIEnv& env, std::string& text, jthrowable exception,
                                     jmethodID getCause, jmethodID getStackTrace,
                                     jmethodID throwableToString, jmethodID frameToString);
