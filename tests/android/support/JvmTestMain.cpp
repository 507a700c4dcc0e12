#include "JvmTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

// The one native entry of a test library: runs its tests inside the calling JVM.
extern "C" JNIEXPORT jint JNICALL Java_kestrune_test_NativeRunner_run(JNIEnv* env, jclass runner, jobjectArray args)
{
    std::vector<std::string> arguments{"jvmtest"};
    if (!jvm::start(env, runner, args, arguments))
        return 1;
    std::vector<char*> argv = jvm::argv(arguments);
    int argc = static_cast<int>(arguments.size());
    testing::InitGoogleMock(&argc, argv.data());
    jvm::watchTests();
    const int result = RUN_ALL_TESTS();
    std::fflush(stdout);
    return result != 0 || jvm::leftException() ? 1 : 0;
}
