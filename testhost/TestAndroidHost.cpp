/*
 * Implements the test Android host. The constructor keeps global references to a class loader and
 * to a newly made android.app.Activity. getHostActivity answers from the kept Activity, and
 * findHostClass resolves names through the loader's loadClass on the calling thread. One mutex
 * guards the availability flag and the log of requested names; the JNI calls run outside it. The
 * destructor deletes the global references only when its own thread is attached to the VM.
 */
#include "TestAndroidHost.h"

#include <stdexcept>

namespace {

JNIEnv* attachedEnv(JavaVM* vm)
{
    JNIEnv* env = nullptr;
    // GetEnv does not attach the thread, so a thread that is not attached gets null here instead
    // of being attached.
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK)
        return nullptr;
    return env;
}

} // namespace

TestAndroidHost::TestAndroidHost(JNIEnv* env, jobject classLoader)
{
    env->GetJavaVM(&m_vm);
    jclass loaderClass = env->FindClass("java/lang/ClassLoader");
    m_loadClass = env->GetMethodID(loaderClass, "loadClass", "(Ljava/lang/String;)Ljava/lang/Class;");
    env->DeleteLocalRef(loaderClass);
    // The caller's reference may be local and die with its frame; the global one lasts until the
    // destructor.
    m_loader = env->NewGlobalRef(classLoader);

    jstring name = env->NewStringUTF("android.app.Activity");
    jclass activityClass = static_cast<jclass>(env->CallObjectMethod(m_loader, m_loadClass, name));
    env->DeleteLocalRef(name);
    // The pending exception is cleared before throwing, so the JNI environment stays usable by the
    // caller.
    if (env->ExceptionCheck() || !activityClass) {
        env->ExceptionClear();
        throw std::runtime_error("android.app.Activity is not on the test class path");
    }
    jmethodID constructor = env->GetMethodID(activityClass, "<init>", "()V");
    jobject activity = env->NewObject(activityClass, constructor);
    env->DeleteLocalRef(activityClass);
    if (env->ExceptionCheck() || !activity) {
        env->ExceptionClear();
        throw std::runtime_error("android.app.Activity cannot be made");
    }
    m_activity = env->NewGlobalRef(activity);
    env->DeleteLocalRef(activity);
}

TestAndroidHost::~TestAndroidHost()
{
    if (JNIEnv* env = attachedEnv(m_vm)) {
        env->DeleteGlobalRef(m_activity);
        env->DeleteGlobalRef(m_loader);
    }
}

jobject TestAndroidHost::getHostActivity()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_activityAvailable ? m_activity : nullptr;
}

jclass TestAndroidHost::findHostClass(const WCHAR_T* className)
{
    // A null name becomes empty; it is still logged and still handed to loadClass.
    const std::u16string dotted = className ? std::u16string(className) : std::u16string();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Logged before the environment check, so a call from an unattached thread still shows in
        // requestedClasses.
        m_requested.push_back(dotted);
    }
    JNIEnv* env = attachedEnv(m_vm);
    if (!env)
        return nullptr;
    // The UTF-16 units go over unchanged, since char16_t and jchar are both 16 bits wide.
    jstring name = env->NewString(reinterpret_cast<const jchar*>(dotted.data()), static_cast<jsize>(dotted.size()));
    jobject found = env->CallObjectMethod(m_loader, m_loadClass, name);
    env->DeleteLocalRef(name);
    if (env->ExceptionCheck()) {
        // ClassNotFoundException: the answer is null.
        env->ExceptionClear();
        return nullptr;
    }
    return static_cast<jclass>(found);
}

void TestAndroidHost::setActivityAvailable(bool available)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_activityAvailable = available;
}

std::vector<std::u16string> TestAndroidHost::requestedClasses() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requested;
}

void TestAndroidHost::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requested.clear();
}
