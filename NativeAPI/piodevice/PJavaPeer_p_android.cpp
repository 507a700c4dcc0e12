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
    const void* device;
    PJavaPeerKind kind;
    int active = 0;
    bool removing = false;
};

struct Registry
{
    std::mutex mutex;
    std::condition_variable deliveryEnded;
    std::unordered_map<jlong, Entry> entries;
    std::unordered_map<const void*, jlong> handles;
    jlong lastHandle = 0;
};

Registry& registry()
{
    // Never destroyed: Java threads may still deliver while the process exits.
    static Registry* r = new Registry;
    return *r;
}

// The handles this thread is delivering to, so that a device destroyed from its own delivery
// does not wait for itself.
thread_local std::vector<jlong> t_delivering;

} // namespace

void PJavaPeerRegistry::add(const void* device, PJavaPeerKind kind)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.handles.count(device))
        return;
    const jlong handle = ++r.lastHandle;
    r.handles.emplace(device, handle);
    r.entries.emplace(handle, Entry{device, kind});
}

void PJavaPeerRegistry::remove(const void* device)
{
    Registry& r = registry();
    std::unique_lock<std::mutex> lock(r.mutex);
    const auto it = r.handles.find(device);
    if (it == r.handles.end())
        return;
    const jlong handle = it->second;
    r.handles.erase(it);
    r.entries.at(handle).removing = true;
    const int own = static_cast<int>(std::count(t_delivering.begin(), t_delivering.end(), handle));
    r.deliveryEnded.wait(lock, [&] { return r.entries.at(handle).active <= own; });
    r.entries.erase(handle);
}

jlong PJavaPeerRegistry::handle(const void* device)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.handles.find(device);
    return it == r.handles.end() ? 0 : it->second;
}

void PJavaPeerRegistry::exchange(const void* device, const void* other)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto mine = r.handles.find(device);
    const auto theirs = r.handles.find(other);
    if (mine == r.handles.end() || theirs == r.handles.end())
        return;
    std::swap(mine->second, theirs->second);
    r.entries.at(mine->second).device = device;
    r.entries.at(theirs->second).device = other;
}

namespace javapeer {
namespace detail {

const void* beginDelivery(jlong handle, PJavaPeerKind kind)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.entries.find(handle);
    if (it == r.entries.end() || it->second.kind != kind || it->second.removing)
        return nullptr;
    ++it->second.active;
    t_delivering.push_back(handle);
    return it->second.device;
}

void endDelivery(jlong handle)
{
    Registry& r = registry();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        const auto mine = std::find(t_delivering.rbegin(), t_delivering.rend(), handle);
        if (mine != t_delivering.rend())
            t_delivering.erase(std::next(mine).base());
        const auto it = r.entries.find(handle);
        if (it == r.entries.end())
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
    return PJNIHelper::createClassObj(PString(className), "(Landroid/app/Activity;J)V", PJNIHelper::getActivity(),
                                      PJavaPeerRegistry::handle(device));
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
