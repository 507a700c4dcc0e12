// Latency of an Android keyboard-wedge scan through the whole component: from the scan's key
// records handed to the keyboard peer's native method until their ExternalEvent, in service
// ticks. The records wait in the service for its next tick, and the scan ends with the first
// tick that brings no key: one tick is the floor, two the ceiling, about one and a half the mean.
// Scans start at a random moment of the tick. Runs inside a JVM, as the Android tests do.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "DriverCalls.h"
#include "JvmTest.h"
#include "TestAndroidHost.h"
#include "TestHost.h"

namespace {

// A 13-digit barcode and Enter as the application forwards them: Android key code, key down,
// the character in Base64.
std::string scanRecords()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string records;
    for (char digit : std::string("4601234567894")) {
        const unsigned char byte = static_cast<unsigned char>(digit);
        records += std::to_string(7 + (digit - '0')) + ":1:" + alphabet[byte >> 2] + alphabet[(byte & 3) << 4] + "==;";
    }
    return records + "66:1:DQ==;";
}

void BM_RecordsToExternalEvent(benchmark::State& state)
{
    const int tick = static_cast<int>(state.range(0));
    TestHost host{KESTRUNE_COMPONENT_PATH};
    TestAndroidHost android(jvm::env(), jvm::classLoader());
    host.connection().setInterface(eIAndroidHost, &android);
    TestComponent component(host);
    drivercalls::DriverSession session(host, component);
    const std::string refused = session.setParameters(
        {{u"BluetoothDevice", "DEV_KEYBOARD"}, {u"Suffix", "13"}, {u"Timeout", std::to_string(tick)}});
    if (!refused.empty()) {
        state.SkipWithError(("the page refused " + refused).c_str());
        return;
    }
    std::u16string id;
    if (!session.open(&id)) {
        state.SkipWithError("Open failed");
        return;
    }

    const std::string records = scanRecords();
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> phase(0, tick * 1000);
    double total = 0;
    double worst = 0;
    std::size_t events = 0;
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::microseconds(phase(random)));
        jstring text = jvm::string(records.c_str());
        const auto sent = std::chrono::steady_clock::now();
        jvm::callStaticVoid("com.brasq.piodevice.PKeyboard", "send", "(Ljava/lang/String;)V", text);
        jvm::env()->DeleteLocalRef(text);
        if (!host.connection().waitForEvents(++events, std::chrono::seconds(10))) {
            state.SkipWithError("no ExternalEvent");
            break;
        }
        const double latency = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
        total += latency;
        worst = std::max(worst, latency);
        state.SetIterationTime(latency);
    }
    const double tickSeconds = tick / 1000.0;
    state.counters["tick_ms"] = tick;
    state.counters["floor_ticks"] = 1;
    state.counters["mean_ticks"] = events ? total / double(events) / tickSeconds : 0;
    state.counters["worst_ticks"] = worst / tickSeconds;
    session.close(id);
}

BENCHMARK(BM_RecordsToExternalEvent)->Arg(10)->Arg(75)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace

// The library's run entry: the benchmarks, inside the calling JVM.
extern "C" JNIEXPORT jint JNICALL Java_kestrune_test_NativeRunner_run(JNIEnv* env, jclass runner, jobjectArray args)
{
    if (!jvm::attach(env, runner))
        return 1;
    std::vector<std::string> arguments = jvm::arguments(env, args, "bench_keyboard_android");
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(&a[0]);
    int argc = static_cast<int>(argv.size());
    benchmark::Initialize(&argc, argv.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
