// Pending Java exceptions, exception texts and the conversions of values between native code
// and Java. Text crosses as UTF-16 code units and bytes as they are, both unchanged.
#include "pjnihelper_p.h"

#include <cstring>

PError PJNIHelper::getPendingErrors()
{
    JNIEnv* env = getJniEnv();
    if (!env)
        return PError(2, PString("JNIEnv is unaccessible"), PString(kJniModule), PString("getPendingErrors"), __LINE__);
    clearPendingException(env);
    return PError();
}

// Wraps the exception in a registered object so that the ordinary PJNIClassObject call path can
// run getMessage. The answer is empty when there is no environment, the exception is null, or the
// class cannot be resolved through the host, for example before connect.
PString PJNIHelper::getJavaExeptionInfo(jthrowable exception)
{
    JNIEnv* env = getJniEnv();
    if (!env || !exception)
        return PString();
    const PJNIClass throwable = getClass(PString("java.lang.Throwable"));
    if (!throwable.isValid())
        return PString();
    // The registry keeps global references and destroyClassObj deletes them as global ones, so the
    // caller's local reference is promoted rather than stored; the caller's own reference stays
    // untouched.
    jobject global = env->NewGlobalRef(exception);
    if (!global)
        return PString();
    PJNIClassObject* object;
    {
        PJNIBridgeLock lock;
        object = new PJNIClassObject(jniHelper().registerObject(global, throwable.className()));
    }
    const PString text = object->callStringMethod(PString("getMessage"), "()Ljava/lang/String;");
    // The text has already been copied out, so the handle and the global reference made above can
    // go.
    destroyClassObj(object);
    return text;
}

PString PJNIHelper::getJavaExeptionInfoEx(jthrowable exception)
{
    JNIEnv* env = getJniEnv();
    if (!env || !exception)
        return PString();
    // FindClass is used directly rather than through the host's class cache, so this works whether
    // or not the helper is connected.
    jclass throwable = env->FindClass("java/lang/Throwable");
    jclass frame = throwable ? env->FindClass("java/lang/StackTraceElement") : nullptr;
    // A failed FindClass leaves an exception pending, and further JNI calls are not allowed while
    // one is; this clears it.
    clearPendingException(env);
    std::string text;
    if (throwable && frame) {
        // The pending exception is cleared and dropped rather than reported, so once an
        // environment exists the answer has code 0 whether or not Java had thrown.
        jmethodID getCause = env->GetMethodID(throwable, "getCause", "()Ljava/lang/Throwable;");
        jmethodID getStackTrace = env->GetMethodID(throwable, "getStackTrace", "()[Ljava/lang/StackTraceElement;");
        jmethodID throwableToString = env->GetMethodID(throwable, "toString", "()Ljava/lang/String;");
        jmethodID frameToString = env->GetMethodID(frame, "toString", "()Ljava/lang/String;");
        // A failed GetMethodID also leaves an exception pending, which is cleared before the ids
        // are tested.
        clearPendingException(env);
        if (getCause && getStackTrace && throwableToString && frameToString)
            append_exception_trace_messages(*env, text, exception, getCause, getStackTrace, throwableToString,
                                            frameToString);
    }
    // These are this call's own local references; deleting them keeps repeated calls from filling
    // the local reference table of a long-lived attached thread.
    if (throwable)
        env->DeleteLocalRef(throwable);
    if (frame)
        env->DeleteLocalRef(frame);
    return PString(text);
}

namespace {

// Whether the last call threw; its exception is cleared so that the walk can go on or stop.
bool threw(JNIEnv& env)
{
    if (!env.ExceptionCheck())
        return false;
    env.ExceptionClear();
    return true;
}

// What a toString answers, read as UTF-8.
std::string callText(JNIEnv& env, jobject object, jmethodID toString)
{
    std::string result;
    jobject text = env.CallObjectMethod(object, toString);
    if (threw(env) || !text)
        return result;
    jstring s = static_cast<jstring>(text);
    // JNI hands out modified UTF-8, so a character outside the Basic Multilingual Plane arrives as
    // two three-byte surrogate sequences.
    if (const char* chars = env.GetStringUTFChars(s, nullptr)) {
        result = chars;
        env.ReleaseStringUTFChars(s, chars);
    }
    env.DeleteLocalRef(s);
    return result;
}


} // namespace

// For A caused by B the text becomes "A\n    frame…\nCaused by: B\n    frame…". The walk stops
// when getCause answers null or throws, or when getStackTrace throws or answers null; in that case
// it stops before any text is written for that throwable.
void append_exception_trace_messages(JNIEnv& env, std::string& text, jthrowable exception,
                                     jmethodID getCause, jmethodID getStackTrace,
                                     jmethodID throwableToString, jmethodID frameToString)
{
    jthrowable current = exception;
    while (current) {
        jobjectArray frames = static_cast<jobjectArray>(env.CallObjectMethod(current, getStackTrace));
        if (threw(env) || !frames)
            break;
        const std::string line = callText(env, current, throwableToString);
        if (text.empty())
            text = line;
        else
            text += "\nCaused by: " + line;
        // Each element is a local reference, deleted on every pass so that long traces do not pile
        // up references.
        const jsize count = env.GetArrayLength(frames);
        for (jsize i = 0; i < count; ++i) {
            jobject frame = env.GetObjectArrayElement(frames, i);
            if (!frame)
                continue;
            text += "\n    " + callText(env, frame, frameToString);
            env.DeleteLocalRef(frame);
        }
        env.DeleteLocalRef(frames);
        // The cause is fetched before current is deleted, because it is read from current.
        jthrowable cause = static_cast<jthrowable>(env.CallObjectMethod(current, getCause));
        if (threw(env))
            cause = nullptr;
        // Only causes fetched by this walk are local references of its own; the caller's exception
        // is never deleted.
        if (current != exception)
            env.DeleteLocalRef(current);
        current = cause;
    }
    // After a break, current can still hold a cause fetched here.
    if (current && current != exception)
        env.DeleteLocalRef(current);
}

