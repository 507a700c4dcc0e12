// Handles for static and instance calls of Java methods. They hold only keys into the helper's
// tables and look the references up at each call.
#include "pjnihelper_p.h"

#include <cstdarg>

class PJNIClassPrivate
{
public:
    PString className;
    // Copies of a handle and several threads may share it.
    mutable std::mutex errorMutex;
    PError lastError;
};

class PJNIClassObjectPrivate
{
public:
    unsigned int id = 0;
    PJNIClass cls;
    mutable std::mutex errorMutex;
    PError lastError;
};

namespace {

PError callError(int code, const char* message, const char* method, int line)
{
    return PError(code, PString(message), PString(kJniModule), PString(method), line);
}

jmethodID lookupMethod(bool isStatic, JNIEnv* env, jclass cls, const PString& name, const char* signature)
{
    const std::string utf8 = name.toStdString();
    jmethodID method = isStatic ? env->GetStaticMethodID(cls, utf8.c_str(), signature)
                                : env->GetMethodID(cls, utf8.c_str(), signature);
    if (!method)
        clearPendingException(env);
    return method;
}

// A Java exception thrown by the called method is cleared and does not fail the call.
void throwPending()
{
    const PError pending = PJNIHelper::getPendingErrors();
    if (pending.code() != 0)
        throw pending;
}

// Returned objects are converted and their local reference deleted: on a native thread nothing
// else would release them.
PString takeString(JNIEnv* env, jobject value)
{
    jstring text = static_cast<jstring>(value);
    PString result(jstr2str<char16_t>(env, text));
    if (text)
        env->DeleteLocalRef(text);
    return result;
}

PByteArray takeBytes(JNIEnv* env, jobject value)
{
    jbyteArray bytes = static_cast<jbyteArray>(value);
    if (!bytes)
        return PByteArray();
    const PByteArray result = PJNIHelper::jbyteArray2byteArray(bytes);
    env->DeleteLocalRef(bytes);
    return result;
}

// The steps every typed call shares, under the lock of the bridge. Static calls need the
// environment before the validity test, instance calls after it. Call makes the Java call on
// the object (the class for a static call), checks for a pending exception and converts.
template <bool Static, class Handle, class Result, class Call>
Result typedCall(Handle& handle, const char* operation, const PString& name, const char* signature,
                 Result failure, Call call)
{
    handle.clearLastError();
    PError error;
    Result result = failure;
    PJNIHelper::exclusiveCallBegin();
    try {
        JNIEnv* env = nullptr;
        if (Static && !(env = getJniEnv()))
            throw callError(2, "JNI unaccessible", operation, __LINE__);
        if (!handle.isValid())
            throw callError(2, "Invalid class object to call", operation, __LINE__);
        if (!Static && !(env = getJniEnv()))
            throw callError(2, "JNI unaccessible", operation, __LINE__);
        jclass cls = handle.getJClass();
        jobject target = cls;
        if constexpr (!Static)
            target = handle.getJObject();
        // The tables may have lost the entry since the validity test.
        if (!cls || !target)
            throw callError(2, "Invalid class object to call", operation, __LINE__);
        jmethodID method = lookupMethod(Static, env, cls, name, signature);
        if (!method)
            throw PError(2, PString("method ") + PString(signature) + PString(" not fount"), PString(kJniModule),
                         PString(operation), __LINE__);
        result = call(env, target, method);
    } catch (...) {
        error = jniCaughtError(operation, __LINE__, "Unexpected");
        result = failure;
    }
    PJNIHelper::exclusiveCallEnd();
    if (error.code() != 0)
        handle.setLastError(error);
    return result;
}

} // namespace

// ---- PJNIClass

PJNIClass::PJNIClass() : d(std::make_shared<PJNIClassPrivate>()) {}

PJNIClass::PJNIClass(const PString& className) : d(std::make_shared<PJNIClassPrivate>())
{
    d->className = className;
}

PJNIClass::~PJNIClass() = default;

PString PJNIClass::className() const
{
    return d->className;
}

jclass PJNIClass::getJClass() const
{
    return jniHelper().cachedClass(d->className);
}

