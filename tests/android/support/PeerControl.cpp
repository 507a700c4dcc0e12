/*
 * Drives the test-side Java peers through static methods of kestrune.test.Peers, with each peer
 * class named by its dotted name. The script functions set how a peer answers its next open,
 * write, construction, connection check or list request. The deliver functions push data, text or
 * errors to the native side, and drain flushes what is queued. takeCalls and livePeers read back
 * what the peers recorded. Every argument is built as a local reference in the current local
 * frame, so it is freed when that frame is popped at the end of the test.
 */
#include "PeerControl.h"

#include <gtest/gtest.h>

#include "JvmTest.h"

namespace peers {

namespace {

// The single Java class that receives every control call; the peer class to act on is passed as
// its first argument.
const char* const kPeers = "kestrune.test.Peers";

// Copies the bytes into a new Java array and returns it as a local reference. An empty string
// gives an array of length 0.
jbyteArray bytesOf(const std::string& bytes)
{
    JNIEnv* env = jvm::env();
    jbyteArray array = env->NewByteArray(static_cast<jsize>(bytes.size()));
    env->SetByteArrayRegion(array, 0, static_cast<jsize>(bytes.size()), reinterpret_cast<const jbyte*>(bytes.data()));
    return array;
}

// A static call of the controls that answers an object or an int; a Java exception fails the test.
template <class Call>
auto callPeers(const char* method, const char* signature, Call call)
{
    JNIEnv* env = jvm::env();
    jclass cls = jvm::findClass(kPeers);
    jmethodID id = env->GetStaticMethodID(cls, method, signature);
    auto result = call(env, cls, id);
    if (env->ExceptionCheck()) {
        env->ExceptionDescribe();
        env->ExceptionClear();
        ADD_FAILURE() << "Java exception in " << method;
    }
    env->DeleteLocalRef(cls);
    return result;
}

} // namespace

void reset(const char* peerClass)
{
    // The Java string is a local reference and is freed with the test's local frame.
    jvm::callStaticVoid(kPeers, "reset", "(Ljava/lang/String;)V", jvm::string(peerClass));
}

void scriptOpen(const char* peerClass, const char* answer, const std::string& error)
{
    jvm::callStaticVoid(kPeers, "scriptOpen", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V",
                        jvm::string(peerClass), jvm::string(answer), jvm::string(error.c_str()));
}

void scriptWrite(const char* peerClass, const char* answer)
{
    jvm::callStaticVoid(kPeers, "scriptWrite", "(Ljava/lang/String;Ljava/lang/String;)V", jvm::string(peerClass),
                        jvm::string(answer));
}

void scriptConstructor(const char* peerClass, bool throwIt)
{
    jvm::callStaticVoid(kPeers, "scriptConstructor", "(Ljava/lang/String;Z)V", jvm::string(peerClass),
                        static_cast<jboolean>(throwIt));
}

void scriptConnected(const char* peerClass, bool connected)
{
    jvm::callStaticVoid(kPeers, "scriptConnected", "(Ljava/lang/String;Z)V", jvm::string(peerClass),
                        static_cast<jboolean>(connected));
}

void scriptList(const char* peerClass, const std::string& list, const std::string& info)
{
    jvm::callStaticVoid(kPeers, "scriptList", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V",
                        jvm::string(peerClass), jvm::string(list.c_str()), jvm::string(info.c_str()));
}

std::string takeCalls(const char* peerClass)
{
    return callPeers("takeCalls", "(Ljava/lang/String;)Ljava/lang/String;", [&](JNIEnv* env, jclass cls, jmethodID id) {
        std::string result;
        jstring text = static_cast<jstring>(env->CallStaticObjectMethod(cls, id, jvm::string(peerClass)));
        // A null result, or a pending exception that callPeers will report next, yields an empty
        // string.
        if (text && !env->ExceptionCheck()) {
            const char* chars = env->GetStringUTFChars(text, nullptr);
            result = chars;
            env->ReleaseStringUTFChars(text, chars);
            env->DeleteLocalRef(text);
        }
        return result;
    });
}

int livePeers(const char* peerClass)
{
    return callPeers("livePeers", "(Ljava/lang/String;)I", [&](JNIEnv* env, jclass cls, jmethodID id) {
        return static_cast<int>(env->CallStaticIntMethod(cls, id, jvm::string(peerClass)));
    });
}

void deliver(const char* peerClass, const std::string& bytes)
{
    // The byte array is copied before the call, so the peer receives its own copy of the bytes.
    jvm::callStaticVoid(kPeers, "deliver", "(Ljava/lang/String;[B)V", jvm::string(peerClass), bytesOf(bytes));
}

void deliverText(const char* peerClass, const std::string& utf8)
{
    jvm::callStaticVoid(kPeers, "deliverText", "(Ljava/lang/String;Ljava/lang/String;)V", jvm::string(peerClass),
                        jvm::string(utf8.c_str()));
}

void deliverError(const char* peerClass, int code, const std::string& message)
{
    jvm::callStaticVoid(kPeers, "deliverError", "(Ljava/lang/String;ILjava/lang/String;)V", jvm::string(peerClass),
                        static_cast<jint>(code), jvm::string(message.c_str()));
}

void drain(const char* peerClass)
{
    jvm::callStaticVoid(kPeers, "drain", "(Ljava/lang/String;)V", jvm::string(peerClass));
}

void deliverLate(const char* peerClass, const std::string& bytes)
{
    // Same arguments as deliver, but sent to the control's deliverLate method; releaseLate is its
    // counterpart.
    jvm::callStaticVoid(kPeers, "deliverLate", "(Ljava/lang/String;[B)V", jvm::string(peerClass), bytesOf(bytes));
}

void releaseLate(const char* peerClass)
{
    jvm::callStaticVoid(kPeers, "releaseLate", "(Ljava/lang/String;)V", jvm::string(peerClass));
}

long long handleIn(const std::string& calls)
{
    const std::string mark = "new activity ";
    // Takes the last "new activity " in the record, so the handle of the most recently created
    // peer is returned.
    const std::size_t at = calls.rfind(mark);
    // The number is parsed until the first character that is not part of it: for "new activity
    // 42\nopen ..." the result is 42. A record without the mark gives 0.
    return at == std::string::npos ? 0 : std::stoll(calls.substr(at + mark.size()));
}

} // namespace peers
