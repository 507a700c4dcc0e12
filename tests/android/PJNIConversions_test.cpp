// Values between native code and Java, and Java exceptions turned into text.
#include <gtest/gtest.h>

#include "BridgeFixture.h"

namespace {

// Checks the conversions of text and byte arrays between native code and Java, and the text read
// out of Java exceptions. Each round trip writes through one helper and reads back through both
// the PJNIHelper member and the free function, so the two families must agree code unit for code
// unit and byte for byte. A null input yields an empty result rather than a failure. Exceptions
// come from static methods of the probe class; only the message reader runs in the connected
// fixture.
std::u16string javaText(jstring text)
{
    // Reads through the free template with the current thread's environment, a second reader
    // beside PJNIHelper::jstr2str that both results must match.
    return jstr2str<char16_t>(jvm::env(), text);
}

// The exception a static method of the probe answers (a local reference).
jthrowable probeThrowable(const char* method)
{
    JNIEnv* env = jvm::env();
    jclass probe = jvm::findClass(kProbe);
    jmethodID id = env->GetStaticMethodID(probe, method, "()Ljava/lang/Throwable;");
    jthrowable result = static_cast<jthrowable>(env->CallStaticObjectMethod(probe, id));
    // A Java exception thrown by the probe call would leave the result meaningless, so it is
    // flagged here rather than in each test.
    EXPECT_FALSE(env->ExceptionCheck());
    return result;
}

} // namespace

TEST(PJNIConversions, TextCrossesUnchanged)
{
    const std::u16string cases[] = {
        u"",
        u"abc",
        u"Штрихкод",
        // A surrogate pair and a lone surrogate: code units pass as they are.
        u"\U0001F600x",
        std::u16string(1, char16_t(0xD800)) + u"z",
    };
    for (const std::u16string& text : cases) {
        jstring java = PJNIHelper::str2jstr(PString(text));
        ASSERT_NE(nullptr, java) << "an empty text is an empty Java string, not null";
        // Length counts UTF-16 code units, not characters: the emoji case is two units plus one
        // for x, so three, showing that nothing is recoded.
        EXPECT_EQ(static_cast<jsize>(text.size()), jvm::env()->GetStringLength(java));
        EXPECT_EQ(text, PJNIHelper::jstr2str(java).toInternalString());
        EXPECT_EQ(text, javaText(java));
        jvm::env()->DeleteLocalRef(java);
    }
    // A null jstring reads as empty text; the template accepts a null environment as long as the
    // string is null too.
    EXPECT_TRUE(PJNIHelper::jstr2str(nullptr).size() == 0);
    EXPECT_TRUE(jstr2str<char16_t>(nullptr, nullptr).empty());
}

