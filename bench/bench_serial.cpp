// Serial road on a pseudo-terminal: latency from the last byte written to the pty's master
// to the processor's item, beside a plain blocking read() of the same pty, and sustained
// throughput of scans written in the chunks a 115200-baud line delivers.

#include "PIODeviceEvent.h"
#include "PSerialInputProcessor.h"
#include "PSerialPort.h"

#include "support/PseudoTerminal.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

class ItemCounter
{
public:
    void add()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++count_;
        changed_.notify_all();
    }
    void waitFor(long count)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return count_ >= count; });
    }
    long count()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    long count_ = 0;
};

struct SerialRoad
{
    PseudoTerminal pty;
    PSerialPort port;
    PSerialInputProcessor processor;
    ItemCounter items;

    bool open()
    {
        if (!pty.ready())
            return false;
        processor.setCallback([this](PEvent*) { items.add(); });
        port.setPortID(pty.portId());
        port.setBaudRate(115200);
        port.setCharSize(8);
        port.setCallback([this](PEvent* e) { processor.deviceInput(e); });
        return port.open(1);
    }
};

void BM_PlainPtyRead(benchmark::State& state)
{
    PseudoTerminal pty;
    int slave = ::open(("/dev/" + pty.portId()).c_str(), O_RDWR | O_NOCTTY);
    if (!pty.ready() || slave < 0) {
        state.SkipWithError("needs root to link a pty under /dev");
        return;
    }
    char buf[64];
    for (auto _ : state) {
        pty.send("4601234567894\r");
        long got = 0;
        while (got < 14)
            got += ::read(slave, buf, sizeof buf);
    }
    ::close(slave);
}
BENCHMARK(BM_PlainPtyRead)->UseRealTime();

void BM_SerialScanToItem(benchmark::State& state)
{
    SerialRoad road;
    if (!road.open()) {
        state.SkipWithError("needs root to link a pty under /dev");
        return;
    }
    long expected = 0;
    for (auto _ : state) {
        road.pty.send("4601234567894\r");
        road.items.waitFor(++expected);
    }
}
BENCHMARK(BM_SerialScanToItem)->UseRealTime();

void BM_SerialThroughput(benchmark::State& state)
{
    SerialRoad road;
    if (!road.open()) {
        state.SkipWithError("needs root to link a pty under /dev");
        return;
    }
    // 115200 baud carries about 11.5 KB/s: a read at 1 ms granularity holds ~12 bytes, so
    // write scans in 16-byte chunks as fast as the pty takes them.
    const std::string scan = "4601234567894\r";
    std::string stream;
    for (int i = 0; i < 64; ++i)
        stream += scan;
    long expected = 0;
    for (auto _ : state) {
        for (std::size_t off = 0; off < stream.size(); off += 16)
            road.pty.send(stream.substr(off, 16));
        expected += 64;
        road.items.waitFor(expected);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long>(stream.size()));
    state.SetItemsProcessed(state.iterations() * 64);
    if (road.items.count() != expected)
        state.SkipWithError("scans lost or duplicated");
}
BENCHMARK(BM_SerialThroughput)->UseRealTime();

// A port as the dialogs make one for every listed port, most of which never receive a byte:
// its 16 MiB receive buffer is allocated at construction.
void BM_SerialPortConstruction(benchmark::State& state)
{
    for (auto _ : state) {
        PSerialPort port;
        benchmark::DoNotOptimize(port.availibleBytes());
    }
}
BENCHMARK(BM_SerialPortConstruction)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