bool PJNIClass::isValid() const
{
    return getJClass() != nullptr;
}

bool PJNIClass::hasMethod(const PString& name, const char* signature)
{
    bool found = false;
    PJNIHelper::exclusiveCallBegin();
    try {
        JNIEnv* env = getJniEnv();
        jclass cls = env ? getJClass() : nullptr;
        found = cls && lookupMethod(true, env, cls, name, signature);
    } catch (...) {
        found = false;
    }
    PJNIHelper::exclusiveCallEnd();
    return found;
}

void PJNIClass::callStaticVoidMethod(const PString& name, const char* signature, ...)
{
    va_list args;
    va_start(args, signature);
    const auto call = [&args](JNIEnv* env, jobject cls, jmethodID method) {
        env->CallStaticVoidMethodV(static_cast<jclass>(cls), method, args);
        throwPending();
        return 0;
    };
    typedCall<true>(*this, "callStaticVoidMethod", name, signature, 0, call);
    va_end(args);
}

bool PJNIClass::callStaticBooleanMethod(const PString& name, const char* signature, ...)
{
    va_list args;
    va_start(args, signature);
    const auto call = [&args](JNIEnv* env, jobject cls, jmethodID method) {
        const jboolean value = env->CallStaticBooleanMethodV(static_cast<jclass>(cls), method, args);
        throwPending();
        return value != JNI_FALSE;
    };
    const bool result = typedCall<true>(*this, "callStaticBooleanMethod", name, signature, false, call);
    va_end(args);
    return result;
}

int PJNIClass::callStaticIntMethod(const PString& name, const char* signature, ...)
{
    va_list args;
    va_start(args, signature);
    const auto call = [&args](JNIEnv* env, jobject cls, jmethodID method) {
        const jint value = env->CallStaticIntMethodV(static_cast<jclass>(cls), method, args);
        throwPending();
        return static_cast<int>(value);
    };
    const int result = typedCall<true>(*this, "callStaticIntMethod", name, signature, 0, call);
    va_end(args);
    return result;
}

PString PJNIClass::callStaticStringMethod(const PString& name, const char* signature, ...)
{
    va_list args;
    va_start(args, signature);
    const auto call = [&args](JNIEnv* env, jobject cls, jmethodID method) {
        jobject value = env->CallStaticObjectMethodV(static_cast<jclass>(cls), method, args);
        throwPending();
        return takeString(env, value);
    };
    const PString result = typedCall<true>(*this, "callStaticStringMethod", name, signature, PString(), call);
    va_end(args);
    return result;
}

PByteArray PJNIClass::callStaticByteArrayMethod(const PString& name, const char* signature, ...)
{
    va_list args;
    va_start(args, signature);
    const auto call = [&args](JNIEnv* env, jobject cls, jmethodID method) {
        jobject value = env->CallStaticObjectMethodV(static_cast<jclass>(cls), method, args);
        throwPending();
        return takeBytes(env, value);
    };
    const PByteArray result = typedCall<true>(*this, "callStaticByteArrayMethod", name, signature, PByteArray(), call);
    va_end(args);
    return result;
}

PJNIClassObject* PJNIClass::createObject(const char*, ...)
{
    setLastError(callError(2, "Not Implemented", "createObject", __LINE__));
    return nullptr;
}

PError PJNIClass::lastError() const
{
    std::lock_guard<std::mutex> lock(d->errorMutex);
    return d->lastError;
}

void PJNIClass::setLastError(const PError& error)
{
    std::lock_guard<std::mutex> lock(d->errorMutex);
    d->lastError = error;
}

void PJNIClass::clearLastError()
{
    setLastError(PError());
}

// ---- PJNIClassObject

PJNIClassObject::PJNIClassObject() : d(new PJNIClassObjectPrivate) {}

PJNIClassObject::PJNIClassObject(unsigned int id) : d(new PJNIClassObjectPrivate)
{
    d->id = id;
    PString className;
    if (jniHelper().registeredClassName(id, className))
        d->cls = PJNIHelper::getClass(className);
}

PJNIClassObject::~PJNIClassObject()
{
    delete d;
}

