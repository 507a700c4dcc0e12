#ifndef TESTANDROIDHOST_H
#define TESTANDROIDHOST_H

#include <mutex>
#include <string>
#include <vector>

#include "AddInDefBase.h"

// The platform's Android interface as the tests play it (android flavour): an Activity of its
// own, and the application's classes loaded by the class loader the tests run in, as the
// application loads them. Hand it to a connection with setInterface(eIAndroidHost, ...).
class TestAndroidHost : public IAndroidHostN
{
public:
    // The loader is any reference to a java.lang.ClassLoader; the host keeps its own.
    TestAndroidHost(JNIEnv* env, jobject classLoader);
    ~TestAndroidHost();
    TestAndroidHost(const TestAndroidHost&) = delete;
    TestAndroidHost& operator=(const TestAndroidHost&) = delete;

    // A global reference the host owns, or null after setActivityAvailable(false).
    jobject ADDIN_API getHostActivity() override;
    // A local reference, or null when the loader does not find the class. Any thread that is
    // attached to the VM may call it.
    jclass ADDIN_API findHostClass(const WCHAR_T* className) override;

    void setActivityAvailable(bool available);
    // The names findHostClass was asked for, in order.
    std::vector<std::u16string> requestedClasses() const;
    void clear();

private:
    JavaVM* m_vm = nullptr;
    jobject m_loader = nullptr;
    jmethodID m_loadClass = nullptr;
    jobject m_activity = nullptr;
    mutable std::mutex m_mutex;
    bool m_activityAvailable = true;
    std::vector<std::u16string> m_requested;
};

#endif
