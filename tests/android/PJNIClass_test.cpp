// Static and instance calls of Java methods through the handles.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "BridgeFixture.h"

// The library's entry points, declared here so the last test can disconnect and reconnect the
// bridge directly.
extern "C" jint JNI_OnLoad(JavaVM* vm, void* reserved);
extern "C" void JNI_OnUnload(JavaVM* vm, void* reserved);

namespace {

std::string bytesOf(const PByteArray& bytes)
{
    // Copies size bytes, so zero bytes inside the array stay in the string.
    return std::string(reinterpret_cast<const char*>(bytes.constData()), bytes.size());
}

// A Java byte array holding the text's bytes (a local reference).
jbyteArray javaBytes(const std::string& text)
{
    return str2jbyteArray(jvm::env(), text);
}

} // namespace

class BridgeCalls : public ConnectedBridge
{
protected:
    void SetUp() override
    {
        ConnectedBridge::SetUp();
        // The probe instance is built through the bridge with its constructor, the activity and a
        // jlong of 3; its Java calls are recorded under kProbe.
        probe = PJNIHelper::createClassObj(PString(kProbe), kPeerConstructor, PJNIHelper::getActivity(), jlong(3));
        ASSERT_NE(nullptr, probe);
        // getClass takes the class by name from the bridge's class cache;
        // InvalidHandlesFailEveryCall shows that an uncached name gives an invalid handle.
        probeClass = PJNIHelper::getClass(PString(kProbe));
    }
    void TearDown() override
    {
        // The object is destroyed before the base fixture tears the bridge down, while the
        // environment still exists.
        PJNIHelper::destroyClassObj(probe);
        ConnectedBridge::TearDown();
    }

    PJNIClassObject* probe = nullptr;
    PJNIClass probeClass;
};

TEST_F(BridgeCalls, InstanceCallsAnswerWhatJavaAnswers)
{
    probe->callVoidMethod(PString("touch"), "(I)V", jint(5));
    EXPECT_EQ("touch 5", jvm::takeCalls(kProbe));
    // Booleans are passed as jint to the variadic call.
    EXPECT_TRUE(probe->callBooleanMethod(PString("negate"), "(Z)Z", jint(JNI_FALSE)));
    EXPECT_FALSE(probe->callBooleanMethod(PString("negate"), "(Z)Z", jint(JNI_TRUE)));
    // Each argument is cast to the JNI type the descriptor names: int, long and double here.
    EXPECT_EQ(13, probe->callIntMethod(PString("add"), "(IJD)I", jint(1), jlong(2), 10.5));
    // A character outside the basic plane checks that the string round trip keeps surrogate pairs.
    jstring text = PJNIHelper::str2jstr(PString(u"Штрих\U0001F600"));
    EXPECT_EQ(PString(u"Штрих\U0001F600"), probe->callStringMethod(PString("echo"), "(Ljava/lang/String;)Ljava/lang/String;", text));
    // The zero byte at the start checks that arrays are copied by length, not up to a terminator.
    jbyteArray bytes = javaBytes(std::string("\x00\x01\xff", 3));
    EXPECT_EQ(std::string("\xff\x01\x00", 3), bytesOf(probe->callByteArrayMethod(PString("reversed"), "([B)[B", bytes)));
    EXPECT_EQ(0, probe->lastError().code());
}

TEST_F(BridgeCalls, StaticCallsAnswerWhatJavaAnswers)
{
    probeClass.callStaticVoidMethod(PString("staticTouch"), "(I)V", jint(6));
    EXPECT_EQ("staticTouch 6", jvm::takeCalls(kProbe));
    EXPECT_TRUE(probeClass.callStaticBooleanMethod(PString("staticNegate"), "(Z)Z", jint(JNI_FALSE)));
    EXPECT_EQ(7, probeClass.callStaticIntMethod(PString("staticAdd"), "(II)I", jint(3), jint(4)));
    jstring text = PJNIHelper::str2jstr(PString("abc"));
    EXPECT_EQ(PString("abc"), probeClass.callStaticStringMethod(PString("staticEcho"), "(Ljava/lang/String;)Ljava/lang/String;", text));
    jbyteArray bytes = javaBytes("12");
    EXPECT_EQ("21", bytesOf(probeClass.callStaticByteArrayMethod(PString("staticReversed"), "([B)[B", bytes)));
    EXPECT_EQ(0, probeClass.lastError().code());
}

