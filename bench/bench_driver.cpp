// The whole road of a scan through the component as the platform loads it: the last byte
// written to a pty's master -> serial reader thread -> input processor -> ExternalEvent in the
// host. Compare with BM_PlainPtyRead of bench_serial (the same pty read by a blocking read()).
// Also: 10^5 scans at full speed, each checked to arrive once and in order, and the CPU time an
// open, idle device costs over 10 s.

#include "DriverRoad.h"

#include "support/PseudoTerminal.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

double processCpuMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

void BM_DriverRoadLatency(benchmark::State& state)
{
    driverRoadLatency(state);
}
BENCHMARK(BM_DriverRoadLatency)->UseRealTime();

void BM_DriverThroughput(benchmark::State& state)
{
    const int scans = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        DriverRoad road;
        if (!road.open()) {
            state.SkipWithError("needs root to link a pty under /dev");
            return;
        }
        std::string all;
        all.reserve(static_cast<std::size_t>(scans) * 10);
        for (int i = 0; i < scans; ++i)
            all += std::to_string(1000000 + i) + "\r";
        state.ResumeTiming();
        for (std::size_t at = 0; at < all.size(); at += 4096)
            road.pty.send(all.substr(at, 4096));
        const bool complete = road.host.connection().waitForEvents(static_cast<std::size_t>(scans), 60s);
        state.PauseTiming();
        const auto events = road.host.connection().events();
        bool exact = complete && events.size() == static_cast<std::size_t>(scans);
        for (int i = 0; exact && i < scans; ++i)
            exact = events[static_cast<std::size_t>(i)].data == ascii(std::to_string(1000000 + i));
        if (!exact)
            state.SkipWithError("a scan was lost, duplicated or out of order");
        state.counters["events"] = static_cast<double>(events.size());
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * scans);
}
BENCHMARK(BM_DriverThroughput)->Arg(100000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_IdleDeviceCpu(benchmark::State& state)
{
    DriverRoad road;
    if (!road.open()) {
        state.SkipWithError("needs root to link a pty under /dev");
        return;
    }
    double cpuMs = 0;
    for (auto _ : state) {
        const double before = processCpuMs();
        std::this_thread::sleep_for(10s);
        cpuMs = processCpuMs() - before;
    }
    state.counters["cpu_ms_per_10s"] = cpuMs;
}
BENCHMARK(BM_IdleDeviceCpu)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
