// A scan's whole road to the page through the native-messaging host: the last byte written
// to a pty's master -> the component's serial reader -> ExternalEvent -> the component site
// -> a Callback frame on the host's standard output, read by the protocol client. Beside it,
// in the same run, the floor: the same road ending in the test host's ExternalEvent
// (BM_DriverRoadLatency of bench_driver). Also 10^4 scans at full speed, each checked to reach
// the page once and in order.

#include "DriverRoad.h"
#include "HostFolder.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The host with the real component, one site, and a device open on the pty.
struct HostRoad
{
    PseudoTerminal pty;
    HostLock lock;
    HostFolder folder{"real"};
    std::unique_ptr<HostProcess> host;
    uint32_t site = 0;

    Message call(uint32_t object, const std::string& method, const Json::Value& params)
    {
        Json::Value m(Json::objectValue);
        m["type"] = 2;
        m["cls_id"] = object;
        m["method"] = method;
        m["params"] = params;
        host->send(m);
        return host->read();
    }

    bool open()
    {
        if (!pty.ready())
            return false;
        host = std::make_unique<HostProcess>(folder.options());
        Json::Value init(Json::objectValue);
        init["type"] = 0;
        host->send(init);
        host->read();
        call(0, "loadAddIn", jsonArray({"AddIn", "here"}));
        host->read(); // the loading's answer after its registerClassName
        site = call(0, "createInstance", jsonArray({"AddIn.InputDevice"})).value["retVal"]["cls_id"].asUInt();
        call(site, "callExt", jsonArray({"SetParameter", "Port", pty.portId()}));
        call(site, "callExt", jsonArray({"SetParameter", "Suffix", 13}));
        call(site, "callExt", jsonArray({"SetParameter", "Speed", 115200}));
        call(site, "callExt", jsonArray({"SetParameter", "DataBits", 8}));
        return call(site, "callExt", jsonArray({"Open", Json::Value()})).value["retVal"].asBool();
    }

    // The next externalEvent's data, or nothing when none came in time.
    bool nextEvent(std::string& data)
    {
        for (;;) {
            const Message m = host->read(10s);
            if (m.kind != Frame::Text)
                return false;
            if (m.value["method"].asString() == "externalEvent") {
                data = m.value["params"][2].asString();
                return true;
            }
        }
    }
};

void BM_HostRoadLatency(benchmark::State& state)
{
    HostRoad road;
    if (!road.open()) {
        state.SkipWithError("needs root to link a pty under /dev, and the host's component");
        return;
    }
    std::string data;
    for (auto _ : state) {
        road.pty.send("4601234567894\r");
        if (!road.nextEvent(data)) {
            state.SkipWithError("scan lost");
            return;
        }
    }
}
BENCHMARK(BM_HostRoadLatency)->UseRealTime();

// The floor, in the same run.
void BM_PlatformRoadLatency(benchmark::State& state)
{
    driverRoadLatency(state);
}
BENCHMARK(BM_PlatformRoadLatency)->UseRealTime();

void BM_HostThroughput(benchmark::State& state)
{
    const int scans = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        HostRoad road;
        if (!road.open()) {
            state.SkipWithError("needs root to link a pty under /dev, and the host's component");
            return;
        }
        std::string all;
        for (int i = 0; i < scans; ++i)
            all += std::to_string(1000000 + i) + "\r";
        state.ResumeTiming();
        for (std::size_t at = 0; at < all.size(); at += 4096)
            road.pty.send(all.substr(at, 4096));
        int arrived = 0;
        bool exact = true;
        std::string data;
        while (arrived < scans && road.nextEvent(data))
            exact = exact && data == std::to_string(1000000 + arrived++);
        state.PauseTiming();
        if (!exact || arrived != scans)
            state.SkipWithError("a scan was lost, duplicated or out of order");
        state.counters["events"] = arrived;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * scans);
}
BENCHMARK(BM_HostThroughput)->Arg(10000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