TEST_F(BridgeCalls, NullAndThrowingAnswersAreEmptyWithoutError)
{
    // Each case answers true when its call gave the empty value of its type: empty text or bytes,
    // false, or 0.
    struct Case {
        const char* name;
        std::function<bool()> emptyAnswer;
    };
    PJNIClassObject& p = *probe;
    PJNIClass& c = probeClass;
    const Case cases[] = {
        {"null string", [&] { return p.callStringMethod(PString("nullString"), "()Ljava/lang/String;").size() == 0; }},
        {"null bytes", [&] { return p.callByteArrayMethod(PString("nullBytes"), "()[B").size() == 0; }},
        {"throwing boolean", [&] { return !p.callBooleanMethod(PString("failBoolean"), "()Z"); }},
        {"throwing int", [&] { return p.callIntMethod(PString("failInt"), "()I") == 0; }},
        {"throwing string", [&] { return p.callStringMethod(PString("failString"), "()Ljava/lang/String;").size() == 0; }},
        {"static null string", [&] { return c.callStaticStringMethod(PString("staticNullString"), "()Ljava/lang/String;").size() == 0; }},
        {"static throwing bytes", [&] { return c.callStaticByteArrayMethod(PString("staticFailBytes"), "()[B").size() == 0; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A null or thrown answer sets no error on either handle and leaves no pending Java
        // exception.
        EXPECT_TRUE(k.emptyAnswer());
        EXPECT_EQ(0, probe->lastError().code());
        EXPECT_EQ(0, probeClass.lastError().code());
        EXPECT_FALSE(jvm::env()->ExceptionCheck());
    }
}

TEST_F(BridgeCalls, WrongNameOrDescriptorNamesTheDescriptor)
{
    // Each case pairs a failing call with the handle that records its error and the message that
    // names the descriptor.
    struct Case {
        const char* operation;
        std::function<void()> call;
        std::function<PError()> error;
        const char* message;
    };
    PJNIClassObject& p = *probe;
    PJNIClass& c = probeClass;
    jbyteArray bytes = javaBytes("x");
    // Besides a wrong descriptor and a missing name, staticTouch through the instance and add
    // through the class fail in the same way, so instance and static lookups do not see each
    // other's methods.
    const Case cases[] = {
        {"callBooleanMethod", [&] { EXPECT_FALSE(p.callBooleanMethod(PString("negate"), "([B)Z", bytes)); },
         [&] { return p.lastError(); }, "method ([B)Z not fount"},
        {"callIntMethod", [&] { EXPECT_EQ(0, p.callIntMethod(PString("missing"), "()I")); },
         [&] { return p.lastError(); }, "method ()I not fount"},
        {"callVoidMethod", [&] { p.callVoidMethod(PString("staticTouch"), "(I)V", jint(1)); },
         [&] { return p.lastError(); }, "method (I)V not fount"},
        {"callStaticIntMethod", [&] { EXPECT_EQ(0, c.callStaticIntMethod(PString("add"), "(IJD)I", 1, jlong(1), 1.0)); },
         [&] { return c.lastError(); }, "method (IJD)I not fount"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.operation);
        k.call();
        const PError error = k.error();
        // Code 2, the operation's name and the module path identify where the lookup failed.
        EXPECT_EQ(2, error.code());
        EXPECT_EQ(k.message, error.message().toStdString());
        EXPECT_EQ(k.operation, error.method().toStdString());
        EXPECT_EQ("player/Android/pjnihelper", error.module().toStdString());
        // The failed lookup's NoSuchMethodError does not reach the next call.
        EXPECT_FALSE(jvm::env()->ExceptionCheck());
    }
    // A call that works clears the earlier error.
    EXPECT_EQ(3, probe->callIntMethod(PString("add"), "(IJD)I", jint(1), jlong(1), 1.0));
    // The successful call reset the error left by the last failing case to 0.
    EXPECT_EQ(0, probe->lastError().code());
}

TEST_F(BridgeCalls, InvalidHandlesFailEveryCall)
{
    // A default-constructed object has no class or object; each call returns the empty value and
    // records an invalid-object error.
    PJNIClassObject empty;
    EXPECT_FALSE(empty.isValid());
    EXPECT_EQ(nullptr, empty.getJClass());
    EXPECT_EQ(nullptr, empty.getJObject());
    EXPECT_EQ(0, empty.callIntMethod(PString("add"), "(IJD)I", jint(1), jlong(1), 1.0));
    EXPECT_EQ("2 Invalid class object to call", describe(empty.lastError()));
    EXPECT_TRUE(empty.callStringMethod(PString("made"), "()Ljava/lang/String;").size() == 0);
    // The method field names the call that failed, here callStringMethod.
    EXPECT_EQ("callStringMethod", empty.lastError().method().toStdString());

    // A name missing from the class cache gives an invalid handle.
    PJNIClass unknown(PString("com.brasq.NotCached"));
    EXPECT_FALSE(unknown.isValid());
    EXPECT_EQ(nullptr, unknown.getJClass());
    EXPECT_FALSE(unknown.callStaticBooleanMethod(PString("staticNegate"), "(Z)Z", jint(0)));
    EXPECT_EQ("2 Invalid class object to call", describe(unknown.lastError()));
}

TEST_F(BridgeCalls, HasMethodFindsStaticMethodsOnlyAndKeepsTheLastError)
{
    // The preset error shows that hasMethod records nothing, whether it finds the method or not.
    probeClass.setLastError(PError(4, PString("kept")));
    EXPECT_TRUE(probeClass.hasMethod(PString("staticAdd"), "(II)I"));
    EXPECT_FALSE(probeClass.hasMethod(PString("staticAdd"), "(I)I"));
    EXPECT_FALSE(probeClass.hasMethod(PString("add"), "(IJD)I"));
    EXPECT_FALSE(PJNIClass(PString("com.brasq.NotCached")).hasMethod(PString("staticAdd"), "(II)I"));
    EXPECT_EQ("4 kept", describe(probeClass.lastError()));
    EXPECT_FALSE(jvm::env()->ExceptionCheck());
}

TEST_F(BridgeCalls, FormsThatAreNotProvidedAlwaysFail)
{
    // These cases use the overloads that take a PVariant list and a signature string. Each answers
    // its empty value with Not Implemented: code 1 for the method calls and 2 for createObject.
    const std::vector<PVariant> args{PVariant(1)};
    const PString signature("(I)I");
    struct Case {
        const char* name;
        std::function<bool()> failed;
        std::function<PError()> error;
        int code;
    };
    PJNIClassObject& p = *probe;
    const Case cases[] = {
        {"callBooleanMethod", [&] { return !p.callBooleanMethod(PString("negate"), args, signature); },
         [&] { return p.lastError(); }, 1},
        {"callIntMethod", [&] { return p.callIntMethod(PString("add"), args, signature) == 0; },
         [&] { return p.lastError(); }, 1},
        {"callStringMethod", [&] { return p.callStringMethod(PString("echo"), args, signature).size() == 0; },
         [&] { return p.lastError(); }, 1},
        {"callByteArrayMethod", [&] { return p.callByteArrayMethod(PString("reversed"), args, signature).size() == 0; },
         [&] { return p.lastError(); }, 1},
        {"createObject", [&] { return probeClass.createObject("()V") == nullptr; },
         [&] { return probeClass.lastError(); }, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Presetting error 7 shows that each failing call replaces the earlier error.
        probe->setLastError(PError(7, PString("earlier")));
        probeClass.setLastError(PError(7, PString("earlier")));
        EXPECT_TRUE(k.failed());
        const PError error = k.error();
        EXPECT_EQ(std::to_string(k.code) + " Not Implemented", describe(error));
        EXPECT_EQ(k.name, error.method().toStdString());
    }
}

TEST_F(BridgeCalls, CopiesOfAClassHandleShareTheLastError)
{
    PJNIClass copy = probeClass;
    // The copy's failure shows up on the original, so the two handles share one error record.
    copy.callStaticIntMethod(PString("missing"), "()I");
    EXPECT_EQ("2 method ()I not fount", describe(probeClass.lastError()));
}

TEST_F(BridgeCalls, ResultsOnANativeThreadLeaveNoLocalReferences)
{
    // A native thread never returns to Java, so nothing else would free the returned strings
    // and arrays; -Xcheck:jni warns past its local capacity.
    std::thread([this] {
        // Each of the 200 calls returns a string reference that the bridge itself must release on
        // this thread.
        for (int i = 0; i < 100; ++i) {
            probe->callStringMethod(PString("made"), "()Ljava/lang/String;");
            probeClass.callStaticStringMethod(PString("staticNullString"), "()Ljava/lang/String;");
        }
        // This thread made the array itself, so it deletes the array before the thread ends.
        jbyteArray bytes = PJNIHelper::byteArray2jbyteArray("ab", 2);
        for (int i = 0; i < 100; ++i)
            probe->callByteArrayMethod(PString("reversed"), "([B)[B", bytes);
        getJniEnv()->DeleteLocalRef(bytes);
    }).join();
}

TEST_F(BridgeCalls, WithoutTheVmStaticCallsReportTheEnvironmentFirst)
{
    PJNIClassObject empty;
    PJNIClass unknown(PString("com.brasq.NotCached"));
    // Unloading drops the environment. Each error is captured now and compared only after
    // JNI_OnLoad has restored the bridge for the rest of the test and TearDown.
    JNI_OnUnload(jvm::vm(), nullptr);
    EXPECT_EQ(0, probe->callIntMethod(PString("add"), "(IJD)I", jint(1), jlong(1), 1.0));
    const PError valid = probe->lastError();
    empty.callIntMethod(PString("add"), "(IJD)I", jint(1), jlong(1), 1.0);
    const PError invalid = empty.lastError();
    probeClass.callStaticIntMethod(PString("staticAdd"), "(II)I", 1, 1);
    const PError staticValid = probeClass.lastError();
    unknown.callStaticIntMethod(PString("staticAdd"), "(II)I", 1, 1);
    const PError staticInvalid = unknown.lastError();
    JNI_OnLoad(jvm::vm(), nullptr);
    EXPECT_EQ("2 JNI unaccessible", describe(valid));
    // The empty object reports itself invalid before the environment is checked, while for static
    // calls even the uncached class reports the missing environment first.
    EXPECT_EQ("2 Invalid class object to call", describe(invalid));
    EXPECT_EQ("2 JNI unaccessible", describe(staticValid));
    EXPECT_EQ("2 JNI unaccessible", describe(staticInvalid));
}