TEST(PJNIConversions, BytesCrossUnchanged)
{
    JNIEnv* env = jvm::env();
    // The middle case holds a zero byte and bytes above 0x7f, which a conversion through a C
    // string would cut at the zero.
    const std::string cases[] = {std::string(), std::string("\x00\x7f\x80\xff", 4), std::string(1000, 'q')};
    for (const std::string& bytes : cases) {
        jbyteArray member = PJNIHelper::byteArray2jbyteArray(PByteArray(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
        jbyteArray free = byteArray2jbyteArray(env, bytes.data(), static_cast<unsigned int>(bytes.size()));
        jbyteArray fromString = str2jbyteArray(env, bytes);
        // Each of the three writers is read back by all three readers, so every pairing of writer
        // and reader is covered.
        for (jbyteArray array : {member, free, fromString}) {
            ASSERT_NE(nullptr, array) << "zero bytes are an empty Java array, not null";
            EXPECT_EQ(static_cast<jsize>(bytes.size()), env->GetArrayLength(array));
            const PByteArray back = PJNIHelper::jbyteArray2byteArray(array);
            EXPECT_EQ(bytes, std::string(reinterpret_cast<const char*>(back.constData()), back.size()));
            const PByteArray freeBack = jbyteArray2ByteArray(env, array);
            EXPECT_EQ(bytes, std::string(reinterpret_cast<const char*>(freeBack.constData()), freeBack.size()));
            EXPECT_EQ(bytes, jbyteArray2str(env, array));
            env->DeleteLocalRef(array);
        }
    }
}

TEST(PJNIConversions, MissingArraysAndOutputsGiveNothing)
{
    JNIEnv* env = jvm::env();
    EXPECT_EQ(0u, PJNIHelper::jbyteArray2byteArray(nullptr).size());
    EXPECT_EQ(0u, jbyteArray2ByteArray(env, nullptr).size());
    EXPECT_EQ("", jbyteArray2str(env, nullptr));
    jbyteArray array = str2jbyteArray(env, "ab");
    char* data = nullptr;
    unsigned int count = 0;
    // Missing any one of the environment, the output pointer or the count makes the call answer
    // false.
    EXPECT_FALSE(jbyteArray2ByteArray(nullptr, array, &data, &count));
    EXPECT_FALSE(jbyteArray2ByteArray(env, array, nullptr, &count));
    EXPECT_FALSE(jbyteArray2ByteArray(env, array, &data, nullptr));
    ASSERT_TRUE(jbyteArray2ByteArray(env, array, &data, &count));
    EXPECT_EQ("ab", std::string(data, count));
    // On success the data is a new[] allocation that the caller owns.
    delete[] data;
    env->DeleteLocalRef(array);
}

TEST(PJNIConversions, PendingExceptionIsClearedAndNotReported)
{
    JNIEnv* env = jvm::env();
    jclass error = env->FindClass("java/lang/IllegalStateException");
    env->ThrowNew(error, "pending");
    // getPendingErrors clears the pending exception but answers code 0, so an exception thrown
    // earlier is not reported as an error.
    const PError result = PJNIHelper::getPendingErrors();
    EXPECT_EQ(0, result.code());
    EXPECT_FALSE(env->ExceptionCheck());
}

TEST_F(ConnectedBridge, ExceptionMessageIsRead)
{
    jthrowable exception = probeThrowable("chained");
    EXPECT_EQ(PString("outer"), PJNIHelper::getJavaExeptionInfo(exception));
    EXPECT_TRUE(PJNIHelper::getJavaExeptionInfo(nullptr).size() == 0);
    // The temporary object is gone from the registry again: disconnect finds nothing of it.
}

TEST_F(ConnectedBridge, ExceptionWithoutMessageGivesEmptyText)
{
    JNIEnv* env = jvm::env();
    jclass cls = env->FindClass("java/lang/RuntimeException");
    jmethodID constructor = env->GetMethodID(cls, "<init>", "()V");
    jthrowable exception = static_cast<jthrowable>(env->NewObject(cls, constructor));
    ASSERT_FALSE(env->ExceptionCheck());
    // A Throwable built without a message gives empty text, and reading it leaves no new exception
    // pending.
    EXPECT_TRUE(PJNIHelper::getJavaExeptionInfo(exception).size() == 0);
    EXPECT_FALSE(env->ExceptionCheck());
}

TEST(PJNIConversions, ExceptionDescriptionHasFramesAndCauses)
{
    jthrowable exception = probeThrowable("chained");
    // The class name and message come first, then each frame indented by four spaces, then each
    // cause on a Caused by line with its own frames, all joined by newlines with none after the
    // last.
    EXPECT_EQ("java.lang.IllegalStateException: outer\n"
              "    a.Outer.call(Outer.java:3)\n"
              "    a.Outer.main(Outer.java:9)\n"
              "Caused by: java.lang.IllegalArgumentException: inner\n"
              "    a.Inner.run(Inner.java:7)",
              PJNIHelper::getJavaExeptionInfoEx(exception).toStdString());
    EXPECT_TRUE(PJNIHelper::getJavaExeptionInfoEx(nullptr).size() == 0);
}
