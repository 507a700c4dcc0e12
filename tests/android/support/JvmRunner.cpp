// The entry of a test library: runs its tests inside the calling JVM, each test in a local frame
// of its own.
#include "JvmTest.h"

#include "SkipExitCode.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Set by any test that leaves a Java exception pending, so the run fails even if every gtest
// assertion passed.
bool g_leftException = false;

// Frees, after each test, all the local references the test created: a frame with room for 64 is
// pushed at the start of the test and popped at its end.
class LocalFrames : public testing::EmptyTestEventListener
{
    void OnTestStart(const testing::TestInfo&) override { jvm::env()->PushLocalFrame(64); }
    void OnTestEnd(const testing::TestInfo& info) override
    {
        JNIEnv* env = jvm::env();
        // The pending exception is printed and cleared before PopLocalFrame, because JNI allows
        // only exception-handling calls while an exception is pending.
        if (env->ExceptionCheck()) {
            env->ExceptionDescribe();
            env->ExceptionClear();
            std::printf("Java exception left pending by %s.%s\n", info.test_suite_name(), info.name());
            g_leftException = true;
        }
        env->PopLocalFrame(nullptr);
    }
};

} // namespace

extern "C" JNIEXPORT jint JNICALL Java_kestrune_test_NativeRunner_run(JNIEnv* env, jclass runner, jobjectArray args)
{
    if (!jvm::attach(env, runner))
        return 1;

    std::vector<std::string> arguments = jvm::arguments(env, args, "jvmtest");
    // Each argv entry points into a string inside arguments, so arguments must stay alive and
    // unresized until the tests finish.
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    int argc = static_cast<int>(arguments.size());
    testing::InitGoogleMock(&argc, argv.data());
    testing::UnitTest::GetInstance()->listeners().Append(new LocalFrames);
    const int result = RUN_ALL_TESTS();
    std::fflush(stdout);
    return skipAwareExitCode(result != 0 || g_leftException ? 1 : 0);
}
