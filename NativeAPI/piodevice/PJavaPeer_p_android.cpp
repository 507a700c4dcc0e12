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
    const PJNIClassObject* peer = nullptr;
    int active = 0;
    // Closed or on its way out: no new delivery begins.
    bool closed = false;
};

struct Registry
{
    std::mutex mutex;
    std::condition_variable deliveryEnded;
    std::unordered_map<jlong, Entry> entries;
    jlong lastHandle = 0;
};

Registry& registry()
{
    // Never destroyed: Java threads may still deliver while the process exits.
    static Registry* r = new Registry;
    return *r;
}

// The handles this thread is delivering to, so that a device closed or destroyed from its own
// delivery does not wait for itself.
thread_local std::vector<jlong> t_delivering;

// Closes the entry to new deliveries and waits for those in progress on other threads.
void closeEntry(Registry& r, std::unique_lock<std::mutex>& lock, jlong handle)
{
    r.entries.at(handle).closed = true;
    const int own = static_cast<int>(std::count(t_delivering.begin(), t_delivering.end(), handle));
    r.deliveryEnded.wait(lock, [&] {
        const auto it = r.entries.find(handle);
        return it == r.entries.end() || it->second.active <= own;
    });
}

jlong handleOf(const Registry& r, const PJNIClassObject* peer)
{
    for (const auto& entry : r.entries) {
        if (entry.second.peer == peer)
            return entry.first;
    }
    return 0;
}

void retire(jlong handle)
{
    Registry& r = registry();
    std::unique_lock<std::mutex> lock(r.mutex);
    if (!r.entries.count(handle))
        return;
    closeEntry(r, lock, handle);
    r.entries.erase(handle);
}

} // namespace

jlong PJavaPeerRegistry::newHandle()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return ++r.lastHandle;
}

void PJavaPeerRegistry::remove(const void* device)
{
    Registry& r = registry();
    std::unique_lock<std::mutex> lock(r.mutex);
    for (;;) {
        const auto it = std::find_if(r.entries.begin(), r.entries.end(),
                                     [device](const std::pair<const jlong, Entry>& e) { return e.second.device == device; });
        if (it == r.entries.end())
            return;
        const jlong handle = it->first;
        closeEntry(r, lock, handle);
        r.entries.erase(handle);
    }
}

jlong PJavaPeerRegistry::handle(const void* device)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const auto& entry : r.entries) {
        if (entry.second.device == device)
            return entry.first;
    }
    return 0;
}

void PJavaPeerRegistry::moveTo(const PJNIClassObject* peer, const void* device)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (const jlong handle = peer ? handleOf(r, peer) : 0)
        r.entries.at(handle).device = device;
}

namespace javapeer {
namespace detail {

const void* beginDelivery(jlong handle, PJavaPeerKind kind)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.entries.find(handle);
    if (it == r.entries.end() || it->second.kind != kind || it->second.closed)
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
        if (!it->second.closed)
            return;
    }
    r.deliveryEnded.notify_all();
}

} // namespace detail

PJNIClassObject* create(const char* className, const void* device, PJavaPeerKind kind)
{
    Registry& r = registry();
    const jlong handle = PJavaPeerRegistry::newHandle();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        r.entries.emplace(handle, Entry{device, kind});
    }
    PJNIClassObject* peer =
        PJNIHelper::createClassObj(PString(className), "(Landroid/app/Activity;J)V", PJNIHelper::getActivity(), handle);
    if (!peer) {
        retire(handle);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.entries.find(handle);
    if (it != r.entries.end())
        it->second.peer = peer;
    return peer;
}

bool isValid(const PJNIClassObject* peer)
{
    return peer && peer->isValid();
}

void destroy(PJNIClassObject*& peer)
{
    if (!peer)
        return;
    Registry& r = registry();
    jlong handle;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        handle = handleOf(r, peer);
    }
    retire(handle);
    PJNIHelper::destroyClassObj(peer);
    peer = nullptr;
}

bool open(PJNIClassObject& peer, const PString& openString, const char* module)
{
    JNIEnv* env = getJniEnv();
    if (!env)
        throw PError(2, PString("JNI is not availble"), PString(module), PString("open"), __LINE__);
    // Open before the peer is: it may deliver before its open answers.
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        if (const jlong handle = handleOf(r, &peer))
            r.entries.at(handle).closed = false;
    }
    jstring text = PJNIHelper::str2jstr(openString);
    const bool opened = peer.callBooleanMethod(PString("open"), "(Ljava/lang/String;)Z", text);
    env->DeleteLocalRef(text);
    return opened;
}

void close(PJNIClassObject& peer)
{
    {
        Registry& r = registry();
        std::unique_lock<std::mutex> lock(r.mutex);
        if (const jlong handle = handleOf(r, &peer))
            closeEntry(r, lock, handle);
    }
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
