#include "PJavaPeer_p_android.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "PIODevice.h"
#include "pjnihelper.h"

namespace {

struct Entry
{
    PJavaPeerKind kind;
    int active = 0;
    bool removing = false;
};

struct Registry
{
    std::mutex mutex;
    std::condition_variable deliveryEnded;
    std::unordered_map<const void*, Entry> devices;
};

Registry& registry()
{
    // Never destroyed: Java threads may still deliver while the process exits.
    static Registry* r = new Registry;
    return *r;
}

// The devices this thread is delivering to, so that a device destroyed from its own delivery
// does not wait for itself.
thread_local std::vector<const void*> t_delivering;

} // namespace

void PJavaPeerRegistry::add(const void* device, PJavaPeerKind kind)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.devices.emplace(device, Entry{kind});
}

void PJavaPeerRegistry::remove(const void* device)
{
    Registry& r = registry();
    std::unique_lock<std::mutex> lock(r.mutex);
    const auto it = r.devices.find(device);
    if (it == r.devices.end())
        return;
    it->second.removing = true;
    const int own = static_cast<int>(std::count(t_delivering.begin(), t_delivering.end(), device));
    r.deliveryEnded.wait(lock, [&] { return r.devices.at(device).active <= own; });
    r.devices.erase(device);
}

namespace javapeer {
namespace detail {

bool beginDelivery(const void* device, PJavaPeerKind kind)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.devices.find(device);
    if (it == r.devices.end() || it->second.kind != kind || it->second.removing)
        return false;
    ++it->second.active;
    t_delivering.push_back(device);
    return true;
}

void endDelivery(const void* device)
{
    Registry& r = registry();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        const auto mine = std::find(t_delivering.rbegin(), t_delivering.rend(), device);
        if (mine != t_delivering.rend())
            t_delivering.erase(std::next(mine).base());
        const auto it = r.devices.find(device);
        if (it == r.devices.end())
            return;
        --it->second.active;
        if (!it->second.removing)
            return;
    }
    r.deliveryEnded.notify_all();
}

} // namespace detail

PJNIClassObject* create(const char* className, const void* device)
{
    const jlong handle = static_cast<jlong>(reinterpret_cast<std::uintptr_t>(device));
    return PJNIHelper::createClassObj(PString(className), "(Landroid/app/Activity;J)V", PJNIHelper::getActivity(),
                                      handle);
}

bool isValid(const PJNIClassObject* peer)
{
    return peer && peer->isValid();
}

void destroy(PJNIClassObject*& peer)
{
    if (!peer)
        return;
    PJNIHelper::destroyClassObj(peer);
    peer = nullptr;
}

bool open(PJNIClassObject& peer, const PString& openString, const char* module)
{
    JNIEnv* env = getJniEnv();
    if (!env)
        throw PError(2, PString("JNI is not availble"), PString(module), PString("open"), __LINE__);
    jstring text = PJNIHelper::str2jstr(openString);
    const bool opened = peer.callBooleanMethod(PString("open"), "(Ljava/lang/String;)Z", text);
    env->DeleteLocalRef(text);
    return opened;
}

void close(PJNIClassObject& peer)
{
    peer.callVoidMethod(PString("close"), "()V");
}

PString lastErrorMessage(PJNIClassObject& peer)
{
    return peer.callStringMethod(PString("getLastErrorMessage"), "()Ljava/lang/String;");
}

unsigned long write(PIODevice& device, PJNIClassObject* peer, const char* data, unsigned long size,
                    const char* module, const char* otherText)
{
    unsigned long written = 0;
    PError error;
    try {
        if (!device.isOpen() || !peer)
            throw PError(200, PString("device not opened"), PString(module), PString("write"), __LINE__);
        JNIEnv* env = getJniEnv();
        if (!env)
            throw PError(2, PString("JNI is not availble"), PString(module), PString("write"), __LINE__);
        jbyteArray bytes = PJNIHelper::byteArray2jbyteArray(data, static_cast<unsigned int>(size));
        const bool taken = peer->callBooleanMethod(PString("write"), "([B)Z", bytes);
        env->DeleteLocalRef(bytes);
        written = taken ? size : 0;
    } catch (...) {
        error = caughtError(PString(module), PString("write"), __LINE__, PString(otherText));
    }
    if (error.code() != 0)
        device.setLastError(error);
    return written;
}

} // namespace javapeer
