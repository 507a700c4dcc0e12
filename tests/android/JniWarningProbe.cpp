// The probe's case that makes -Xcheck:jni warn, for the check that such a run fails whatever its
// tests did (tests/cmake/JniWarnings_test.cmake).
#include "JvmTest.h"

#include <gtest/gtest.h>

TEST(JniProbe, Warns)
{
    JNIEnv* env = jvm::env();
    jclass thread = env->FindClass("java/lang/Thread");
    ASSERT_NE(thread, nullptr);
    env->CallStaticVoidMethod(thread, env->GetStaticMethodID(thread, "yield", "()V"));
    // The call may have thrown: the next call without ExceptionCheck is what -Xcheck:jni reports.
    env->FindClass("java/lang/String");
    env->ExceptionClear();
}

// A JNI call inside a critical region: -Xcheck:jni warns with a line of its own, not "WARNING in
// native method".
TEST(JniProbe, CallsInACriticalRegion)
{
    JNIEnv* env = jvm::env();
    jintArray array = env->NewIntArray(4);
    ASSERT_NE(array, nullptr);
    void* elements = env->GetPrimitiveArrayCritical(array, nullptr);
    ASSERT_NE(elements, nullptr);
    env->FindClass("java/lang/String");
    env->ReleasePrimitiveArrayCritical(array, elements, 0);
    env->DeleteLocalRef(array);
}
