/*
 * DriverRoad owns a pty, a test host and a component built on that host. open() connects the
 * component to the pty's port through ConnectEquipment and keeps the device id it returns, and the
 * destructor closes that id. driverRoadLatency writes one scan per iteration and waits until the
 * host has counted one more event.
 */
#pragma once

// The component as the platform loads it, through the test host, with a serial device open on
// a pty: the benchmarks' reference road for a scan.

#include "TestHost.h"

#include "support/PseudoTerminal.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

// Each byte becomes one UTF-16 unit, so the result matches the text only for 7-bit characters such
// as the XML and the scan digits here.
inline std::u16string ascii(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

struct DriverRoad
{
    // Declared before component, so the pty and the host are built before it and destroyed after
    // it.
    PseudoTerminal pty;
    TestHost host{KESTRUNE_COMPONENT_PATH};
    std::unique_ptr<TestComponent> component;
    std::u16string id;

    bool open()
    {
        // Returns before any component exists, so the destructor then does nothing.
        if (!pty.ready())
            return false;
        component.reset(new TestComponent(host));
        const std::string xml = "<Parameters><Parameter Name=\"Port\" Value=\"" + pty.portId() +
                                "\"/><Parameter Name=\"Suffix\" Value=\"13\"/>"
                                "<Parameter Name=\"Speed\" Value=\"115200\"/>"
                                "<Parameter Name=\"DataBits\" Value=\"8\"/></Parameters>";
        // The first slot receives the device id and the third carries the parameter XML.
        std::vector<tVariant> params{TestVariant::empty(), TestVariant::empty(),
                                     TestVariant::text(host.memory(), ascii(xml))};
        tVariant result = TestVariant::empty();
        component->call(u"ConnectEquipment", &result, params);
        id = TestVariant::toText(params[0]);
        for (tVariant& v : params)
            TestVariant::release(host.memory(), v);
        // The call's boolean result says whether the device opened.
        return result.bVal;
    }
    ~DriverRoad()
    {
        if (!component)
            return;
        std::vector<tVariant> params{TestVariant::text(host.memory(), id)};
        tVariant result = TestVariant::empty();
        component->call(u"Close", &result, params);
        TestVariant::release(host.memory(), params[0]);
    }
};

// The latency loop of a scan written to the pty until its ExternalEvent reaches the host.
inline void driverRoadLatency(benchmark::State& state)
{
    DriverRoad road;
    if (!road.open()) {
        state.SkipWithError("needs root to link a pty under /dev");
        return;
    }
    std::size_t seen = 0;
    for (auto _ : state) {
        road.pty.send("4601234567894\r");
        // The count is cumulative: the third iteration waits until three events have arrived in
        // all.
        if (!road.host.connection().waitForEvents(++seen, std::chrono::milliseconds(2000))) {
            state.SkipWithError("scan lost");
            return;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(seen));
}
