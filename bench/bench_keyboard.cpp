// Latency of the keyboard capture: from the last key of a scan sent to the X server until the
// batch that holds it reaches the device's data callback. The reader pauses between batches,
// so the pause is the expected ceiling and about half of it the expected mean. Scans start at
// a random moment of the reader's cycle; a scan sent right after a batch waits a full pause.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

#include "PEvent.h"
#include "PKeyMSG.h"
#include "PKeyboard.h"
#include "TestHost.h"

#include "support/XvfbFixture.h"

namespace {

xvfb::Server& server()
{
    static xvfb::Server s;
    static bool created = false;
    if (!created) {
        s.createMaster("Scanner");
        created = true;
    }
    return s;
}

void BM_LastKeyToBatch(benchmark::State& state)
{
    server();
    const int pause = static_cast<int>(state.range(0));
    std::mutex mutex;
    std::condition_variable arrived;
    size_t keys = 0;
    std::chrono::steady_clock::time_point lastArrival;

    PKeyboard keyboard;
    keyboard.setParameter(PString("HID"), PVariant("Scanner XTEST keyboard"));
    keyboard.setParameter(PString("timeout"), PVariant(pause));
    keyboard.setCallback([&](PEvent* e) {
        const size_t n = e->value(PString("keyboard_input")).toByteArray().size() / sizeof(PKeyMSG);
        if (n == 0)
            return;
        std::lock_guard<std::mutex> lock(mutex);
        keys += n;
        lastArrival = std::chrono::steady_clock::now();
        arrived.notify_all();
    });
    if (!keyboard.open(PIODevice::ReadOnly)) {
        state.SkipWithError("cannot open the scanner");
        return;
    }
    xvfb::Keyboard scanner("Scanner XTEST keyboard");
    const size_t perScan = 2 * 14; // 13 digits and Return, press and release
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> phase(0, pause * 1000);
    double worst = 0;

    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::microseconds(phase(random)));
        size_t target;
        {
            std::lock_guard<std::mutex> lock(mutex);
            target = keys + perScan;
        }
        scanner.type("4601234567894", false);
        scanner.tap(XK_Return);
        const auto sent = std::chrono::steady_clock::now(); // the sync flushes the keys
        scanner.sync();
        std::unique_lock<std::mutex> lock(mutex);
        arrived.wait(lock, [&] { return keys >= target; });
        const double latency = std::chrono::duration<double>(lastArrival - sent).count();
        worst = std::max(worst, latency);
        state.SetIterationTime(latency);
    }
    state.counters["pause_ms"] = pause;
    state.counters["worst_ms"] = worst * 1000;
    keyboard.close();
}

BENCHMARK(BM_LastKeyToBatch)->Arg(1)->Arg(10)->Arg(35)->Arg(75)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

// The same through the whole component, as the platform sees it: Open with the scanner as
// KeyboardDevice, last key of "4601234567894" + Return until its ExternalEvent. The scan ends
// with the first empty batch, so expect about one and a half pauses, two at worst.
void BM_LastKeyToExternalEvent(benchmark::State& state)
{
    server();
    const int pause = static_cast<int>(state.range(0));
    TestHost host{KESTRUNE_COMPONENT_PATH};
    TestComponent component(host);
    auto call = [&](const std::u16string& method, std::vector<tVariant>& params) {
        tVariant result = TestVariant::empty();
        component.call(method, &result, params);
        return result.vt == VTYPE_BOOL && result.bVal;
    };
    std::vector<tVariant> page{TestVariant::empty()};
    call(u"GetParameters", page);
    TestVariant::release(host.memory(), page[0]);
    const std::string pauseText = std::to_string(pause);
    const std::pair<std::u16string, std::u16string> settings[] = {
        {u"Port", u"0"},
        {u"KeyboardDevice", u"Scanner XTEST keyboard"},
        {u"Suffix", u"13"},
        {u"Timeout", std::u16string(pauseText.begin(), pauseText.end())},
    };
    for (const auto& setting : settings) {
        std::vector<tVariant> params{TestVariant::text(host.memory(), setting.first),
                                     TestVariant::text(host.memory(), setting.second)};
        call(u"SetParameter", params);
        for (tVariant& p : params)
            TestVariant::release(host.memory(), p);
    }
    std::vector<tVariant> opened{TestVariant::empty()};
    if (!call(u"Open", opened)) {
        state.SkipWithError("Open failed");
        return;
    }
    const std::u16string id = TestVariant::toText(opened[0]);
    TestVariant::release(host.memory(), opened[0]);

    xvfb::Keyboard scanner("Scanner XTEST keyboard");
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> phase(0, pause * 1000);
    double worst = 0;
    std::size_t events = 0;
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::microseconds(phase(random)));
        scanner.type("4601234567894", false);
        scanner.tap(XK_Return);
        const auto sent = std::chrono::steady_clock::now(); // the sync flushes the keys
        scanner.sync();
        if (!host.connection().waitForEvents(++events, std::chrono::seconds(10))) {
            state.SkipWithError("no ExternalEvent");
            break;
        }
        const double latency = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
        worst = std::max(worst, latency);
        state.SetIterationTime(latency);
    }
    state.counters["pause_ms"] = pause;
    state.counters["worst_ms"] = worst * 1000;
    std::vector<tVariant> closing{TestVariant::text(host.memory(), id)};
    call(u"Close", closing);
    TestVariant::release(host.memory(), closing[0]);
}

BENCHMARK(BM_LastKeyToExternalEvent)->Arg(10)->Arg(75)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace

BENCHMARK_MAIN();