unsigned int PJNIClassObject::getId() const
{
    return d->id;
}

jclass PJNIClassObject::getJClass() const
{
    return d->cls.getJClass();
}

jobject PJNIClassObject::getJObject() const
{
    return jniHelper().registeredObject(d->id);
}

bool PJNIClassObject::isValid() const
{
    return isValidForStaticCall() && getJObject() != nullptr;
}

bool PJNIClassObject::isValidForStaticCall() const
{
    return d->cls.isValid();
}

void PJNIClassObject::callVoidMethod(const PString& name, const char* signature, ...)
{
    va_list args;
    va_start(args, signature);
    const auto call = [&args](JNIEnv* env, jobject object, jmethodID method) {
        env->CallVoidMethodV(object, method, args);
        throwPending();
        return 0;
    };
    typedCall<false>(*this, "callVoidMethod", name, signature, 0, call);
    va_end(args);
}

bool PJNIClassObject::callBooleanMethod(const PString& name, const char* signature, ...)
{
    va_list args;
    va_start(args, signature);
    const auto call = [&args](JNIEnv* env, jobject object, jmethodID method) {
        const jboolean value = env->CallBooleanMethodV(object, method, args);
        throwPending();
        return value != JNI_FALSE;
    };
    const bool result = typedCall<false>(*this, "callBooleanMethod", name, signature, false, call);
    va_end(args);
    return result;
}

int PJNIClassObject::callIntMethod(const PString& name, const char* signature, ...)
{
    va_list args;
    va_start(args, signature);
    const auto call = [&args](JNIEnv* env, jobject object, jmethodID method) {
        const jint value = env->CallIntMethodV(object, method, args);
        throwPending();
        return static_cast<int>(value);
    };
    const int result = typedCall<false>(*this, "callIntMethod", name, signature, 0, call);
    va_end(args);
    return result;
}

PString PJNIClassObject::callStringMethod(const PString& name, const char* signature, ...)
{
    va_list args;
    va_start(args, signature);
    const auto call = [&args](JNIEnv* env, jobject object, jmethodID method) {
        jobject value = env->CallObjectMethodV(object, method, args);
        throwPending();
        return takeString(env, value);
    };
    const PString result = typedCall<false>(*this, "callStringMethod", name, signature, PString(), call);
    va_end(args);
    return result;
}

PByteArray PJNIClassObject::callByteArrayMethod(const PString& name, const char* signature, ...)
{
    va_list args;
    va_start(args, signature);
    const auto call = [&args](JNIEnv* env, jobject object, jmethodID method) {
        jobject value = env->CallObjectMethodV(object, method, args);
        throwPending();
        return takeBytes(env, value);
    };
    const PByteArray result = typedCall<false>(*this, "callByteArrayMethod", name, signature, PByteArray(), call);
    va_end(args);
    return result;
}

bool PJNIClassObject::callBooleanMethod(const PString&, const std::vector<PVariant>&, const PString&)
{
    setLastError(callError(1, "Not Implemented", "callBooleanMethod", __LINE__));
    return false;
}

int PJNIClassObject::callIntMethod(const PString&, const std::vector<PVariant>&, const PString&)
{
    setLastError(callError(1, "Not Implemented", "callIntMethod", __LINE__));
    return 0;
}

PString PJNIClassObject::callStringMethod(const PString&, const std::vector<PVariant>&, const PString&)
{
    setLastError(callError(1, "Not Implemented", "callStringMethod", __LINE__));
    return PString();
}

PByteArray PJNIClassObject::callByteArrayMethod(const PString&, const std::vector<PVariant>&, const PString&)
{
    setLastError(callError(1, "Not Implemented", "callByteArrayMethod", __LINE__));
    return PByteArray();
}

PError PJNIClassObject::lastError() const
{
    std::lock_guard<std::mutex> lock(d->errorMutex);
    return d->lastError;
}

void PJNIClassObject::setLastError(const PError& error)
{
    std::lock_guard<std::mutex> lock(d->errorMutex);
    d->lastError = error;
}

void PJNIClassObject::clearLastError()
{
    setLastError(PError());
}