void deleteLocalRef(jobject reference)
{
    // A local reference belongs to the thread that received it, so this must run on that thread.
    if (!reference)
        return;
    if (JNIEnv* env = getJniEnv())
        env->DeleteLocalRef(reference);
}

jstring PJNIHelper::str2jstr(const PString& text)
{
    JNIEnv* env = getJniEnv();
    if (!env)
        return nullptr;
    // The UTF-16 units go over as they are, so the length counts code units. For example, "é" is 1
    // unit and a character outside the Basic Multilingual Plane is 2. The named local keeps the
    // buffer alive while NewString copies it.
    const std::u16string units = text.toInternalString();
    return env->NewString(reinterpret_cast<const jchar*>(units.data()), static_cast<jsize>(units.size()));
}

PString PJNIHelper::jstr2str(jstring text)
{
    JNIEnv* env = getJniEnv();
    if (!env)
        return PString();
    // The :: prefix calls the free template rather than this static member of the same name.
    return PString(::jstr2str<char16_t>(env, text));
}

template <>
std::u16string jstr2str<char16_t>(JNIEnv* env, jstring text)
{
    std::u16string result;
    if (!env || !text)
        return result;
    // Whether the VM copied or pinned the characters, they are released afterwards. The length is
    // read separately because the buffer carries no terminator.
    const jchar* chars = env->GetStringChars(text, nullptr);
    const jsize length = env->GetStringLength(text);
    if (chars && length > 0) {
        result.reserve(static_cast<size_t>(length));
        for (jsize i = 0; i < length; ++i)
            result.push_back(static_cast<char16_t>(chars[i]));
    }
    if (chars)
        env->ReleaseStringChars(text, chars);
    return result;
}

jbyteArray byteArray2jbyteArray(JNIEnv* env, const char* data, unsigned int count)
{
    // On failure NewByteArray answers null with an OutOfMemoryError pending, and that null is
    // handed back to the caller.
    jbyteArray array = env->NewByteArray(static_cast<jsize>(count));
    if (array && count > 0)
        env->SetByteArrayRegion(array, 0, static_cast<jsize>(count), reinterpret_cast<const jbyte*>(data));
    return array;
}

jbyteArray str2jbyteArray(JNIEnv* env, std::string bytes)
{
    // Every byte is copied as it is, including zero bytes.
    return byteArray2jbyteArray(env, bytes.data(), static_cast<unsigned int>(bytes.size()));
}

jbyteArray PJNIHelper::byteArray2jbyteArray(const char* data, unsigned int count)
{
    JNIEnv* env = getJniEnv();
    return env ? ::byteArray2jbyteArray(env, data, count) : nullptr;
}

jbyteArray PJNIHelper::byteArray2jbyteArray(const PByteArray& bytes)
{
    return byteArray2jbyteArray(reinterpret_cast<const char*>(bytes.constData()),
                                static_cast<unsigned int>(bytes.size()));
}

PByteArray PJNIHelper::jbyteArray2byteArray(jbyteArray bytes)
{
    JNIEnv* env = getJniEnv();
    if (!env || !bytes)
        return PByteArray();
    // The whole array is copied in one region read; an empty array makes no copy.
    const jsize length = env->GetArrayLength(bytes);
    PByteArray result(static_cast<unsigned long>(length));
    if (length > 0)
        env->GetByteArrayRegion(bytes, 0, length, reinterpret_cast<jbyte*>(result.data()));
    return result;
}

bool jbyteArray2ByteArray(JNIEnv* env, jbyteArray bytes, char** data, unsigned int* count)
{
    // A null array would make the VM abort.
    if (!env || !bytes || !data || !count)
        return false;
    jbyte* elements = env->GetByteArrayElements(bytes, nullptr);
    if (!elements)
        return false;
    const jsize length = env->GetArrayLength(bytes);
    // Even an empty array hands out a one-byte buffer, which the caller must still delete[], with
    // a count of 0.
    char* copy = new char[length > 0 ? static_cast<size_t>(length) : 1];
    if (length > 0)
        std::memcpy(copy, elements, static_cast<size_t>(length));
    // JNI_ABORT releases the elements without writing anything back, since they were only read.
    env->ReleaseByteArrayElements(bytes, elements, JNI_ABORT);
    *data = copy;
    *count = static_cast<unsigned int>(length);
    return true;
}

PByteArray jbyteArray2ByteArray(JNIEnv* env, jbyteArray bytes)
{
    char* data = nullptr;
    unsigned int count = 0;
    if (!jbyteArray2ByteArray(env, bytes, &data, &count))
        return PByteArray();
    // The array is copied into the result before the buffer is freed.
    PByteArray result(reinterpret_cast<const unsigned char*>(data), count);
    delete[] data;
    return result;
}

std::string jbyteArray2str(JNIEnv* env, jbyteArray bytes)
{
    char* data = nullptr;
    unsigned int count = 0;
    if (!jbyteArray2ByteArray(env, bytes, &data, &count))
        return std::string();
    std::string result(data, count);
    delete[] data;
    return result;
}
