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
