// A 14-byte chunk from a serial peer's delivery thread to the platform's ExternalEvent, through
// the component as the platform loads it, beside the same delivery to a native entry that only
// copies the bytes; the ratio of the two is printed after them.

#include <benchmark/benchmark.h>
#include <jni.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DriverCalls.h"
#include "JvmTest.h"
#include "TestAndroidHost.h"
#include "TestHost.h"

namespace {

using namespace std::chrono_literals;

// Thirteen digits and a carriage return; sizeof kChunk - 1 is 14 and leaves out the terminating
// NUL.
const char kChunk[] = "1234567890123\r";

// Peers.deliver(className, chunk) with everything looked up once.
class Delivery
{
public:
    // The class, the method, the name and the byte array are made here once, so the timed call
    // does nothing but the delivery.
    explicit Delivery(const char* peerClass)
    {
        JNIEnv* e = jvm::env();
        m_peers = jvm::findClass("kestrune.test.Peers");
        m_deliver = e->GetStaticMethodID(m_peers, "deliver", "(Ljava/lang/String;[B)V");
        m_name = e->NewStringUTF(peerClass);
        m_chunk = e->NewByteArray(sizeof kChunk - 1);
        e->SetByteArrayRegion(m_chunk, 0, sizeof kChunk - 1, reinterpret_cast<const jbyte*>(kChunk));
    }
    ~Delivery()
    {
        JNIEnv* e = jvm::env();
        e->DeleteLocalRef(m_chunk);
        e->DeleteLocalRef(m_name);
        e->DeleteLocalRef(m_peers);
    }
    // Every call delivers the same array of 14 bytes to the peer class named in the constructor.
    void operator()() { jvm::env()->CallStaticVoidMethod(m_peers, m_deliver, m_name, m_chunk); }

private:
    jclass m_peers;
    jmethodID m_deliver;
    jstring m_name;
    jbyteArray m_chunk;
};

// What the copying entry has received.
struct Copies
{
    // Shared by the native copy entry, which writes under the mutex, and
    // BM_PeerChunkToCopyingEntry, which waits on it; count only grows.
    std::mutex mutex;
    std::condition_variable arrived;
    long count = 0;
    std::string last;
} g_copies;

void BM_PeerChunkToExternalEvent(benchmark::State& state)
{
    TestHost host(KESTRUNE_COMPONENT_PATH);
    TestAndroidHost android(jvm::env(), jvm::classLoader());
    host.connection().setInterface(eIAndroidHost, &android);
    TestComponent component(host);
    drivercalls::DriverSession session(host, component);
    std::u16string id;
    // The serial peer's device is opened through ConnectEquipment-style parameters; without it no
    // delivery can reach the component.
    if (!session.connect(drivercalls::parametersXml({{"BluetoothDevice", "ttyS1"}, {"Suffix", "13"}}), &id)) {
        state.SkipWithError("the serial device did not open");
        return;
    }
    Delivery deliver("com.brasq.piodevice.PSerialPort");
    std::size_t events = 0;
    for (auto _ : state) {
        deliver();
        if (!host.connection().waitForEvents(++events, 5s)) {
            state.SkipWithError("no ExternalEvent");
            break;
        }
        // Every 1000 events the host's record is emptied and the count restarts, so the next wait
        // is for one event against an empty record.
        if (events == 1000) {
            host.connection().clear();
            events = 0;
        }
    }
    session.close(id);
}
BENCHMARK(BM_PeerChunkToExternalEvent)->UseRealTime();

void BM_PeerChunkToCopyingEntry(benchmark::State& state)
{
    JNIEnv* e = jvm::env();
    jclass cls = jvm::findClass("kestrune.bench.CopyPeer");
    // The copy peer gets a null Activity and a zero handle, and it is opened with an empty device
    // name.
    jobject peer = e->NewObject(cls, e->GetMethodID(cls, "<init>", "(Landroid/app/Activity;J)V"), nullptr, jlong(0));
    jstring none = e->NewStringUTF("");
    e->CallBooleanMethod(peer, e->GetMethodID(cls, "open", "(Ljava/lang/String;)Z"), none);
    Delivery deliver("kestrune.bench.CopyPeer");
    long expected;
    {
        std::lock_guard<std::mutex> lock(g_copies.mutex);
        // Starting from the current count means copies left over from earlier runs of this
        // benchmark cannot satisfy the first wait.
        expected = g_copies.count;
    }
    for (auto _ : state) {
        deliver();
        std::unique_lock<std::mutex> lock(g_copies.mutex);
        ++expected;
        // The predicate also covers a copy that arrived before the wait began, and spurious
        // wakeups.
        g_copies.arrived.wait(lock, [&] { return g_copies.count >= expected; });
    }
    e->CallVoidMethod(peer, e->GetMethodID(cls, "close", "()V"));
    e->DeleteLocalRef(none);
    e->DeleteLocalRef(peer);
    e->DeleteLocalRef(cls);
}
BENCHMARK(BM_PeerChunkToCopyingEntry)->UseRealTime();

// The console's table, then how many times the copying entry the whole road takes.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // Mean real time per iteration: 2.0 s accumulated over 100000 iterations gives 20 µs.
        for (const Run& run : runs)
            if (run.iterations > 0)
                m_perIteration[run.benchmark_name()] = run.real_accumulated_time / static_cast<double>(run.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        // The names carry "/real_time" because both benchmarks are registered with UseRealTime.
        const auto road = m_perIteration.find("BM_PeerChunkToExternalEvent/real_time");
        const auto floor = m_perIteration.find("BM_PeerChunkToCopyingEntry/real_time");
        // The ratio is printed only when both benchmarks ran; for example, 40 µs against 8 µs
        // prints 5.00.
        if (road != m_perIteration.end() && floor != m_perIteration.end() && floor->second > 0)
            std::printf("ExternalEvent / copying entry: %.2f\n", road->second / floor->second);
    }

private:
    std::map<std::string, double> m_perIteration;
};

} // namespace

// The copy peer's native method copies the Java array into a string, then under the lock stores
// it, counts it and wakes the waiting benchmark.
extern "C" JNIEXPORT void JNICALL Java_kestrune_bench_CopyPeer_copy(JNIEnv* e, jobject, jlong, jbyteArray data)
{
    std::string bytes(static_cast<std::size_t>(e->GetArrayLength(data)), '\0');
    e->GetByteArrayRegion(data, 0, static_cast<jsize>(bytes.size()), reinterpret_cast<jbyte*>(&bytes[0]));
    std::lock_guard<std::mutex> lock(g_copies.mutex);
    g_copies.last = std::move(bytes);
    ++g_copies.count;
    g_copies.arrived.notify_all();
}

// The launcher's entry: runs the benchmarks inside the calling JVM.
extern "C" JNIEXPORT jint JNICALL Java_kestrune_test_NativeRunner_run(JNIEnv* e, jclass runner, jobjectArray args)
{
    // A failed attach ends the run with 1 before any benchmark starts.
    if (!jvm::attach(e, runner))
        return 1;
    std::vector<std::string> arguments = jvm::arguments(e, args, "bench_peer_delivery");
    std::vector<char*> argv;
    // The argv pointers point into arguments, which stays alive until the function returns.
    for (std::string& a : arguments)
        argv.push_back(&a[0]);
    int argc = static_cast<int>(argv.size());
    benchmark::Initialize(&argc, argv.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Flushed so that the ratio line is written before control goes back to the JVM.
    std::fflush(stdout);
    return 0;
}
